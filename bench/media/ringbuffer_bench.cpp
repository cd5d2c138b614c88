// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The zero-copy ring buffer beside a copying queue (copying_queue.h), units of 1 KiB and 64 KiB:
// - one thread, no contention: reserve, write, push, get, read, put against put and get of the
//   queue (a copy in and a copy out), in nanoseconds per unit;
// - one producer and 1, 4 and 8 reader threads, every reader receiving every unit, in units per
//   second. Both sides wait the same way: on condition variables under a mutex, only when
//   there is nothing to take or no room, and every unit signals whoever waits (notify_all to
//   the readers, notify_one to the producer). The ring buffer has no blocking get, so a push
//   callback counts the pushes and signals waiting readers (as a daemon would), and a reader
//   that finds nothing new waits for that signal; readers publish their progress the same way
//   and the producer waits to stay at most the queue's depth ahead of the slowest one, as the
//   queue's producer waits for room.
// Filling the payload is the producer's own work in both and is not measured: the producer
// writes a sequence header, the readers check it.
#include "copying_queue.h"

#include <cambase/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;
constexpr uint32_t kSlots = 64;
// Units the producer may push beyond the slowest reader's last put: the queue's depth (every
// slot holds an unread unit). The next push then reuses the slot and region of a unit every
// reader has put, never one a reader may still hold.
constexpr uint64_t kAhead = kSlots - 1;
// Threaded runs: the two sides alternate, best of the rounds, so that a burst of load from
// elsewhere on the machine does not decide the ratio.
constexpr auto kRunFor = std::chrono::milliseconds(200);
constexpr int kThreadedRounds = 5;
constexpr auto kOneThreadRound = std::chrono::milliseconds(150);
constexpr int kOneThreadRounds = 5;
constexpr int32_t kKey = 0xbe7c;

struct result {
	double units_per_s;
	long errors;
};

// A published count that threads wait on. Like the queue's condition variables (whose
// notify without waiters is an atomic load inside glibc), it takes its mutex to signal only
// when a thread waits: the queue's readers and producer publish and signal under the lock they
// already hold for the entries, so a mutex taken for every unit here would charge the ring
// buffer's side for bookkeeping the queue gets for free.
struct alignas(64) waitable {
	std::atomic<uint64_t> value{0};
	std::atomic<int> waiters{0};
	std::mutex m;
	std::condition_variable cv;

	// `wake` is notify_one or notify_all, as the queue uses.
	template <class W> void signal_waiters(W wake)
	{
		// seq_cst against wait(): either the waiter's predicate sees the new value or
		// this load sees the waiter.
		if (waiters.load() != 0) {
			std::lock_guard<std::mutex> g(m);
			wake(cv);
		}
	}
	template <class P> void wait(P ready)
	{
		if (ready())
			return;
		std::unique_lock<std::mutex> g(m);
		waiters++;
		cv.wait(g, ready);
		waiters--;
	}
};

// One reader's progress, on its own cache line (the producer reads all of them).
struct alignas(64) progress_slot {
	std::atomic<uint64_t> done{0};
};

void *count_push(void *arg)
{
	auto *pushed = static_cast<waitable *>(arg);
	pushed->value.fetch_add(1);
	pushed->signal_waiters([](std::condition_variable &cv) { cv.notify_all(); });
	return nullptr;
}

// Nanoseconds per unit of `cycle` (which handles one unit and returns its error count), best
// of a few rounds.
template <class F> double ns_per_unit(F &&cycle, long *errors)
{
	double best = 1e300;
	for (int round = 0; round < kOneThreadRounds; round++) {
		long units = 0;
		auto start = clock_type::now();
		auto until = start + kOneThreadRound;
		while (clock_type::now() < until) {
			for (int i = 0; i < 256; i++)
				*errors += cycle();
			units += 256;
		}
		double ns =
		    std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
		best = std::min(best, ns / static_cast<double>(units));
	}
	return best;
}

double one_thread_zero_copy(uint32_t unit, long *errors)
{
	ringbuffer *rb = ringbuffer_create(kKey, unit * kSlots, kSlots);
	ringbuffer_reader r{};
	if (!rb || ringbuffer_attach(kKey, &r) != 0) {
		++*errors;
		return 0;
	}
	uint64_t n = 0;
	double ns = ns_per_unit(
	    [&]() -> long {
		    ringbuffer_empty_buffer eb{};
		    if (ringbuffer_get_empty_buffer(rb, unit, &eb) != 0)
			    return 1;
		    n++;
		    memcpy(eb.data, &n, sizeof n);
		    ringbuffer_push_unit(rb, &eb);
		    ringbuffer_unit u{};
		    int rc = n == 1 ? ringbuffer_get_latest_unit(&r, &u)
				    : ringbuffer_get_next_unit(&r, &u);
		    if (rc != 0)
			    return 1;
		    uint64_t got;
		    memcpy(&got, u.data, sizeof got);
		    ringbuffer_put_unit(&r, &u);
		    return got != n;
	    },
	    errors);
	ringbuffer_detach(&r);
	ringbuffer_destroy(rb);
	return ns;
}

double one_thread_copying(uint32_t unit, long *errors)
{
	copying_queue q(unit, kSlots, 1);
	std::vector<uint8_t> source(unit, 0x5a), mine(unit);
	uint64_t n = 0;
	return ns_per_unit(
	    [&]() -> long {
		    n++;
		    memcpy(source.data(), &n, sizeof n);
		    q.put(source.data());
		    if (!q.get(0, mine.data()))
			    return 1;
		    uint64_t got;
		    memcpy(&got, mine.data(), sizeof got);
		    return got != n;
	    },
	    errors);
}

result run_zero_copy(uint32_t unit, int readers, std::chrono::milliseconds run_for)
{
	ringbuffer *rb = ringbuffer_create(kKey, unit * kSlots, kSlots);
	if (!rb)
		return {0, 1};
	waitable pushed, progressed;
	std::vector<progress_slot> done(static_cast<size_t>(readers));
	std::atomic<uint64_t> total{UINT64_MAX};
	ringbuffer_register_push_cb(rb, count_push, &pushed);
	auto slowest = [&] {
		uint64_t low = UINT64_MAX;
		for (const progress_slot &p : done)
			low = std::min(low, p.done.load());
		return low;
	};
	std::vector<long> errors(static_cast<size_t>(readers), 0);
	std::vector<std::thread> threads;
	for (int i = 0; i < readers; i++) {
		threads.emplace_back([&, i] {
			ringbuffer_reader r{};
			ringbuffer_attach(kKey, &r);
			long bad = 0;
			for (uint64_t n = 0;;) {
				ringbuffer_unit u{};
				int rc = n == 0 ? ringbuffer_get_latest_unit(&r, &u)
						: ringbuffer_get_next_unit(&r, &u);
				if (rc == RINGBUFFER_ENODATA ||
				    (n == 0 && rc == RINGBUFFER_ESTALE)) {
					// Nothing new: wait for the producer's signal.
					pushed.wait([&] {
						return pushed.value.load() > n || n >= total.load();
					});
					if (n >= total.load())
						break;
					continue;
				}
				n++;
				if (rc != 0) {
					bad++;
				} else {
					uint64_t got;
					memcpy(&got, u.data, sizeof got);
					bad += got != n || u.length != unit;
					ringbuffer_put_unit(&r, &u);
				}
				done[static_cast<size_t>(i)].done.store(n);
				// Only an advance of the slowest reader can make room, so only that
				// one wakes the producer (as the queue's get does).
				if (progressed.waiters.load() != 0 && slowest() == n)
					progressed.signal_waiters(
					    [](std::condition_variable &cv) { cv.notify_one(); });
			}
			ringbuffer_detach(&r);
			errors[static_cast<size_t>(i)] = bad;
		});
	}
	auto start = clock_type::now();
	auto until = start + run_for;
	uint64_t n = 0, known_slowest = 0;
	while (clock_type::now() < until) {
		// Every reader takes the first unit (with get_latest) before the stream starts.
		uint64_t ahead = n == 1 ? 0 : kAhead;
		if (n - known_slowest > ahead)
			progressed.wait([&] { return n - (known_slowest = slowest()) <= ahead; });
		ringbuffer_empty_buffer eb{};
		while (ringbuffer_get_empty_buffer(rb, unit, &eb) != 0)
			std::this_thread::yield(); // not expected: no reader is a lap behind
		n++;
		memcpy(eb.data, &n, sizeof n);
		ringbuffer_push_unit(rb, &eb);
	}
	progressed.wait([&] { return slowest() == n; });
	double secs = std::chrono::duration<double>(clock_type::now() - start).count();
	{
		std::lock_guard<std::mutex> g(pushed.m);
		total.store(n);
		pushed.cv.notify_all();
	}
	for (auto &t : threads)
		t.join();
	ringbuffer_destroy(rb);
	long bad = 0;
	for (long e : errors)
		bad += e;
	return {static_cast<double>(n) / secs, bad};
}

result run_copying(uint32_t unit, int readers, std::chrono::milliseconds run_for)
{
	copying_queue q(unit, kSlots, readers);
	std::vector<long> errors(static_cast<size_t>(readers), 0);
	std::vector<std::thread> threads;
	for (int i = 0; i < readers; i++) {
		threads.emplace_back([&, i] {
			std::vector<uint8_t> mine(unit);
			long bad = 0;
			for (uint64_t n = 1; q.get(i, mine.data()); n++) {
				uint64_t got;
				memcpy(&got, mine.data(), sizeof got);
				bad += got != n;
			}
			errors[static_cast<size_t>(i)] = bad;
		});
	}
	std::vector<uint8_t> source(unit, 0x5a);
	auto start = clock_type::now();
	auto until = start + run_for;
	uint64_t n = 0;
	while (clock_type::now() < until) {
		n++;
		memcpy(source.data(), &n, sizeof n);
		q.put(source.data());
	}
	q.drain();
	double secs = std::chrono::duration<double>(clock_type::now() - start).count();
	q.close();
	for (auto &t : threads)
		t.join();
	long bad = 0;
	for (long e : errors)
		bad += e;
	return {static_cast<double>(n) / secs, bad};
}

const char *unit_name(uint32_t unit)
{
	return unit == 1024 ? "1 KiB" : "64 KiB";
}

} // namespace

int main()
{
	int failures = 0;
	std::printf("one thread, no contention; %u slots, best of %d rounds of %.2f s\n", kSlots,
		    kOneThreadRounds, std::chrono::duration<double>(kOneThreadRound).count());
	std::printf("%-8s %16s %16s %28s\n", "unit", "zero-copy ns/u", "copying ns/u",
		    "ratio (copying/zero-copy)");
	for (uint32_t unit : {1024u, 65536u}) {
		long errors = 0;
		double zc = one_thread_zero_copy(unit, &errors);
		double cp = one_thread_copying(unit, &errors);
		std::printf("%-8s %16.1f %16.1f %27.2fx\n", unit_name(unit), zc, cp, cp / zc);
		if (errors) {
			std::printf("  delivery errors: %ld\n", errors);
			failures++;
		}
	}

	std::printf("\none producer, every reader gets every unit, both sides wait on condition "
		    "variables; %u slots, best of %d alternating rounds of %.1f s\n",
		    kSlots, kThreadedRounds, std::chrono::duration<double>(kRunFor).count());
	std::printf("%-7s %-8s %16s %16s %8s\n", "readers", "unit", "zero-copy u/s", "copying u/s",
		    "ratio");
	for (uint32_t unit : {1024u, 65536u}) {
		for (int readers : {1, 4, 8}) {
			result a{0, 0}, b{0, 0};
			for (int round = 0; round < kThreadedRounds; round++) {
				result za = run_zero_copy(unit, readers, kRunFor);
				result cb = run_copying(unit, readers, kRunFor);
				a = {std::max(a.units_per_s, za.units_per_s), a.errors + za.errors};
				b = {std::max(b.units_per_s, cb.units_per_s), b.errors + cb.errors};
			}
			std::printf("%-7d %-8s %16.0f %16.0f %7.2fx\n", readers, unit_name(unit),
				    a.units_per_s, b.units_per_s, a.units_per_s / b.units_per_s);
			if (a.errors || b.errors) {
				std::printf("  delivery errors: zero-copy %ld, copying %ld\n",
					    a.errors, b.errors);
				failures++;
			}
		}
	}
	return failures ? 1 : 0;
}
