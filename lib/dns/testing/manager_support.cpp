// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "dns/testing/manager_support.h"

#include "dns/codec.h"
#include "eventloop/testing/test_support.h"

#include <cambase/sysutil.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC installs no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace cambase::test
{

namespace
{

// Seconds added to the real uptime. It is atomic because a test changes it while the loop's thread
// may be reading the clock.
std::atomic<int> clock_offset{0};

int adjustable_uptime()
{
	return get_sys_uptime() + clock_offset.load();
}

void remove_wakeup_path()
{
	unlink(inet_test::wake_path().c_str());
}

// Guards events, which callbacks append to while the test's thread waits or copies.
std::mutex events_mutex;
std::condition_variable events_cv;
std::vector<event> events;

void push(event e)
{
	std::lock_guard<std::mutex> g(events_mutex);
	events.push_back(e);
	events_cv.notify_all();
}

// What supplier() hands out. Each value is atomic by itself, but a call that overlaps supply() can
// see a mixture of old and new ones.
std::atomic<uint32_t> slots[3];
std::atomic<int> supplier_result{0};
std::atomic<int> calls{0};

std::string dotted_qname(const bytes &p)
{
	std::string out;
	size_t i = 12;
	while (i < p.size() && p[i] != 0) {
		size_t n = p[i++];
		if (!out.empty())
			out += '.';
		// A label cut off by the end of the packet yields the characters that are there, without
		// reading past them.
		for (size_t k = 0; k < n && i < p.size(); k++)
			out += static_cast<char>(p[i++]);
	}
	return out;
}

uint32_t addr_of(const char *dotted)
{
	return ipv4(dotted);
}

} // namespace

// Only the first call in a process has an effect; options given later are ignored, so tests
// sharing a process share the first one's intervals.
void start_loop_once(const start_options &options)
{
	static bool started = false;
	if (started)
		return;
	started = true;
	// The seams are set before anything is initialised or the loop's thread starts, so no timer or
	// clock reading uses the defaults first.
	dns::seams.uptime = adjustable_uptime;
	dns::seams.tick_ms = options.tick_ms;
	dns::seams.sweep_ms = options.sweep_ms;
	inet_init();
	atexit(remove_wakeup_path);
	dns_list_init();
	// Detached because nothing joins it; the loop is left running when the tests end.
	std::thread([] { inet_start_loop(); }).detach();
}

// Moves only the clock read through the uptime seam. Timers and waits that use another clock are
// not shortened.
void advance_clock(int seconds)
{
	clock_offset += seconds;
}

// The thread's id is recorded so that a test can tell where a callback ran.
void on_ok(uint32_t address, unsigned long user_data)
{
	push({true, address, 0, user_data, std::this_thread::get_id(), false});
}
void on_fail(unsigned long user_data, int code)
{
	push({false, 0, code, user_data, std::this_thread::get_id(), false});
}
// Same recording under a different function address. Lookups are found by their callbacks as well
// as by name and user data, so this pair makes a distinct one; the last field tells the pairs
// apart.
void on_ok_other(uint32_t address, unsigned long user_data)
{
	push({true, address, 0, user_data, std::this_thread::get_id(), true});
}
void on_fail_other(unsigned long user_data, int code)
{
	push({false, 0, code, user_data, std::this_thread::get_id(), true});
}

// Returns everything recorded so far, which may be more than n, or fewer after a timeout, so
// callers must check the size. The events stay recorded until clear_events().
std::vector<event> wait_events(size_t n, int wait_ms)
{
	std::unique_lock<std::mutex> g(events_mutex);
	events_cv.wait_for(g, std::chrono::milliseconds(wait_ms),
			   [&] { return events.size() >= n; });
	return events;
}

std::vector<event> events_now()
{
	std::lock_guard<std::mutex> g(events_mutex);
	return events;
}

void clear_events()
{
	std::lock_guard<std::mutex> g(events_mutex);
	events.clear();
}

// The values are stored before the handler is registered, so its first call already sees them.
void supply(uint32_t first, uint32_t second, uint32_t third, int result)
{
	slots[0] = first;
	slots[1] = second;
	slots[2] = third;
	supplier_result = result;
	register_get_dns_server_handle(supplier);
}

// The addresses are filled in even when the result reports a failure.
int supplier(uint32_t *first, uint32_t *second, uint32_t *third)
{
	calls++;
	*first = slots[0];
	*second = slots[1];
	*third = slots[2];
	return supplier_result;
}

// Counts since the process started and is never reset, so tests should compare two readings.
int supplier_calls()
{
	return calls;
}

fake_servers::~fake_servers()
{
	for (server &s : servers_)
		close(s.fd);
}

// On failure the servers bound so far stay open until the destructor closes them.
bool fake_servers::open(std::initializer_list<const char *> addresses)
{
	for (const char *a : addresses) {
		int fd = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in at{};
		at.sin_family = AF_INET;
		at.sin_port = htons(53);
		at.sin_addr.s_addr = addr_of(a);
		if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof(at)) != 0) {
			if (fd >= 0)
				close(fd);
			return false;
		}
		servers_.push_back({at.sin_addr.s_addr, fd});
	}
	return true;
}

// Takes at most one datagram per socket in each round; the rest keep the socket readable for the
// next poll. Several sockets can be ready in the last round, so more than n queries may come back.
std::vector<query_seen> fake_servers::collect(size_t n, int wait_ms)
{
	std::vector<query_seen> got;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
	while (got.size() < n) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		    deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			break;
		std::vector<pollfd> p;
		for (server &s : servers_)
			p.push_back({s.fd, POLLIN, 0});
		// A timeout or an interrupted poll goes back to the deadline check instead of ending the
		// wait.
		if (poll(p.data(), p.size(), static_cast<int>(left.count())) <= 0)
			continue;
		for (size_t i = 0; i < p.size(); i++) {
			if (!(p[i].revents & POLLIN))
				continue;
			uint8_t buf[2048];
			query_seen q{};
			socklen_t len = sizeof(q.client);
			ssize_t r = recvfrom(servers_[i].fd, buf, sizeof(buf), 0,
					     reinterpret_cast<sockaddr *>(&q.client), &len);
			// Shorter than a DNS header, so there is no ID or name to read.
			if (r < 12)
				continue;
			q.server = servers_[i].address;
			q.packet.assign(buf, buf + r);
			q.id = static_cast<uint16_t>(buf[0] << 8 | buf[1]);
			q.name = dotted_qname(q.packet);
			got.push_back(q);
		}
	}
	// IDs are taken in sending order (a wrap at 60000 does not happen within a test).
	std::sort(got.begin(), got.end(),
		  [](const query_seen &a, const query_seen &b) { return a.id < b.id; });
	return got;
}

std::vector<query_seen> fake_servers::collect_quiet(int quiet_ms)
{
	// No test is expected to send 1000 queries, so this waits the full time and shows whether
	// anything more arrives.
	return collect(1000, quiet_ms);
}

void fake_servers::send(const query_seen &to, const bytes &datagram, uint16_t from_port)
{
	int fd = -1;
	bool own = false;
	for (server &s : servers_) {
		if (s.address == to.server)
			fd = s.fd;
	}
	// Port 53 of a known server is already bound by its own socket, so that one is used. Otherwise
	// a temporary socket is bound to the server's address and the given port, which must be local
	// and free.
	if (from_port != 53 || fd < 0) {
		fd = socket(AF_INET, SOCK_DGRAM, 0);
		own = true;
		sockaddr_in at{};
		at.sin_family = AF_INET;
		at.sin_port = htons(from_port);
		at.sin_addr.s_addr = to.server;
		bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof(at));
	}
	sendto(fd, datagram.data(), datagram.size(), 0,
	       reinterpret_cast<const sockaddr *>(&to.client), sizeof(to.client));
	if (own)
		close(fd);
}

bytes reply_with_id(const query_seen &q, uint16_t id, std::initializer_list<const char *> addrs)
{
	// The whole query is copied and the records are appended, so the question must be the last
	// thing in it. Two addresses add 32 bytes and set the answer count to 2.
	bytes r = q.packet;
	r[0] = static_cast<uint8_t>(id >> 8);
	r[1] = static_cast<uint8_t>(id);
	r[2] = 0x81;
	r[3] = 0x80;
	r[7] = static_cast<uint8_t>(addrs.size());
	for (const char *a : addrs) {
		uint32_t v = addr_of(a);
		const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
		bytes rr = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, p[0], p[1], p[2], p[3]};
		r.insert(r.end(), rr.begin(), rr.end());
	}
	return r;
}

// An error code does not remove the answers: rcode 2 with one address gives a SERVFAIL that still
// carries a record.
bytes reply_to(const query_seen &q, std::initializer_list<const char *> addresses, int rcode)
{
	bytes r = reply_with_id(q, q.id, addresses);
	r[3] = static_cast<uint8_t>(0x80 | (rcode & 0x0F));
	return r;
}

// Copies the fields under the lock, so the result stays usable after the record is freed. Without
// a matching record the view keeps its defaults.
record_view view(const char *name, dns_ok_cb ok, dns_fail_cb fail, unsigned long user_data)
{
	record_view v;
	dns::resolver_lock();
	dns::dns_query_entry *q = dns::record_find(name, ok, fail, user_data);
	if (q != nullptr) {
		v.exists = true;
		v.fd = q->fd;
		v.pending = q->pending;
		v.ip_count = q->ip_count;
		v.next_index = q->next_index;
	}
	dns::resolver_unlock();
	return v;
}

int record_count()
{
	int n = 0;
	dns::resolver_lock();
	list_head *pos;
	list_for_each(pos, &dns::dns_list.records) n++;
	dns::resolver_unlock();
	return n;
}

// Walks the retired list under the same lock as record_count(), which does not include these
// entries.
int retired_left()
{
	int n = 0;
	dns::resolver_lock();
	list_head *pos;
	list_for_each(pos, &dns::dns_list.retired) n++;
	dns::resolver_unlock();
	return n;
}

// The two sources measure differently, so only differences between readings of the same build mean
// anything.
size_t allocated_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
	return __sanitizer_get_current_allocated_bytes();
#else
	return mallinfo2().uordblks;
#endif
}

} // namespace cambase::test
