// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Movement events on the simulation: one event per accepted command, the
// per-file queues, read() and poll().
#include "harness.h"

#include <list>

namespace
{

using panstep_test::File;
using panstep_test::kXLines;

constexpr uint64_t kMs = 1000000;
constexpr uint32_t kX = KS_MKDEV(151, 0);
constexpr size_t kRec = sizeof(motor_event);

class Events : public panstep_test::OpenPanAxis
{
protected:
	void TearDown() override
	{
		for (File &f : more_)
			panstep_test::close_dev(f);
		OpenPanAxis::TearDown();
	}
	// One more open file of the axis, closed at the end of the test.
	File &open_more()
	{
		File &f = more_.emplace_back();
		EXPECT_EQ(panstep_test::open_dev(kX, false, &f), 0);
		return f;
	}
	// Every record queued for f now, without blocking.
	std::vector<motor_event> drain(File &f)
	{
		std::vector<motor_event> out;
		motor_event buf[4];
		f.nonblock = true;
		long n;
		while ((n = panstep_sim::read_dev(f, buf, sizeof(buf))) > 0)
			out.insert(out.end(), buf, buf + n / kRec);
		EXPECT_EQ(n, -KS_EAGAIN);
		f.nonblock = false;
		return out;
	}
	std::vector<motor_event> drain() { return drain(f_); }

	std::list<File> more_;
};

// Every accepted movement ends with exactly one event, also one that makes no step.
TEST_F(Events, OneArrivalPerAcceptedMovement)
{
	struct Case {
		const char *what;
		int type, value;
		unsigned flags;
		int end;
	} const cases[] = {
	    {"move-to", MOTOR_ACTION_ABS_MOVE, 500, 0, 500},
	    {"move-to the position itself", MOTOR_ACTION_ABS_MOVE, 500, 0, 500},
	    {"move-by", MOTOR_ACTION_REL_MOVE, -200, 0, 300},
	    {"rotate to the low end", MOTOR_ACTION_ROTATE, -1, 0, 0},
	    {"move-by clamped to nothing", MOTOR_ACTION_REL_MOVE, -50, 0, 0},
	    {"move-to with WAIT", MOTOR_ACTION_ABS_MOVE, 40, MOTOR_FLAG_WAIT, 40},
	    {"rotate to the high end", MOTOR_ACTION_ROTATE, 1, MOTOR_FLAG_WAIT, 3868},
	};
	ks_u32 seq = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(f_.action(c.type, c.value, 0, c.flags), 0);
		settle(0);
		ksim::sleep_ms(5); // the runner's last poll
		auto ev = drain();
		ASSERT_EQ(ev.size(), 1u);
		EXPECT_EQ(ev[0].type, MOTOR_EVENT_ARRIVED);
		EXPECT_EQ(ev[0].steps, c.end);
		EXPECT_EQ(ev[0].seq, ++seq);
		EXPECT_LE(ev[0].time_ns, ksim::now_ns());
		// made when the runner saw the end: within its 1 ms poll of the idle write
		EXPECT_LE(ev[0].time_ns - ksim::gpio_writes().back().t_ns, 1 * kMs);
	}
}

TEST_F(Events, RetargetedMovementEndsOnce)
{
	ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 3000), 0);
	ASSERT_TRUE(ksim::run_until([&] { return d_->steps >= 400; }, 10000 * kMs));
	ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 1000), 0);
	ASSERT_TRUE(ksim::run_until([&] { return d_->steps >= 700; }, 10000 * kMs));
	ASSERT_EQ(f_.action(MOTOR_ACTION_REL_MOVE, -300, 0, MOTOR_FLAG_WAIT), 0);
	settle(0);
	ksim::sleep_ms(5);
	auto ev = drain();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].type, MOTOR_EVENT_ARRIVED);
	EXPECT_EQ(ev[0].steps, d_->steps);
}

TEST_F(Events, RefusalsAndIdleStopsMakeNone)
{
	EXPECT_EQ(f_.action(MOTOR_ACTION_STOP, 0), 0);
	EXPECT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 5000), -KS_EINVAL);
	EXPECT_EQ(f_.action(99, 0), -KS_EINVAL);
	EXPECT_EQ(f_.action(MOTOR_ACTION_CALIBRATE, 0), -KS_EINVAL);
	ASSERT_EQ(f_.action(MOTOR_ACTION_CALIBRATE_STAY, 1), 0);
	EXPECT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 100), -KS_EBUSY);
	EXPECT_EQ(f_.action(MOTOR_ACTION_STOP, 0), -KS_EBUSY);
	EXPECT_TRUE(drain().empty());
	ASSERT_EQ(wait_calibrate_done(d_), 0);
	auto ev = drain();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].type, MOTOR_EVENT_CALIBRATED);
}

TEST_F(Events, StopEndsTheMovementWithStopped)
{
	ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 3000), 0);
	ASSERT_TRUE(ksim::run_until([&] { return d_->steps >= 800; }, 10000 * kMs));
	ASSERT_EQ(f_.action(MOTOR_ACTION_STOP, 0), 0);
	auto ev = drain();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].type, MOTOR_EVENT_STOPPED);
	EXPECT_EQ(ev[0].steps, d_->steps);
	EXPECT_LT(d_->steps, 3000);
	// a stop before the runner has started the command: the withdrawn command ends too
	ksim::set_irq_latency_ns(0);
	d_->cmd_pending = 0;
	ASSERT_EQ(motor_move_to(d_, 100, 0, 0), 0);
	ASSERT_EQ(f_.action(MOTOR_ACTION_STOP, 0), 0);
	settle(0);
	ksim::sleep_ms(5);
	ev = drain();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].type, MOTOR_EVENT_STOPPED);
}

// One CALIBRATED at the very end, none for the calibration's own runs.
TEST_F(Events, CalibrationEndsWithOneEvent)
{
	struct Case {
		int type;
		int end;
	} const cases[] = {{MOTOR_ACTION_CALIBRATE_STAY, 3925}, {MOTOR_ACTION_CALIBRATE, -113}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		ASSERT_EQ(f_.action(c.type, 1), 0);
		size_t during = 0;
		uint64_t ended = 0;
		ASSERT_TRUE(ksim::run_until(
		    [&] {
			    if (d_->is_calibrating)
				    during += drain().size();
			    else if (!ended)
				    ended = ksim::now_ns();
			    return ended != 0;
		    },
		    60000 * kMs));
		EXPECT_EQ(during, 0u);
		ksim::sleep_ms(5);
		auto ev = drain();
		ASSERT_EQ(ev.size(), 1u);
		EXPECT_EQ(ev[0].type, MOTOR_EVENT_CALIBRATED);
		EXPECT_EQ(ev[0].steps, c.end);
		EXPECT_GE(ev[0].time_ns, ended);
	}
}

TEST_F(Events, EveryOpenFileSeesEveryEventMadeAfterItsOpen)
{
	ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 100, 0, MOTOR_FLAG_WAIT), 0);
	settle(0);
	ksim::sleep_ms(5);
	File &second = open_more();
	ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 200, 0, MOTOR_FLAG_WAIT), 0);
	ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 300, 0, MOTOR_FLAG_WAIT), 0);
	settle(0);
	ksim::sleep_ms(5);
	auto a = drain(f_);
	auto b = drain(second);
	ASSERT_EQ(a.size(), 3u);
	ASSERT_EQ(b.size(), 2u);
	for (size_t i = 0; i < 2; i++) {
		EXPECT_EQ(b[i].seq, a[i + 1].seq);
		EXPECT_EQ(b[i].steps, a[i + 1].steps);
		EXPECT_EQ(b[i].time_ns, a[i + 1].time_ns);
	}
	EXPECT_EQ(b[1].steps, 300);
}

TEST_F(Events, FullQueueDropsTheOldestAndTheSeqShowsTheGap)
{
	for (int i = 1; i <= 20; i++) {
		ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, i, 0, MOTOR_FLAG_WAIT), 0);
		ksim::sleep_ms(3);
	}
	auto ev = drain();
	ASSERT_EQ(ev.size(), 16u);
	for (size_t i = 0; i < ev.size(); i++) {
		EXPECT_EQ(ev[i].seq, 5 + i);
		EXPECT_EQ(ev[i].steps, static_cast<int>(5 + i));
	}
}

TEST_F(Events, OpenWithoutMemoryForTheQueueIsRefused)
{
	ksim::fail_nth(ksim::Op::alloc, 1);
	File f;
	EXPECT_EQ(panstep_test::open_dev(kX, false, &f), -KS_ENOMEM);
	EXPECT_EQ(f.mf, nullptr);
	// the refused open is not on the list: the next event reaches the others only
	ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 10, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(drain().size(), 1u);
}

TEST_F(Events, ReadSizesAndFaults)
{
	for (int i = 1; i <= 3; i++) {
		ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 10 * i, 0, MOTOR_FLAG_WAIT), 0);
		ksim::sleep_ms(3);
	}
	motor_event buf[4];
	f_.nonblock = true;
	EXPECT_EQ(panstep_sim::read_dev(f_, buf, kRec - 1), -KS_EINVAL);
	EXPECT_EQ(panstep_sim::read_dev(f_, buf, 0), -KS_EINVAL);
	// a bad buffer: EFAULT, and nothing is lost
	EXPECT_EQ(panstep_sim::read_dev(f_, nullptr, 2 * kRec), -KS_EFAULT);
	// whole records only: 40 bytes take two
	EXPECT_EQ(panstep_sim::read_dev(f_, buf, 2 * kRec + 8), long(2 * kRec));
	EXPECT_EQ(buf[0].seq, 1u);
	EXPECT_EQ(buf[1].seq, 2u);
	EXPECT_EQ(panstep_sim::read_dev(f_, buf, sizeof(buf)), long(kRec));
	EXPECT_EQ(buf[0].seq, 3u);
	EXPECT_EQ(panstep_sim::read_dev(f_, buf, sizeof(buf)), -KS_EAGAIN);
}

TEST_F(Events, BlockingReadAndPollWakeWhenTheEventIsMade)
{
	// nothing queued: poll times out, a blocking read sleeps until the event
	EXPECT_EQ(panstep_sim::poll_dev(f_, 50), 0);
	ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 600), 0);
	motor_event e{};
	long n = panstep_sim::read_dev(f_, &e, kRec);
	ASSERT_EQ(n, long(kRec));
	EXPECT_EQ(e.type, MOTOR_EVENT_ARRIVED);
	EXPECT_EQ(e.steps, 600);
	EXPECT_EQ(ksim::now_ns(), e.time_ns);

	ASSERT_EQ(f_.action(MOTOR_ACTION_ABS_MOVE, 100), 0);
	EXPECT_EQ(panstep_sim::poll_dev(f_, -1), int(KS_POLLIN | KS_POLLRDNORM));
	EXPECT_EQ(d_->steps, 100);
	EXPECT_EQ(panstep_sim::poll_dev(f_, 0), int(KS_POLLIN | KS_POLLRDNORM));
	ASSERT_EQ(drain().size(), 1u);
	EXPECT_EQ(panstep_sim::poll_dev(f_, 0), 0);
}

TEST_F(Events, SignalEndsABlockingRead)
{
	long r = 1;
	int reader = ksim::spawn("reader", [&] {
		motor_event e;
		r = panstep_sim::read_dev(f_, &e, kRec);
	});
	ksim::sleep_ms(100);
	EXPECT_EQ(r, 1);
	uint64_t sent = ksim::now_ns();
	ksim::signal(reader);
	ksim::join(reader);
	// the kernel turns it into EINTR, or a restart under SA_RESTART
	EXPECT_EQ(r, -KS_ERESTARTSYS);
	EXPECT_EQ(ksim::now_ns(), sent);
}

} // namespace
