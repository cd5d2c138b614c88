// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Waits that a signal ends: the WAIT flag's wait and the stop's, on the
// simulation. The call returns -EINTR at once; the movement goes on.
#include "harness.h"

namespace
{

using panstep_test::File;
using panstep_test::kXLines;

constexpr uint64_t kMs = 1000000;
constexpr uint32_t kX = KS_MKDEV(151, 0);

class WaitSignal : public panstep_test::OpenPanAxis
{
protected:
	void SetUp() override
	{
		OpenPanAxis::SetUp();
		ASSERT_EQ(panstep_test::open_dev(kX, false, &caller_), 0);
		f_.nonblock = true;
	}
	void TearDown() override
	{
		panstep_test::close_dev(caller_);
		OpenPanAxis::TearDown();
	}
	// Runs the action on a thread of its own, signals it after delay_ms; the
	// action's result and the virtual time from the signal to its return.
	std::pair<long, uint64_t> interrupted(int type, int value, unsigned flags,
					      unsigned delay_ms)
	{
		long r = 1;
		uint64_t returned = 0;
		// the caller's file stays open: a close drives the lines idle
		int t = ksim::spawn("caller", [&] {
			r = caller_.action(type, value, 0, flags);
			returned = ksim::now_ns();
		});
		ksim::sleep_ms(delay_ms);
		EXPECT_EQ(r, 1) << "returned before the signal";
		uint64_t sent = ksim::now_ns();
		ksim::signal(t);
		ksim::join(t);
		return {r, returned - sent};
	}
	std::vector<motor_event> events()
	{
		std::vector<motor_event> out;
		motor_event e;
		while (panstep_sim::read_dev(f_, &e, sizeof(e)) == long(sizeof(e)))
			out.push_back(e);
		return out;
	}

	panstep_test::AxisFile caller_;
};

TEST_F(WaitSignal, WaitedMovementAndCalibrationGoOnAndEndWithTheirEvent)
{
	struct Case {
		const char *what;
		int type, value;
		std::vector<int> runs;
		int end;
		int event;
	} const cases[] = {
	    {"move-to", MOTOR_ACTION_ABS_MOVE, 3000, {3000}, 3000, MOTOR_EVENT_ARRIVED},
	    {"calibration", MOTOR_ACTION_CALIBRATE_STAY, 1, {4151}, 3925, MOTOR_EVENT_CALIBRATED},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(motor_move_to(d_, 0, 0, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY), 0);
		ksim::sleep_ms(5);
		events();
		ksim::clear_gpio_writes();
		int start = d_->rotate_index;
		auto [r, latency] = interrupted(c.type, c.value, MOTOR_FLAG_WAIT, 300);
		EXPECT_EQ(r, -KS_EINTR);
		EXPECT_EQ(latency, 0u);
		EXPECT_TRUE(d_->is_rotating);
		settle(0);
		ASSERT_TRUE(ksim::run_until([&] { return !d_->is_calibrating; }, 60000 * kMs));
		ksim::sleep_ms(5);
		EXPECT_EQ(d_->steps, c.end);
		// one movement: the call was not issued again
		EXPECT_EQ(panstep_test::runs(kXLines, start), c.runs);
		auto ev = events();
		ASSERT_EQ(ev.size(), 1u);
		EXPECT_EQ(ev[0].type, c.event);
	}
}

// The stop waits for the runner's timer_lock for the whole deceleration: a
// signal ends that wait too, the deceleration goes on and the next movement
// is not stopped by the request left behind.
TEST_F(WaitSignal, StopWaitEndsOnASignalAndTheDecelerationGoesOn)
{
	ASSERT_EQ(motor_move_to(d_, 3000, 0, 0), 0);
	ASSERT_TRUE(ksim::run_until([&] { return d_->config->hw->curr_idx >= 80; }, 10000 * kMs));
	int at = d_->steps;
	auto [r, latency] = interrupted(MOTOR_ACTION_STOP, 0, 0, 5);
	EXPECT_EQ(r, -KS_EINTR);
	EXPECT_EQ(latency, 0u);
	settle(0);
	ksim::sleep_ms(5);
	EXPECT_GT(d_->steps, at);
	EXPECT_LT(d_->steps, at + 100);
	auto ev = events();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].type, MOTOR_EVENT_STOPPED);

	ASSERT_EQ(motor_move_to(d_, 100, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(d_->steps, 100);
	ev = events();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].type, MOTOR_EVENT_ARRIVED);
}

// The state a race leaves: the movement made its last step between the
// stop's check and its request, and the signal ended the stop's wait for
// timer_lock after the runner had ended the run, so no tick took it. The request
// left behind, with the axis at rest, does not stop the next movement, nor a
// command posted while an abandoned stop's movement still decelerates.
TEST_F(WaitSignal, RequestLeftByAnAbandonedStopDoesNotStopTheNextMovement)
{
	motor_hw *hw = d_->config->hw;
	ASSERT_EQ(motor_move_to(d_, 200, 0, MOTOR_FLAG_WAIT), 0);
	events();
	hw->stop_req = 1; // what the race leaves
	hw->stop_abandoned = 1;
	ksim::clear_gpio_writes();
	int start = d_->rotate_index;
	ASSERT_EQ(motor_move_to(d_, 900, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(d_->steps, 900);
	EXPECT_EQ(panstep_test::runs(kXLines, start), std::vector<int>{700});
	auto ev = events();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].type, MOTOR_EVENT_ARRIVED);
	EXPECT_EQ(hw->stop_req, 0);
	EXPECT_EQ(hw->stop_abandoned, 0);

	// a stop abandoned mid-movement, then a new target before the next tick:
	// the last command wins
	ASSERT_EQ(motor_move_to(d_, 3000, 0, 0), 0);
	ASSERT_TRUE(ksim::run_until([&] { return hw->curr_idx >= 80; }, 10000 * kMs));
	hw->stop_req = 1;
	hw->stop_abandoned = 1;
	ASSERT_EQ(motor_move_to(d_, 1500, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(d_->steps, 1500);
	ev = events();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].type, MOTOR_EVENT_ARRIVED);
}

} // namespace
