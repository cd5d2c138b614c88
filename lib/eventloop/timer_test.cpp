// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Timer arithmetic of the loop on a clock the test moves by hand.
#include "eventloop/testing/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace inet_test;

// Drives timer_walk and loop_pass directly on a clock that stands still unless a test or a
// callback moves it, so deadlines and waits can be compared to the microsecond. A timer is added
// with a pointer to a Calls, count_call records into that object from inside the walk, and the
// test then checks the count, the list length or the returned wait. The Calls lives on the test's
// stack, so its timer must be freed by a walk, or never walked again, once it goes out of scope.
// Intervals are in milliseconds, clock and waits in microseconds.
constexpr uint64_t ms = 1000;

struct Calls {
	int count = 0;
	int delete_on_call = 0; // delete own timer on this call (1-based), 0: never
	int handle = -1;
	uint64_t advance_us = 0; // moves the clock in every call
};

// The count goes up first, which makes delete_on_call 1-based, and the clock moves before the
// callback returns, as if the call itself had taken that long.
void count_call(void *p)
{
	auto *c = static_cast<Calls *>(p);
	c->count++;
	fake_now += c->advance_us;
	if (c->count == c->delete_on_call) {
		EXPECT_EQ(inet_del_timer(c->handle), 0);
	}
}

class TimerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		use_fake_clock();
		ops().sleep_us = recorded_sleep;
		// No wake-up socket: these cases drive the walk themselves.
	}
	// Whatever a case left (its Calls live on its stack) is deleted and freed, so that the
	// cases can run in order in one process.
	void TearDown() override
	{
		{
			registry_lock held;
			struct list_head *pos;
			list_for_each(pos, &registry().timer_list) timer_of(pos)->cb = nullptr;
		}
		timer_walk();
	}
	int add(Calls &c, uint64_t interval_ms, int mode)
	{
		c.handle = inet_add_high_precision_timer(count_call, &c, interval_ms, mode);
		return c.handle;
	}
};

TEST_F(TimerTest, OneShotFiresOnceAtItsDeadlineAndIsFreed)
{
	Calls c;
	const uint64_t start = fake_now;
	ASSERT_GE(add(c, 100, INET_TIMER_ONCE), 0);
	EXPECT_EQ(find_timer(c.handle)->deadline_us, start + 100 * ms);

	fake_now = start + 100 * ms - 1;
	EXPECT_EQ(timer_walk(), 1000u); // 1 us to go, but never below 1000
	EXPECT_EQ(c.count, 0);

	fake_now = start + 100 * ms;
	timer_walk();
	EXPECT_EQ(c.count, 1);
	EXPECT_EQ(timer_count(), 0);
	EXPECT_EQ(inet_del_timer(c.handle), -1);

	fake_now += 1000 * ms;
	timer_walk();
	EXPECT_EQ(c.count, 1);
}

TEST_F(TimerTest, OneShotThatDeletesItselfIsCalledOnceAndFreed)
{
	Calls c;
	c.delete_on_call = 1;
	ASSERT_GE(add(c, 5, INET_TIMER_ONCE), 0);
	fake_now += 10 * ms;
	timer_walk();
	EXPECT_EQ(c.count, 1);
	// Freed in the same walk, unlike a repeating timer that deletes itself, which stays linked
	// until the next one.
	EXPECT_EQ(timer_count(), 0);
}

TEST_F(TimerTest, RepeatingTimerCatchesUpOnItsGrid)
{
	// At 250 ms late the deadlines at 0, 100 and 200 ms are past: three calls, and 50 ms are left
	// to the one at 300. At exactly 100 ms late two are due, because a deadline equal to the
	// present time counts as reached.
	struct Case {
		uint64_t late_us;
		int calls;
		uint64_t next_wait_us;
	};
	// 100 ms period; lateness -> calls in a row and the wait to the next grid point.
	const Case cases[] = {
	    {0, 1, 100 * ms},
	    {250 * ms, 3, 50 * ms},
	    {99 * ms, 1, 1 * ms},
	    {100 * ms, 2, 100 * ms},
	    {1000 * ms + 999, 11, 99 * ms + 1},
	    {299 * ms + 500, 3, 1000}, // 500 us to go: clamped to 1000
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.late_us);
		Calls c;
		ASSERT_GE(add(c, 100, INET_TIMER_REPEAT), 0);
		const uint64_t deadline = find_timer(c.handle)->deadline_us;
		fake_now = deadline + k.late_us;
		EXPECT_EQ(timer_walk(), k.next_wait_us);
		EXPECT_EQ(c.count, k.calls);
		// The grid never drifts: the new deadline is the old one plus whole periods.
		const uint64_t next = find_timer(c.handle)->deadline_us;
		EXPECT_EQ(next, deadline + static_cast<uint64_t>(k.calls) * 100 * ms);
		EXPECT_GT(next, fake_now.load());
		// Deleting only marks the entry; the walk unlinks it, so the next row starts with an empty
		// list and no entry points to this c.
		ASSERT_EQ(inet_del_timer(c.handle), 0);
		timer_walk();
		ASSERT_EQ(timer_count(), 0);
	}
}

TEST_F(TimerTest, RepeatingTimerServedAgainAtItsNextDeadline)
{
	Calls c;
	ASSERT_GE(add(c, 100, INET_TIMER_REPEAT), 0);
	const uint64_t first = find_timer(c.handle)->deadline_us;
	fake_now = first + 250 * ms;
	timer_walk();
	ASSERT_EQ(c.count, 3);
	fake_now = first + 300 * ms - 1;
	timer_walk();
	EXPECT_EQ(c.count, 3);
	fake_now = first + 300 * ms;
	EXPECT_EQ(timer_walk(), 100 * ms);
	EXPECT_EQ(c.count, 4);
	EXPECT_EQ(find_timer(c.handle)->deadline_us, first + 400 * ms);
}

TEST_F(TimerTest, DeletingDuringCatchUpStopsTheSeries)
{
	for (int stop_at : {1, 2, 4}) {
		SCOPED_TRACE(stop_at);
		Calls c;
		c.delete_on_call = stop_at;
		ASSERT_GE(add(c, 10, INET_TIMER_REPEAT), 0);
		fake_now = find_timer(c.handle)->deadline_us + 95 * ms; // 10 calls due
		timer_walk();
		EXPECT_EQ(c.count, stop_at);
		// Still linked (marked) until the next walk frees it.
		EXPECT_EQ(timer_count(), 1);
		EXPECT_EQ(inet_del_timer(c.handle), 0);
		timer_walk();
		EXPECT_EQ(timer_count(), 0);
		EXPECT_EQ(c.count, stop_at);
	}
}

TEST_F(TimerTest, DeletedTimerIsNotCalledAndIsFreedByTheNextWalk)
{
	Calls c;
	ASSERT_GE(add(c, 10, INET_TIMER_REPEAT), 0);
	ASSERT_EQ(inet_del_timer(c.handle), 0);
	EXPECT_EQ(inet_del_timer(c.handle), 0); // marked, not yet freed
	fake_now += 1000 * ms;
	timer_walk();
	EXPECT_EQ(c.count, 0);
	EXPECT_EQ(timer_count(), 0);
	EXPECT_EQ(inet_del_timer(c.handle), -1);
}

TEST_F(TimerTest, TimeIsReadAgainForEveryEntry)
{
	Calls late, early;
	early.advance_us = 100 * ms; // its callback takes 100 ms
	ASSERT_GE(add(late, 200, INET_TIMER_ONCE), 0);
	ASSERT_GE(add(early, 100, INET_TIMER_ONCE), 0); // newest: walked first
	fake_now += 100 * ms;
	timer_walk();
	EXPECT_EQ(early.count, 1);
	// Due at 200 ms, and reached only because the first callback moved the clock from 100 to 200.
	// A time read once per walk would leave this count at 0.
	EXPECT_EQ(late.count, 1);
}

TEST_F(TimerTest, WaitIsClampedBetweenOneMillisecondAndOneSecond)
{
	struct Case {
		uint64_t due_in_us;
		uint64_t wait_us;
	};
	const Case cases[] = {{200, 1000},
			      {999, 1000},
			      {1001, 1001},
			      {250 * ms, 250 * ms},
			      {1000 * ms, 1000 * ms},
			      {5000 * ms, 1000 * ms}};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.due_in_us);
		Calls c;
		ASSERT_GE(add(c, 5000, INET_TIMER_ONCE), 0);
		{
			registry_lock held;
			find_timer(c.handle)->deadline_us = fake_now + k.due_in_us;
		}
		EXPECT_EQ(timer_walk(), k.wait_us);
		inet_del_timer(c.handle);
		timer_walk();
	}
	// A list of deleted timers only: the ceiling.
	Calls c;
	ASSERT_GE(add(c, 1, INET_TIMER_REPEAT), 0);
	inet_del_timer(c.handle);
	EXPECT_EQ(timer_walk(), 1000 * ms);
}

TEST_F(TimerTest, NearestTimerSetsTheWait)
{
	Calls a, b, c;
	ASSERT_GE(add(a, 300, INET_TIMER_ONCE), 0);
	ASSERT_GE(add(b, 40, INET_TIMER_REPEAT), 0);
	ASSERT_GE(add(c, 700, INET_TIMER_ONCE), 0);
	// The nearest timer sits between the other two in the list, so neither the first nor the last
	// entry can give the right wait by luck.
	EXPECT_EQ(timer_walk(), 40 * ms);
	fake_now += 30 * ms;
	EXPECT_EQ(timer_walk(), 10 * ms);
}

TEST_F(TimerTest, SecondsIntervalIsFormedIn64Bits)
{
	struct Case {
		uint32_t seconds;
		uint64_t interval_ms;
	};
	// 4294968 s is the first value whose milliseconds pass 32 bits: 4294968000 would wrap to 704.
	const Case cases[] = {{1, 1000},
			      {4294967, 4294967000ull},
			      {4294968, 4294968000ull},
			      {UINT32_MAX, 4294967295000ull}};
	for (const Case &k : cases) {
		Calls c;
		const uint64_t start = fake_now;
		c.handle = inet_add_timer(count_call, &c, k.seconds, INET_TIMER_ONCE);
		ASSERT_GE(c.handle, 0);
		inet_timer_entry *e = find_timer(c.handle);
		EXPECT_EQ(e->interval_ms, k.interval_ms);
		EXPECT_EQ(e->deadline_us, start + k.interval_ms * 1000);
	}
	EXPECT_EQ(inet_add_timer(count_call, nullptr, 0, INET_TIMER_ONCE), -1);
}

TEST_F(TimerTest, HugeIntervalNeverWrapsToAnEarlyDeadline)
{
	Calls c;
	ASSERT_GE(add(c, UINT64_MAX, INET_TIMER_REPEAT), 0);
	// Both the product and the sum saturate. With wrapping, the period would come out as -1000 and
	// the deadline 1000 us before the present, due at once.
	EXPECT_EQ(find_timer(c.handle)->deadline_us, UINT64_MAX);
	fake_now += 3600ull * 1000 * ms;
	EXPECT_EQ(timer_walk(), 1000 * ms);
	EXPECT_EQ(c.count, 0);
}

TEST_F(TimerTest, PassWithoutDescriptorsSleepsForTheNextWait)
{
	loop_state s = loop_begin();
	EXPECT_EQ(s.wait.tv_sec, 0);
	EXPECT_EQ(s.wait.tv_usec, 1000);

	// Nothing registered: one second per pass.
	loop_pass(s);
	EXPECT_EQ(s.wait_result, -1);
	EXPECT_EQ(sleeps.load(), 1);
	// The pass sleeps for the wait its own walk has just worked out, not for the 1000 us it
	// started with.
	EXPECT_EQ(last_sleep_us.load(), 1000000u);
	EXPECT_EQ(s.wait.tv_sec, 1);
	EXPECT_EQ(s.wait.tv_usec, 0);

	Calls c;
	ASSERT_GE(add(c, 1500, INET_TIMER_REPEAT), 0);
	loop_pass(s);
	EXPECT_EQ(last_sleep_us.load(), 1000000u);
	// The recorded sleep does not move the clock, so the test does: 1500 - 1200 leaves 300 ms.
	fake_now += 1200 * ms;
	loop_pass(s);
	EXPECT_EQ(last_sleep_us.load(), 300 * ms);
	EXPECT_EQ(s.wait.tv_sec, 0);
	EXPECT_EQ(s.wait.tv_usec, 300000);
	fake_now += 300 * ms;
	loop_pass(s);
	EXPECT_EQ(c.count, 1);
	EXPECT_EQ(s.wait.tv_sec, 1);
	EXPECT_EQ(s.wait.tv_usec, 0);
	EXPECT_EQ(sleeps.load(), 4);
}

} // namespace
