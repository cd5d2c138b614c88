// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Ring buffer under load: one producer, eight readers taking next/latest/current units with
// random hold times and checking every byte; many threads getting and putting one unit;
// readers polling for the next unit against a producer pushing without pause;
// latest-callback walks against concurrent registration and removal.
//
// The unit bytes are written and read with relaxed atomic word accesses. A reader that keeps
// a unit across a full lap of its slot may legitimately see the bytes rewritten (holds belong
// to slots); the atomics keep that documented case free of undefined behaviour, and the test
// then looks whether the slot still describes the unit: only if it does is a change an error.
#include "ringbuffer_internal.h"

#include <cambase/ringbuffer.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;

constexpr int kKey = 0x5157;
constexpr uint32_t kArea = 256 * 1024;
// Many more slots than units fit in the area: units are mostly withdrawn by reservations
// before their slot comes round again, so holds are exercised as protection; the rare long
// hold outlives a lap of the slots and exercises the per-slot rule.
constexpr uint32_t kSlots = 1024;
constexpr int kReaders = 8;
constexpr auto kProduceFor = std::chrono::milliseconds(2500);
constexpr auto kGiveUpAfter = std::chrono::seconds(60); // never hang, whatever the machine does

uint32_t pattern(uint32_t seq, uint32_t i)
{
	return (seq * 2654435761u) ^ (i * 40503u) ^ 0xa5a5a5a5u;
}

// Word layout of a unit: seq, length in bytes, pattern words, checksum of all words before.
void write_unit(uint8_t *data, uint32_t length, uint32_t seq)
{
	auto *w = reinterpret_cast<uint32_t *>(data);
	uint32_t n = length / 4, sum = 0;
	for (uint32_t i = 0; i + 1 < n; i++) {
		uint32_t v = i == 0 ? seq : i == 1 ? length : pattern(seq, i);
		__atomic_store_n(&w[i], v, __ATOMIC_RELAXED);
		sum = sum * 31u + v;
	}
	__atomic_store_n(&w[n - 1], sum, __ATOMIC_RELAXED);
}

// Empty string when the unit's bytes are those written for seq.
std::string check_unit(const uint8_t *data, uint32_t length, uint32_t seq)
{
	if (length < 12 || length % 4 != 0)
		return "bad length " + std::to_string(length);
	auto *w = reinterpret_cast<const uint32_t *>(data);
	uint32_t n = length / 4, sum = 0;
	for (uint32_t i = 0; i + 1 < n; i++) {
		uint32_t v = __atomic_load_n(&w[i], __ATOMIC_RELAXED);
		uint32_t want = i == 0 ? seq : i == 1 ? length : pattern(seq, i);
		if (v != want)
			return "word " + std::to_string(i) + " of unit " + std::to_string(seq);
		sum = sum * 31u + v;
	}
	if (__atomic_load_n(&w[n - 1], __ATOMIC_RELAXED) != sum)
		return "checksum of unit " + std::to_string(seq);
	return {};
}

// The slot as it is now (read under the buffer's lock).
ringbuffer_slot slot_snapshot(ringbuffer *rb, uint16_t index)
{
	pthread_mutex_lock(&rb->lock);
	ringbuffer_slot copy = rb->slots[index];
	pthread_mutex_unlock(&rb->lock);
	return copy;
}

struct shared_state {
	ringbuffer *rb = nullptr;
	std::atomic<bool> produced{false};
	clock_type::time_point give_up;
	std::atomic<uint32_t> latest_seq{0}; // the test never gets near the wrap
	std::atomic<long> pushed{0}, units_taken{0}, stale{0}, excused_changes{0}, no_space{0};
	std::mutex m;
	std::vector<std::string> errors;

	void fail(std::string what)
	{
		std::lock_guard<std::mutex> g(m);
		if (errors.size() < 20)
			errors.push_back(std::move(what));
	}
};

void produce(shared_state &s, unsigned seed)
{
	std::mt19937 rng(seed);
	std::uniform_int_distribution<uint32_t> small(3, 1024), large(1024, 8192), pct(0, 99);
	uint32_t seq = 0;
	auto until = clock_type::now() + kProduceFor;
	while (clock_type::now() < until) {
		uint32_t words = pct(rng) < 5 ? large(rng) : small(rng);
		ringbuffer_empty_buffer eb{};
		int rc = ringbuffer_get_empty_buffer(s.rb, words * 4, &eb);
		if (rc == RINGBUFFER_ENOSPACE) {
			s.no_space++;
			sched_yield();
			continue;
		}
		if (rc != 0 || eb.offset % 4 != 0 || eb.offset + eb.length > kArea) {
			s.fail("reservation " + std::to_string(rc) + " at " +
			       std::to_string(eb.offset));
			break;
		}
		// Sometimes push less than was reserved.
		if (pct(rng) < 20)
			eb.length = 4 * std::uniform_int_distribution<uint32_t>(3, words)(rng);
		seq = (seq + 1) % RINGBUFFER_SEQ_MODULUS;
		write_unit(eb.data, eb.length, seq);
		ringbuffer_push_unit(s.rb, &eb);
		s.pushed++;
		s.latest_seq.store(seq, std::memory_order_release);
	}
	s.produced = true;
}

enum class take { next, latest, current };

void consume(shared_state &s, unsigned seed)
{
	std::mt19937 rng(seed);
	std::uniform_int_distribution<int> pct(0, 99), pause_us(1, 300);
	ringbuffer_reader r{};
	if (ringbuffer_attach(kKey, &r) != 0) {
		s.fail("attach");
		return;
	}
	bool placed = false; // has the reader a position yet
	while (clock_type::now() < s.give_up) {
		int p = pct(rng);
		take how = !placed || p < 8 ? take::latest : p < 20 ? take::current : take::next;
		uint32_t before = r.seq;
		uint32_t latest_before = s.latest_seq.load(std::memory_order_acquire);
		ringbuffer_unit u{};
		int rc = how == take::latest	? ringbuffer_get_latest_unit(&r, &u)
			 : how == take::current ? ringbuffer_get_current_unit(&r, &u)
						: ringbuffer_get_next_unit(&r, &u);
		if (rc == RINGBUFFER_EDESTROYED)
			break;
		if (rc == RINGBUFFER_ENODATA || (rc == RINGBUFFER_ESTALE && how == take::latest)) {
			usleep(s.produced ? 200 : 20); // nothing new yet
			continue;
		}
		if (rc == RINGBUFFER_ESTALE) {
			s.stale++;
			if (how == take::next)
				placed = false; // lapped or withdrawn: catch up
			continue;
		}
		if (rc != 0) {
			s.fail("get returned " + std::to_string(rc));
			break;
		}
		placed = true;
		s.units_taken++;
		uint32_t want = how == take::next ? (before + 1) % RINGBUFFER_SEQ_MODULUS : before;
		if (how != take::latest && r.seq != want)
			s.fail("out of sequence: " + std::to_string(r.seq) + " after " +
			       std::to_string(before));
		if (u.data < s.rb->data || u.length > kArea ||
		    u.data + u.length > s.rb->data + kArea) {
			s.fail("unit outside the area");
			break;
		}

		std::string bad = check_unit(u.data, u.length, r.seq);
		int hold = pct(rng);
		if (hold == 0 && pct(rng) < 10)
			usleep(50000);
		else if (hold < 30)
			usleep(static_cast<useconds_t>(pause_us(rng)));
		else if (hold < 60)
			sched_yield();
		if (bad.empty())
			bad = check_unit(u.data, u.length, r.seq);
		// While the slot still describes the unit, the hold keeps it valid and its bytes
		// intact; after a lap of the slot anything may have happened to them.
		ringbuffer_slot now = slot_snapshot(s.rb, u.index);
		if (now.holds == 0)
			s.fail("slot " + std::to_string(u.index) + " not held during a get");
		if (now.seq == r.seq) {
			if (now.valid != 1)
				s.fail("held unit withdrawn: " + std::to_string(r.seq));
			if (!bad.empty())
				s.fail("bytes changed while held: " + bad);
		} else if (!bad.empty()) {
			// Allowed only if the slot was reused after the get: when the unit was
			// taken, no unit that could go into its slot had been pushed yet.
			if (latest_before >= r.seq + kSlots)
				s.fail("not the unit of the reader's sequence: " + bad);
			else
				s.excused_changes++;
		}
		if (ringbuffer_put_unit(&r, &u) != 0)
			s.fail("put");
	}
	ringbuffer_detach(&r);
}

TEST(RingBufferStress, EightReadersSeeEveryByteInSequence)
{
	shared_state s;
	s.rb = ringbuffer_create(kKey, kArea, kSlots);
	ASSERT_NE(s.rb, nullptr);
	s.give_up = clock_type::now() + kGiveUpAfter;

	std::vector<std::thread> readers;
	for (int i = 0; i < kReaders; i++)
		readers.emplace_back(consume, std::ref(s), 1000u + i);
	std::thread producer(produce, std::ref(s), 77u);
	producer.join();
	// Destroy while the readers still run: they see -10090, put what they hold and detach;
	// the last detach frees the buffer.
	ringbuffer_destroy(s.rb);
	for (auto &t : readers)
		t.join();

	for (const auto &e : s.errors)
		ADD_FAILURE() << e;
	EXPECT_GT(s.units_taken.load(), 0);
	RecordProperty("units_taken", std::to_string(s.units_taken.load()));
	RecordProperty("excused_changes", std::to_string(s.excused_changes.load()));
	std::printf("pushed %ld, taken %ld, stale %ld, changed after the slot moved on %ld, "
		    "reservation retries %ld\n",
		    s.pushed.load(), s.units_taken.load(), s.stale.load(), s.excused_changes.load(),
		    s.no_space.load());
	EXPECT_EQ(ringbuffer_attach(kKey, nullptr), RINGBUFFER_EINVAL);
}

// Many threads taking and giving back the same unit while a producer reserves beside it: the
// buffer's lock (tried in a loop before sleeping) must still let one thread at a time change
// the slot, or hold counts are lost and the unit ends up pinned or unprotected.
TEST(RingBufferStress, HoldsOfOneUnitBalanceUnderConcurrentGetsAndPuts)
{
	constexpr uint32_t kUnit = 64;
	constexpr int kThreads = 8, kRounds = 100000;
	ringbuffer *rb = ringbuffer_create(kKey, 4 * kUnit, 4);
	ASSERT_NE(rb, nullptr);
	ringbuffer_empty_buffer eb{};
	ASSERT_EQ(ringbuffer_get_empty_buffer(rb, kUnit, &eb), 0);
	ASSERT_EQ(ringbuffer_push_unit(rb, &eb), 0);

	std::atomic<long> failures{0};
	std::atomic<int> ready{0}, running{kThreads};
	std::vector<std::thread> threads;
	for (int i = 0; i < kThreads; i++) {
		threads.emplace_back([&] {
			ringbuffer_reader r{};
			ringbuffer_unit u{};
			if (ringbuffer_attach(kKey, &r) != 0 ||
			    ringbuffer_get_latest_unit(&r, &u) != 0)
				failures++;
			else
				ringbuffer_put_unit(&r, &u);
			// Start together, so that the threads meet at the lock.
			ready++;
			while (ready.load() < kThreads)
				sched_yield();
			for (int n = 0; n < kRounds; n++) {
				if (ringbuffer_get_current_unit(&r, &u) != 0) {
					failures++;
					continue;
				}
				if (n % 64 == 0 && slot_snapshot(rb, u.index).holds == 0)
					failures++;
				ringbuffer_put_unit(&r, &u);
			}
			ringbuffer_detach(&r);
			running--;
		});
	}
	// Reservations of the region after the unit never cover it, but each one looks at its hold.
	long reserved = 0;
	while (running.load() > 0) {
		ringbuffer_empty_buffer next{};
		if (ringbuffer_get_empty_buffer(rb, kUnit, &next) != 0 || next.offset != kUnit)
			failures++;
		reserved++;
	}
	for (auto &t : threads)
		t.join();

	EXPECT_EQ(failures.load(), 0);
	EXPECT_GT(reserved, 0);
	ringbuffer_slot slot = slot_snapshot(rb, 0);
	EXPECT_EQ(slot.holds, 0);
	EXPECT_EQ(slot.valid, 1);
	// Nothing is held any more, so the whole area can be reserved (withdrawing the unit).
	EXPECT_EQ(ringbuffer_get_empty_buffer(rb, 4 * kUnit, &eb), 0);
	EXPECT_EQ(slot_snapshot(rb, 0).valid, 0);
	ringbuffer_destroy(rb);
}

// Readers asking for the next unit while the producer pushes: "nothing new" is answered without
// the lock, and must never be given for a unit pushed before the question, nor skip a unit.
TEST(RingBufferStress, NothingNewIsNeverAnsweredForAUnitAlreadyPushed)
{
	constexpr uint32_t kUnit = 16, kCount = 64;
	constexpr int kThreads = 4;
	constexpr uint32_t kUnits = 100000;
	ringbuffer *rb = ringbuffer_create(kKey, kUnit * kCount, kCount);
	ASSERT_NE(rb, nullptr);
	std::atomic<uint32_t> published{0}; // seq of the newest unit whose push has returned
	std::atomic<long> failures{0}, lapped{0};
	std::atomic<int> ready{0};
	std::vector<std::thread> threads;
	for (int i = 0; i < kThreads; i++) {
		threads.emplace_back([&] {
			ringbuffer_reader r{};
			ringbuffer_unit u{};
			if (ringbuffer_attach(kKey, &r) != 0) {
				failures++;
				return;
			}
			ready++;
			const auto give_up = clock_type::now() + kGiveUpAfter;
			while (r.seq < kUnits && clock_type::now() < give_up) {
				uint32_t before = published.load();
				uint32_t had = r.seq;
				int rc = had == 0 ? ringbuffer_get_latest_unit(&r, &u)
						  : ringbuffer_get_next_unit(&r, &u);
				if (rc == 0) {
					if (had != 0 && r.seq != had + 1)
						failures++;
					ringbuffer_put_unit(&r, &u);
				} else if (rc == RINGBUFFER_ENODATA) {
					if (had < before)
						failures++; // unit `before` was pushed before the
							    // call
				} else if (rc == RINGBUFFER_ESTALE) {
					// Lapped (or nothing pushed yet): start again from the
					// newest.
					lapped++;
					if (ringbuffer_get_latest_unit(&r, &u) == 0)
						ringbuffer_put_unit(&r, &u);
				} else {
					failures++;
				}
			}
			ringbuffer_detach(&r);
		});
	}
	while (ready.load() < kThreads)
		sched_yield();
	for (uint32_t n = 1; n <= kUnits; n++) {
		ringbuffer_empty_buffer eb{};
		while (ringbuffer_get_empty_buffer(rb, kUnit, &eb) != 0)
			sched_yield(); // every region held: readers let go at once
		ringbuffer_push_unit(rb, &eb);
		published.store(n);
	}
	for (auto &t : threads)
		t.join();
	EXPECT_EQ(failures.load(), 0);
	std::printf("units %u, readers lapped %ld times\n", kUnits, lapped.load());
	ringbuffer_destroy(rb);
}

// Readers walking the latest callbacks while other threads register and remove them (some of
// the callbacks edit the list themselves).
std::atomic<long> calls{0};
ringbuffer *walk_rb;
void *count_call(void *)
{
	calls++;
	return nullptr;
}
void *count_call2(void *)
{
	calls++;
	return nullptr;
}
void *self_removing(void *)
{
	calls++;
	ringbuffer_unregister_latest_cb(walk_rb, self_removing);
	ringbuffer_register_latest_cb(walk_rb, count_call2, nullptr);
	return nullptr;
}

TEST(RingBufferStress, LatestCallbackWalksSurviveConcurrentRegistration)
{
	walk_rb = ringbuffer_create(kKey, 64, 4);
	ASSERT_NE(walk_rb, nullptr);
	ASSERT_EQ(ringbuffer_register_latest_cb(walk_rb, count_call, nullptr), 0);
	std::atomic<bool> stop{false};
	std::vector<std::thread> threads;
	for (int i = 0; i < 4; i++) {
		threads.emplace_back([&] {
			ringbuffer_reader r{};
			ringbuffer_unit u{};
			ASSERT_EQ(ringbuffer_attach(kKey, &r), 0);
			for (int n = 0; n < 2000 && !stop; n++)
				EXPECT_EQ(ringbuffer_get_latest_unit(&r, &u), RINGBUFFER_ESTALE);
			ringbuffer_detach(&r);
		});
	}
	for (int i = 0; i < 2; i++) {
		threads.emplace_back([&, i] {
			ringbuffer_cb fn = i == 0 ? self_removing : count_call2;
			for (int n = 0; n < 2000 && !stop; n++) {
				ringbuffer_register_latest_cb(walk_rb, fn, nullptr);
				if (n % 3 == 0)
					sched_yield();
				ringbuffer_unregister_latest_cb(walk_rb, fn);
			}
		});
	}
	for (auto &t : threads)
		t.join();
	EXPECT_GE(calls.load(), 4 * 2000) << "count_call stays registered throughout";
	EXPECT_EQ(walk_rb->latest_walkers, 0);
	ringbuffer_destroy(walk_rb); // frees what is still registered (LSan checks)
}

} // namespace
