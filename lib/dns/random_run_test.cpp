// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// A seeded random run of the loop and the resolver in one process, as a daemon uses them for
// months: lookups started, stopped and freed from this thread, from the loop thread and inside
// their own callbacks; the server set changing; timers and sockets added and deleted from
// callbacks and from this thread, descriptors closed and taken again at once; ring-buffer
// readers attaching, reading and detaching while a writer pushes. After every
// step: no outcome for a lookup that was stopped, freed or already answered, no callback of a
// deleted timer or socket; at the end every request has had its one outcome and nothing is
// left: no record, loop entry, descriptor or heap growth. CAMBASE_RANDOM_SEED picks the seed,
// CAMBASE_RANDOM_STEPS the length, CAMBASE_RANDOM_SECONDS the time budget (60 s).
#include "dns/testing/manager_support.h"
#include "eventloop/registry.h"
#include "foundation/testing/test_fd_count.h"

#include <cambase/ringbuffer.h>

#include <malloc.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace cambase::test;
using steady = std::chrono::steady_clock;

namespace
{

constexpr int name_count = 12;
constexpr int ud_count = 4;
constexpr int key_count = name_count * ud_count;
constexpr int timer_slots = 8;
constexpr int socket_slots = 8;

std::string name_of(int key)
{
	return "r" + std::to_string(key / ud_count) + ".lan";
}

// ---- the model of the resolver's outcomes; changed only under the resolver's lock ----
struct model {
	bool expecting[key_count] = {};
	std::vector<std::string> violations;
	long outcomes = 0;
	std::mt19937 callback_rng{1};
} m;

std::atomic<unsigned> current_step{0};
// Violations come from the loop thread, the writer and this thread: a lock of their own.
std::mutex violations_lock;
std::atomic<bool> any_violation{false};

void violation(const std::string &what)
{
	std::lock_guard<std::mutex> g(violations_lock);
	any_violation = true;
	if (m.violations.size() < 20)
		m.violations.push_back("step " + std::to_string(current_step.load()) + ": " + what);
}

std::vector<std::string> violations_now()
{
	std::lock_guard<std::mutex> g(violations_lock);
	return m.violations;
}

void on_outcome(unsigned long key, bool ok);
void ok_cb(uint32_t, unsigned long key)
{
	on_outcome(key, true);
}
void fail_cb(unsigned long key, int)
{
	on_outcome(key, false);
}

void start_key(int key)
{
	m.expecting[key] = true; // cleared by an outcome given inside the call
	dns_query_start(name_of(key).c_str(), ok_cb, fail_cb, static_cast<unsigned long>(key));
}
void stop_key(int key)
{
	dns_query_stop(name_of(key).c_str(), ok_cb, fail_cb, static_cast<unsigned long>(key));
	m.expecting[key] = false;
}
void free_key(int key)
{
	dns_query_free(name_of(key).c_str(), ok_cb, fail_cb, static_cast<unsigned long>(key));
	m.expecting[key] = false;
}

// An outcome: allowed once per request; the callback sometimes calls the resolver again, as
// a daemon's retry or clean-up does.
void on_outcome(unsigned long key, bool ok)
{
	m.outcomes++;
	if (key >= key_count || !m.expecting[key]) {
		violation("outcome (" + std::string(ok ? "ok" : "failure") + ") for " +
			  name_of(static_cast<int>(key)) + " key " + std::to_string(key) +
			  " that expected none");
		return;
	}
	m.expecting[key] = false;
	switch (m.callback_rng() % 8) {
	case 0:
		start_key(static_cast<int>(key)); // retry
		break;
	case 1:
		free_key(static_cast<int>(key));
		break;
	case 2:
		start_key(static_cast<int>((key + 5) % key_count));
		break;
	default:
		break;
	}
}

// Runs fn under the resolver's lock, so that the model and the resolver change together.
template <typename Fn> void locked(Fn fn)
{
	cambase::dns::resolver_lock();
	fn();
	cambase::dns::resolver_unlock();
}

// ---- resolver work handed to the loop thread through one-shot timers ----
std::atomic<int> loop_ops_pending{0};
void loop_op(void *arg)
{
	const uintptr_t op = reinterpret_cast<uintptr_t>(arg);
	const int key = static_cast<int>(op / 3);
	locked([&] {
		switch (op % 3) {
		case 0:
			start_key(key);
			break;
		case 1:
			stop_key(key);
			break;
		default:
			free_key(key);
		}
	});
	loop_ops_pending--;
}

// ---- timers and sockets of the daemon's own (repeating timers: a one-shot timer's handle
// may be another timer's once it has fired; the one-shot ones are the loop_op above) ----
struct timer_slot {
	int handle = -1;
	std::atomic<bool> live{false};
};
timer_slot timers[timer_slots];
std::atomic<long> timer_calls{0};

void own_timer(void *arg)
{
	timer_slot &t = timers[reinterpret_cast<uintptr_t>(arg)];
	timer_calls++;
	if (!t.live.load())
		violation("callback of a deleted timer");
}

struct socket_slot {
	int fds[2] = {-1, -1};
	int handle = -1;
};
socket_slot sockets[socket_slots];
std::atomic<bool> watched[FD_SETSIZE];
std::atomic<long> socket_calls{0};

void own_socket(int fd)
{
	socket_calls++;
	if (fd < 0 || fd >= FD_SETSIZE || !watched[fd].load())
		violation("ready callback for descriptor " + std::to_string(fd) + " not watched");
	char buf[64];
	while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
	}
}

void socket_add(socket_slot &s)
{
	if (socketpair(AF_UNIX, SOCK_DGRAM, 0, s.fds) != 0 || s.fds[0] >= FD_SETSIZE) {
		violation("socketpair failed");
		return;
	}
	watched[s.fds[0]] = true;
	s.handle = inet_add_socket(s.fds[0], own_socket, nullptr, nullptr);
	if (s.handle == -1)
		violation("inet_add_socket failed for " + std::to_string(s.fds[0]));
}

// Deleted, closed, and (the caller) at once a new pair that may take the same numbers.
void socket_remove(socket_slot &s)
{
	if (s.handle == -1)
		return;
	inet_del_socket(s.handle);
	watched[s.fds[0]] = false;
	close(s.fds[0]);
	close(s.fds[1]);
	s.handle = -1;
}

// ---- a ring buffer: a writer pushing all along, readers attaching, reading, detaching ----
constexpr int32_t ring_key = 0x28;
constexpr int reader_slots = 4;

// A unit's bytes: its number in the first four, then that number's low byte repeated.
void fill_unit(uint8_t *p, uint32_t len, uint32_t n)
{
	memcpy(p, &n, sizeof n);
	memset(p + sizeof n, static_cast<int>(n & 0xFF), len - sizeof n);
}

bool unit_intact(const ringbuffer_unit &u)
{
	if (u.length < 4)
		return false;
	uint32_t n;
	memcpy(&n, u.data, sizeof n);
	for (uint32_t i = sizeof n; i < u.length; i++) {
		if (u.data[i] != static_cast<uint8_t>(n & 0xFF))
			return false;
	}
	return true;
}

class ring_writer
{
public:
	explicit ring_writer(unsigned seed) : rng_(seed)
	{
		rb_ = ringbuffer_create(ring_key, 64 * 1024, 64);
		if (rb_ != nullptr)
			thread_ = std::thread([this] { write(); });
	}
	~ring_writer()
	{
		stop_ = true;
		if (thread_.joinable())
			thread_.join();
		ringbuffer_destroy(rb_);
	}
	bool ok() const { return rb_ != nullptr; }
	long pushed() const { return pushed_.load(); }

private:
	void write()
	{
		uint32_t n = 0;
		while (!stop_.load()) {
			ringbuffer_empty_buffer b;
			const uint32_t len = 16 + rng_() % 1024;
			int r = ringbuffer_get_empty_buffer(rb_, len, &b);
			if (r == 0) {
				fill_unit(b.data, len, ++n);
				if (ringbuffer_push_unit(rb_, &b) != 0)
					violation("ringbuffer_push_unit failed");
				pushed_++;
			} else if (r != RINGBUFFER_ENOSPACE) {
				violation("ringbuffer_get_empty_buffer: " + std::to_string(r));
			}
			usleep(20);
		}
	}
	std::mt19937 rng_;
	ringbuffer *rb_ = nullptr;
	std::atomic<bool> stop_{false};
	std::atomic<long> pushed_{0};
	std::thread thread_;
};

struct reader_slot {
	ringbuffer_reader reader{};
	bool attached = false;
};
reader_slot readers[reader_slots];
long units_read = 0;

// Reads one unit (the newest or the next) and checks its bytes. A unit whose slot moved on
// during the check (the reader held it too long: the documented -10088) proves nothing.
void read_unit(reader_slot &r, bool latest)
{
	ringbuffer_unit u{};
	int got = latest ? ringbuffer_get_latest_unit(&r.reader, &u)
			 : ringbuffer_get_next_unit(&r.reader, &u);
	if (got == RINGBUFFER_ENODATA || got == RINGBUFFER_ESTALE)
		return;
	if (got != 0) {
		violation("ring buffer get: " + std::to_string(got));
		return;
	}
	const bool intact = unit_intact(u);
	ringbuffer_unit again{};
	const bool still_held = ringbuffer_get_current_unit(&r.reader, &again) == 0;
	if (still_held) {
		ringbuffer_put_unit(&r.reader, &again);
		if (!intact)
			violation("a held unit's bytes changed");
	}
	ringbuffer_put_unit(&r.reader, &u);
	units_read++;
}

void ring_step(unsigned what, unsigned which)
{
	reader_slot &r = readers[which % reader_slots];
	if (!r.attached) {
		if (ringbuffer_attach(ring_key, &r.reader) != 0)
			violation("ringbuffer_attach failed");
		else
			r.attached = true;
	} else if (what % 4 == 0) {
		ringbuffer_detach(&r.reader);
		r.attached = false;
	} else {
		read_unit(r, what % 4 == 1);
	}
}

void detach_all_readers()
{
	for (reader_slot &r : readers) {
		if (r.attached)
			ringbuffer_detach(&r.reader);
		r.attached = false;
	}
}

// ---- servers that answer, refuse, or say nothing, at random ----
class random_servers
{
public:
	explicit random_servers(unsigned seed) : rng_(seed)
	{
		for (const char *a : {RESOLVER_ADDRESSES})
			fds_.push_back(bound_udp(ipv4(a), 53));
		thread_ = std::thread([this] { serve(); });
	}
	~random_servers()
	{
		stop_ = true;
		thread_.join();
		for (int fd : fds_)
			close(fd);
	}
	bool ok() const
	{
		for (int fd : fds_)
			if (fd < 0)
				return false;
		return true;
	}

private:
	void serve()
	{
		while (!stop_.load()) {
			std::vector<pollfd> p;
			for (int fd : fds_)
				p.push_back({fd, POLLIN, 0});
			if (poll(p.data(), p.size(), 20) <= 0)
				continue;
			for (size_t i = 0; i < p.size(); i++) {
				if (p[i].revents & POLLIN)
					answer(p[i].fd);
			}
		}
	}
	void answer(int fd)
	{
		uint8_t buf[1600];
		sockaddr_in from{};
		socklen_t len = sizeof from;
		ssize_t n =
		    recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
		if (n < 12)
			return;
		query_seen q{};
		q.client = from;
		q.id = static_cast<uint16_t>(buf[0] << 8 | buf[1]);
		q.packet.assign(buf, buf + n);
		bytes reply;
		switch (rng_() % 8) {
		case 0:
		case 1:
			return; // silent
		case 2:
			reply = reply_to(q, {}, 3);
			break;
		case 3:
			reply = reply_to(q, {"10.1.0.1", "10.1.0.2", "10.1.0.3"});
			break;
		default:
			reply = reply_to(q, {"10.1.0.9"});
		}
		sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from),
		       sizeof from);
	}
	std::mt19937 rng_;
	std::vector<int> fds_;
	std::atomic<bool> stop_{false};
	std::thread thread_;
};

int live_loop_entries()
{
	using namespace cambase::inet;
	registry_lock held;
	int n = 0;
	list_head *pos;
	list_for_each(pos, &registry().timer_list)
	{
		if (timer_of(pos)->cb != nullptr)
			n++;
	}
	list_for_each(pos, &registry().sock_list)
	{
		if (sock_of(pos)->ready_cb != nullptr)
			n++;
	}
	return n;
}

bool nobody_expecting()
{
	bool none = true;
	locked([&] {
		for (bool e : m.expecting)
			none = none && !e;
	});
	return none;
}

template <typename Pred> bool settles(Pred pred, int seconds = 20)
{
	auto end = steady::now() + std::chrono::seconds(seconds);
	while (!pred()) {
		if (steady::now() > end)
			return false;
		usleep(5000);
	}
	return true;
}

unsigned env_or(const char *name, unsigned fallback)
{
	const char *v = getenv(name);
	return v != nullptr && *v != '\0' ? static_cast<unsigned>(strtoul(v, nullptr, 0))
					  : fallback;
}

// Ends a run: every request answered or silenced, everything freed; "" or what is left.
std::string quiesce_and_free(int entries_before, int descriptors_before)
{
	if (!settles([] { return loop_ops_pending.load() == 0; }))
		return "resolver work posted to the loop never ran";
	if (!settles(nobody_expecting))
		return "a request never had its outcome";
	for (socket_slot &s : sockets)
		socket_remove(s);
	for (timer_slot &t : timers) {
		if (t.handle != -1) {
			inet_del_timer(t.handle);
			t.live = false;
			t.handle = -1;
		}
	}
	locked([] {
		for (int k = 0; k < key_count; k++)
			free_key(k);
	});
	// Descriptors: none more than at the start. The count at the start may include one the
	// loop holds only for a moment (on a loaded machine it was caught there, and the end had
	// one less), which is no leak.
	if (!settles([&] {
		    return record_count() == 0 && retired_left() == 0 &&
			   live_loop_entries() == entries_before &&
			   open_descriptors() <= descriptors_before;
	    }))
		return "left: " + std::to_string(record_count()) + " records, " +
		       std::to_string(retired_left()) + " retired lookups, " +
		       std::to_string(live_loop_entries() - entries_before) + " loop entries, " +
		       std::to_string(open_descriptors() - descriptors_before) + " descriptors";
	return "";
}

TEST(RandomRun, LoopAndResolverKeepEveryInvariantInOneProcess)
{
	ENTER_RESOLVER_NETNS();
	start_options fast;
	fast.tick_ms = 10; // a lookup times out after 50 ms
	fast.sweep_ms = 50;
	start_loop_once(fast);
	const unsigned seed = env_or("CAMBASE_RANDOM_SEED", 20270104);
	const unsigned steps = env_or("CAMBASE_RANDOM_STEPS", 800000);
	// On a slow board the run ends at its time budget instead: the same seed gives the same
	// steps in the same order, so a failure at step k comes back whenever k is reached.
	const unsigned budget_s = env_or("CAMBASE_RANDOM_SECONDS", 60);
	SCOPED_TRACE("seed " + std::to_string(seed) +
		     " (CAMBASE_RANDOM_SEED=" + std::to_string(seed) + " repeats this run)");
	printf("random run: seed %u, %u steps\n", seed, steps);
	random_servers servers(seed);
	ASSERT_TRUE(servers.ok());
	auto ring = std::make_unique<ring_writer>(seed);
	ASSERT_TRUE(ring->ok());
	m.callback_rng.seed(seed ^ 0x5EED);
	std::mt19937 rng(seed);

	const int entries_before = live_loop_entries();
	const int descriptors_before = open_descriptors();
	size_t heap_at_quarter = 0;
	auto t0 = steady::now();
	const uint32_t server_sets[][3] = {
	    {S1, 0, 0}, {S1, S2, 0}, {S2, S3, S1}, {CN, G8, 0}, {S3, 0, 0}};
	const auto deadline = t0 + std::chrono::seconds(budget_s);
	unsigned step = 0;
	for (; step < steps && !any_violation.load(); step++) {
		if (step % 1024 == 0 && steady::now() > deadline)
			break;
		current_step = step;
		const int key = static_cast<int>(rng() % key_count);
		const unsigned what = rng() % 100;
		if (what < 30) {
			locked([&] { start_key(key); });
		} else if (what < 40) {
			locked([&] { stop_key(key); });
		} else if (what < 48) {
			locked([&] { free_key(key); });
		} else if (what < 58) {
			loop_ops_pending++;
			uintptr_t op = static_cast<uintptr_t>(key) * 3 + rng() % 3;
			if (inet_add_high_precision_timer(loop_op, reinterpret_cast<void *>(op), 1,
							  INET_TIMER_ONCE) == -1) {
				loop_ops_pending--;
				violation("one-shot timer refused");
			}
		} else if (what < 62) {
			const uint32_t *set = server_sets[rng() % 5];
			supply(set[0], set[1], set[2]);
		} else if (what < 74) {
			timer_slot &t = timers[rng() % timer_slots];
			if (t.handle == -1) {
				t.live = true;
				t.handle = inet_add_high_precision_timer(
				    own_timer, reinterpret_cast<void *>(&t - timers), 1 + rng() % 5,
				    INET_TIMER_REPEAT);
				if (t.handle == -1)
					violation("timer refused");
			} else {
				inet_del_timer(t.handle);
				t.live = false;
				t.handle = -1;
			}
		} else if (what < 88) {
			socket_slot &s = sockets[rng() % socket_slots];
			socket_remove(s);
			socket_add(s); // the descriptors just closed, taken again at once
			if (s.fds[1] >= 0)
				(void)!send(s.fds[1], "x", 1, MSG_DONTWAIT);
		} else if (what < 92) {
			socket_slot &s = sockets[rng() % socket_slots];
			if (s.handle != -1)
				(void)!send(s.fds[1], "y", 1, MSG_DONTWAIT);
		} else {
			ring_step(rng(), rng());
		}
		// Now and then the loop gets to run what was just asked of it.
		if (step % 8 == 0)
			usleep(200);
		if (step == steps / 4 || (heap_at_quarter == 0 &&
					  steady::now() > t0 + std::chrono::seconds(budget_s / 4)))
			heap_at_quarter = allocated_bytes();
	}
	detach_all_readers();
	const long ring_pushed = ring->pushed();
	ring.reset(); // writer stopped, buffer destroyed
	std::vector<std::string> seen = violations_now();
	for (const std::string &v : seen)
		ADD_FAILURE() << v;
	ASSERT_TRUE(seen.empty());
	EXPECT_EQ(quiesce_and_free(entries_before, descriptors_before), "");
	seen = violations_now();
	EXPECT_TRUE(seen.empty()) << (seen.empty() ? "" : seen[0]);
	const size_t heap_at_end = allocated_bytes();
	// Everything freed: the heap is no larger than a quarter into the run, give or take the
	// allocator's and the C library's own caches.
	if (heap_at_quarter != 0) {
		EXPECT_LT(heap_at_end, heap_at_quarter + 256 * 1024)
		    << "heap grew from " << heap_at_quarter << " to " << heap_at_end;
	}
	printf("random run: %u steps, %ld outcomes, %ld timer calls, %ld socket calls, %ld ring "
	       "units pushed and %ld read in %.1f s\n",
	       step, m.outcomes, timer_calls.load(), socket_calls.load(), ring_pushed, units_read,
	       std::chrono::duration<double>(steady::now() - t0).count());
}

} // namespace
