// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The simulation of the kernel services: virtual time, scheduling, timer
// forward semantics, work items, locks, user memory and failure injection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/ksim.h"

extern "C" {
#include "core/kservices.h"
}

namespace
{

// The simulation's clock counts nanoseconds, so this converts the millisecond arguments of the
// sleeps for comparison with now_ns().
constexpr uint64_t kMs = 1000000;

// Brackets each test with a reset and a shutdown, so the times expected below count from zero. A
// test has to release what it created before it ends, since the shutdown's report is checked too.
class Sim : public ::testing::Test
{
protected:
	void SetUp() override { ksim::reset(); }
	void TearDown() override { EXPECT_EQ(ksim::shutdown(), ""); }
};

// Two threads sleep over the same stretch of virtual time: a wakes at 5 and 10 ms, b at 3 and 3 +
// 4 = 7 ms, so the wake-ups interleave as b, a, b, a.
TEST_F(Sim, SleepsAdvanceVirtualTimeInWakeOrder)
{
	std::vector<std::string> order;
	int a = ksim::spawn("a", [&] {
		ks_msleep(5);
		order.push_back("a5@" + std::to_string(ksim::now_ns() / kMs));
		ks_msleep(5);
		order.push_back("a10@" + std::to_string(ksim::now_ns() / kMs));
	});
	int b = ksim::spawn("b", [&] {
		ks_msleep(3);
		order.push_back("b3@" + std::to_string(ksim::now_ns() / kMs));
		ks_msleep(4);
		order.push_back("b7@" + std::to_string(ksim::now_ns() / kMs));
	});
	ksim::join(a);
	ksim::join(b);
	EXPECT_EQ(order, (std::vector<std::string>{"b3@3", "a5@5", "b7@7", "a10@10"}));
	EXPECT_EQ(ksim::now_ns(), 10 * kMs);
	ASSERT_EQ(ksim::sleeps().size(), 4u);
	// Sleeps are listed in the order they began, not the order they ended: a was spawned first and
	// leads the list although b woke first.
	EXPECT_EQ(ksim::sleeps()[0].thread, "a");
}

TEST_F(Sim, MutexWaiterRunsWhenReleased)
{
	ks_mutex *m = ks_mutex_create("m");
	uint64_t got_at = 0;
	// Taken before the spawn so that the waiter is certain to block; its got_at then shows when it
	// was granted the lock.
	ks_mutex_lock(m);
	int t = ksim::spawn("waiter", [&] {
		ks_mutex_lock(m);
		got_at = ksim::now_ns();
		ks_mutex_unlock(m);
	});
	ks_msleep(10);
	EXPECT_EQ(got_at, 0u);
	ks_mutex_unlock(m);
	ksim::join(t);
	EXPECT_EQ(got_at, 10 * kMs);
	ks_mutex_destroy(m);
}

struct Counter {
	int runs = 0;
	unsigned sleep_ms = 0;
};

// The run is counted before the sleep, so a test can see that a run has started while it is still
// in progress.
void count_work(void *arg)
{
	auto *c = static_cast<Counter *>(arg);
	c->runs++;
	if (c->sleep_ms)
		ks_msleep(c->sleep_ms);
}

TEST_F(Sim, WorkItemQueueingAndFlush)
{
	Counter c;
	ks_work *w = ks_work_create("count", count_work, &c);
	EXPECT_EQ(ks_work_queue(w), 1);
	EXPECT_EQ(ks_work_queue(w), 0); // already pending
	ks_work_flush(w);
	EXPECT_EQ(c.runs, 1);

	c.sleep_ms = 20;
	ks_work_queue(w);
	ksim::sleep_ms(5); // running now, inside its sleep
	EXPECT_EQ(c.runs, 2);
	EXPECT_EQ(ks_work_queue(w), 1); // queued again while running: runs once more
	ks_work_flush(w);
	EXPECT_EQ(c.runs, 3);
	// The first sleeping run spans 0 to 20 ms and the requeued one 20 to 40 ms; the flush waited
	// for both.
	EXPECT_EQ(ksim::now_ns(), 40 * kMs);
	ks_work_flush(w); // nothing queued: returns at once
	EXPECT_EQ(ksim::now_ns(), 40 * kMs);
	ks_work_destroy(w);
}

struct Ticks {
	ks_timer *t = nullptr;
	std::vector<uint64_t> at;
	uint64_t period = 0;
	size_t n = 0;
};

// Records the time of each callback and rearms until n are recorded. The size is checked after the
// push, so exactly n callbacks run.
int tick(void *arg)
{
	auto *k = static_cast<Ticks *>(arg);
	k->at.push_back(ksim::now_ns());
	if (k->at.size() >= k->n)
		return KS_TIMER_NORESTART;
	ks_timer_forward_now(k->t, k->period);
	return KS_TIMER_RESTART;
}

// The forward moves the expiry along by whole periods until it lies after the current time, and
// the latency is then added again. With latency 2500 and period 1000, the expiry at 0 fires at
// 2500, moves to 3000 and fires at 5500. With latency 1000, an expiry equal to the current time is
// passed over as well: 0 moves to 2000, which fires at 3000.
TEST_F(Sim, TimerForwardsLikeTheKernel)
{
	struct Case {
		uint64_t latency, period;
		std::vector<uint64_t> want;
	};
	const Case cases[] = {
	    {0, 1000, {0, 1000, 2000, 3000}},
	    {300, 1000, {300, 1300, 2300, 3300}},    // late callbacks keep the grid
	    {2500, 1000, {2500, 5500, 8500, 11500}}, // missed periods are skipped
	    {1000, 1000, {1000, 3000, 5000, 7000}},
	};
	for (const Case &c : cases) {
		// Each case needs the clock back at zero, as its expected times are absolute.
		ksim::reset();
		ksim::set_irq_latency_ns(c.latency);
		Ticks k;
		k.period = c.period;
		k.n = c.want.size();
		k.t = ks_timer_create(tick, &k);
		ks_timer_start_now(k.t);
		ksim::sleep_ms(1);
		EXPECT_EQ(k.at, c.want) << "latency " << c.latency;
		EXPECT_EQ(ksim::timer_callbacks(), c.want.size());
		ks_timer_destroy(k.t);
	}
}

TEST_F(Sim, TimerCancelStopsCallbacks)
{
	Ticks k;
	k.period = 100 * kMs;
	// Far more than can fire here, so that the cancel and not tick() ends the series: callbacks
	// come at 0, 100 and 200 ms, and the one due at 300 ms must not.
	k.n = 100;
	k.t = ks_timer_create(tick, &k);
	ks_timer_start_now(k.t);
	ksim::sleep_ms(250);
	ks_timer_cancel(k.t);
	ksim::sleep_ms(1000);
	EXPECT_EQ(k.at.size(), 3u);
	ks_timer_destroy(k.t);
}

TEST_F(Sim, UserCopiesCheckTheWholeRange)
{
	unsigned char buf[16] = {};
	unsigned char src[16];
	for (int i = 0; i < 16; i++)
		src[i] = static_cast<unsigned char>(i);
	auto at = [](unsigned long a) { return reinterpret_cast<void *>(a); };
	unsigned long u = ksim::user_map(buf, 16);
	EXPECT_EQ(ks_copy_to_user(at(u), src, 16), 0u);
	EXPECT_EQ(buf[15], 15);
	EXPECT_NE(ks_copy_to_user(at(u + 1), src, 16), 0u); // one byte past the end
	EXPECT_NE(ks_copy_from_user(src, nullptr, 16), 0u);
	// The end of this range wraps past the top of the address space to a small number, so
	// comparing only the end with a limit would let it through.
	EXPECT_NE(ks_copy_from_user(src, at(~0UL - 4), 16), 0u);
	// Counting starts here, so the failed copies above do not matter: the next copy succeeds, the
	// second fails and the third succeeds again.
	ksim::fail_nth(ksim::Op::copy_from_user, 2);
	EXPECT_EQ(ks_copy_from_user(src, at(u), 16), 0u);
	EXPECT_NE(ks_copy_from_user(src, at(u), 16), 0u);
	EXPECT_EQ(ks_copy_from_user(src, at(u), 16), 0u);
	ksim::user_unmap(buf);
	EXPECT_NE(ks_copy_to_user(at(u), src, 16), 0u);
}

TEST_F(Sim, RegistrationsAndInjectedFailures)
{
	EXPECT_EQ(ks_register_chrdev_region(KS_MKDEV(151, 0), 1, "motor"), 0);
	EXPECT_EQ(ks_register_chrdev_region(KS_MKDEV(151, 0), 1, "motor"), -KS_EBUSY);
	ks_dev_t d = 0;
	EXPECT_EQ(ks_alloc_chrdev_region(&d, 1, 1, "motor"), 0);
	EXPECT_EQ(KS_MAJOR(d), 254u);
	EXPECT_EQ(KS_MINOR(d), 1u);
	// Only the next creation fails, and it leaves no class behind: the same name can be registered
	// right after.
	ksim::fail_nth(ksim::Op::class_create, 1);
	EXPECT_EQ(ks_class_create("x-motor"), nullptr);
	ks_class *c = ks_class_create("x-motor");
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(ks_class_create("x-motor"), nullptr); // name taken
	EXPECT_EQ(ksim::classes(), (std::vector<std::string>{"x-motor"}));
	ks_class_destroy(c);
	ks_unregister_chrdev_region(KS_MKDEV(151, 0), 1);
	ks_unregister_chrdev_region(d, 1);
	EXPECT_TRUE(ksim::regions().empty());
	ksim::fail_always(ksim::Op::alloc);
	EXPECT_EQ(ks_kzalloc(8), nullptr);
	EXPECT_EQ(ks_kzalloc(8), nullptr);
	ksim::fail_always(ksim::Op::alloc, false);
	void *p = ks_kzalloc(8);
	EXPECT_NE(p, nullptr);
	// The class and both regions are gone by now, so the one live object is this allocation.
	EXPECT_EQ(ksim::live_objects(), 1);
	ks_kfree(p);
}

TEST_F(Sim, LogLevelsFromThePrefix)
{
	ks_printk(KS_KERN_ERR "e %d\n", 1);
	ks_printk(KS_KERN_INFO "i\n");
	// Being volatile, the pointer is read at run time, so the compiler cannot treat the argument
	// as a constant null.
	const char *volatile none = nullptr; // as a null module parameter reaches printk
	ks_printk("plain %s\n", none);
	ASSERT_EQ(ksim::log().size(), 3u);
	EXPECT_EQ(ksim::log()[0].level, 3);
	EXPECT_EQ(ksim::log()[0].text, "e 1\n");
	EXPECT_EQ(ksim::log()[1].level, 6);
	// A message without a level prefix is logged with level -1.
	EXPECT_EQ(ksim::log()[2].level, -1);
	EXPECT_EQ(ksim::log()[2].text, "plain (null)\n");
}

int sleepy_tick(void *)
{
	ks_msleep(1);
	return KS_TIMER_NORESTART;
}

TEST(SimDeath, SleepingInTheTimerCallbackAborts)
{
	// The statement runs in a child process, so the abort leaves this process's simulation alone.
	// The callback runs during the sleep that follows the start.
	EXPECT_DEATH(
	    {
		    ksim::reset();
		    ks_timer *t = ks_timer_create(sleepy_tick, nullptr);
		    ks_timer_start_now(t);
		    ksim::sleep_ms(1);
	    },
	    "msleep in the timer callback");
}

struct Flusher {
	ks_work *other = nullptr;
};

void flush_other(void *arg)
{
	ks_work_flush(static_cast<Flusher *>(arg)->other);
}

// An item named outer that flushes one named inner from its function, both queued, the outer
// flushed.
struct NestedFlush {
	// The work items keep pointers to c and f, so the object must stay in place for as long as
	// they can run.
	Counter c;
	Flusher f;
	ks_work *outer;
	NestedFlush(const char *inner_name, const char *outer_name)
	{
		f.other = ks_work_create(inner_name, count_work, &c);
		outer = ks_work_create(outer_name, flush_other, &f);
		ks_work_queue(f.other);
		ks_work_queue(outer);
		// Returns once outer's function has ended, and with it the flush of the inner item, so the
		// counter can be checked straight after construction. Destroying both items is left to the
		// caller.
		ks_work_flush(outer);
	}
};

// One work item may wait for another from its function, but the kernel's lock validator
// reports it as recursive locking when both share a lock class (a name here).
TEST(SimWork, AnItemFlushesAnItemOfAnotherName)
{
	ksim::reset();
	NestedFlush n("inner", "outer");
	EXPECT_EQ(n.c.runs, 1);
	ks_work_destroy(n.outer);
	ks_work_destroy(n.f.other);
	EXPECT_EQ(ksim::shutdown(), "");
}

TEST(SimDeath, FlushingAnItemOfTheRunningItemsNameAborts)
{
	EXPECT_DEATH(
	    {
		    ksim::reset();
		    NestedFlush n("same", "same");
	    },
	    "possible recursive locking");
}

TEST(SimDeath, DeadlockAborts)
{
	// The holder thread ends without unlocking, so once it is joined nothing is left that could
	// release the mutex, and the last lock would wait forever.
	EXPECT_DEATH(
	    {
		    ksim::reset();
		    ks_mutex *m = ks_mutex_create("m");
		    int t = ksim::spawn("holder", [m] { ks_mutex_lock(m); });
		    ksim::join(t);
		    ks_mutex_lock(m);
	    },
	    "deadlock");
}

} // namespace
