// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The zero-copy ring buffer beside a copying queue (copying_queue.h), units of 1 KiB and 64 KiB:
// - one thread, no contention: reserve, write, push, get, read, put against put and get of the
//   queue (a copy in and a copy out), in nanoseconds per unit;
// - one producer and 1, 4 and 8 reader threads, every reader receiving every unit, in units per
//   second. Both sides wait the same way: on condition variables under a mutex, and only when
//   there is nothing to take or no room. The ring buffer has no blocking get, so a push
//   callback counts the pushes under a mutex and signals the readers (as a daemon would), and
//   a reader that finds nothing new waits for that signal; readers publish their progress the
//   same way and the producer waits to stay less than a lap of slots ahead of the slowest
//   one, as the queue's producer waits for room.
// Filling the payload is the producer's own work in both and is not measured: the producer
// writes a sequence header, the readers check it.
#include "copying_queue.h"

#include <cambase/ringbuffer.h>

#include <algorithm>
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
constexpr uint64_t kAhead = kSlots - 2; // units the producer may be ahead of the slowest reader
constexpr auto kRunFor = std::chrono::milliseconds(600);
constexpr auto kOneThreadRound = std::chrono::milliseconds(150);
constexpr int kOneThreadRounds = 5;
constexpr int32_t kKey = 0xbe7c;

struct result {
	double units_per_s;
	long errors;
};

// A counter that threads wait on, as a daemon's readers wait for pushes.
struct counter {
	std::mutex m;
	std::condition_variable cv;
	uint64_t value = 0;
};

void *count_push(void *arg)
{
	auto *c = static_cast<counter *>(arg);
	std::lock_guard<std::mutex> g(c->m);
	c->value++;
	c->cv.notify_all();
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

result run_zero_copy(uint32_t unit, int readers)
{
	ringbuffer *rb = ringbuffer_create(kKey, unit * kSlots, kSlots);
	if (!rb)
		return {0, 1};
	counter pushed, progress;
	std::vector<uint64_t> done(static_cast<size_t>(readers), 0); // under progress.m
	uint64_t total = UINT64_MAX;				     // under pushed.m
	ringbuffer_register_push_cb(rb, count_push, &pushed);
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
					std::unique_lock<std::mutex> g(pushed.m);
					pushed.cv.wait(
					    g, [&] { return pushed.value > n || n >= total; });
					if (n >= total)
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
				std::lock_guard<std::mutex> g(progress.m);
				done[static_cast<size_t>(i)] = n;
				progress.cv.notify_one();
			}
			ringbuffer_detach(&r);
			errors[static_cast<size_t>(i)] = bad;
		});
	}
	auto slowest = [&] { return *std::min_element(done.begin(), done.end()); };
	auto start = clock_type::now();
	auto until = start + kRunFor;
	uint64_t n = 0;
	while (clock_type::now() < until) {
		{
			// Every reader takes the first unit (with get_latest) before the stream
			// starts.
			uint64_t ahead = n == 1 ? 0 : kAhead;
			std::unique_lock<std::mutex> g(progress.m);
			progress.cv.wait(g, [&] { return n - slowest() <= ahead; });
		}
		ringbuffer_empty_buffer eb{};
		while (ringbuffer_get_empty_buffer(rb, unit, &eb) != 0)
			std::this_thread::yield(); // not expected: no reader is a lap behind
		n++;
		memcpy(eb.data, &n, sizeof n);
		ringbuffer_push_unit(rb, &eb);
	}
	{
		std::unique_lock<std::mutex> g(progress.m);
		progress.cv.wait(g, [&] { return slowest() == n; });
	}
	double secs = std::chrono::duration<double>(clock_type::now() - start).count();
	{
		std::lock_guard<std::mutex> g(pushed.m);
		total = n;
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

result run_copying(uint32_t unit, int readers)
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
	auto until = start + kRunFor;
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
		    "variables; %u slots, %.1f s per run\n",
		    kSlots, std::chrono::duration<double>(kRunFor).count());
	std::printf("%-7s %-8s %16s %16s %8s\n", "readers", "unit", "zero-copy u/s", "copying u/s",
		    "ratio");
	for (uint32_t unit : {1024u, 65536u}) {
		for (int readers : {1, 4, 8}) {
			result a = run_zero_copy(unit, readers);
			result b = run_copying(unit, readers);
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
