// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Motion control and calibration on the simulation, through the logic's own calls and state:
// the allowed range, speed limits, the wait's sleeps, stops racing the runner, the posted
// command, concurrent callers, calibration cases. What a caller sees through a file is the
// contract suite's (tests/panstep-contract/motion_contract.cpp), run here too.
#include "harness.h"

namespace
{

using panstep_test::Frame;
using panstep_test::kXLines;

// Nanoseconds per millisecond, because the simulated clock counts in nanoseconds.
constexpr uint64_t kMs = 1000000;

class Motion : public panstep_test::Driver
{
protected:
	// Loads the pan axis alone, so the records hold nothing from a second motor. The pointer in d_
	// is valid until unload(); a test that loads again per case has to fetch it anew through this
	// method.
	void load_x(struct motor_params p = panstep_test::standard_params(0))
	{
		struct motor_params off {
		};
		panstep_test::set_params(p, off);
		ASSERT_EQ(load(), 0);
		d_ = dev(0);
		ASSERT_NE(d_, nullptr);
	}
	// Moves to pos and clears the records.
	void go(int pos)
	{
		// The physical flag lets a test start outside the user range too, for example at -113.
		ASSERT_EQ(motor_move_to(d_, static_cast<ks_s16>(pos), 0,
					MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY),
			  0);
		settle(0);
		ASSERT_EQ(d_->steps, pos);
		// Taken after the axis has settled and before the records are cleared. The coil writes
		// show only phases, so decoding them into signed steps needs the phase the axis stood at
		// when recording began.
		start_index_ = d_->rotate_index;
		ksim::clear_gpio_writes();
		ksim::clear_log();
		ksim::clear_sleeps();
	}
	// Moves of the trace since the last clear, from the phase walk.
	std::vector<int> runs() { return panstep_test::runs(kXLines, start_index_); }
	// Sums the signed runs, so a way back cancels the way out: {4151, -4038} gives 113.
	int net_steps()
	{
		int n = 0;
		for (int r : runs())
			n += r;
		return n;
	}
	int start_index_ = 0;
	motor_dev *d_ = nullptr;
};

TEST_F(Motion, AllowedRange)
{
	struct Case {
		unsigned flags;
		int limit_min, limit_max;
		int lo, hi;
	};
	// Without the physical flag the result is the overlap of the configured limits with
	// 0..max_steps, so -50..5000 shrinks to 0..3868. With the flag the configured limits do not
	// count at all and the physical range applies.
	const Case cases[] = {
	    {0, 0, 3868, 0, 3868},
	    {MOTOR_FLAG_PHY, 0, 3868, -113, 3925},
	    {0, 100, 3000, 100, 3000},
	    {0, -50, 5000, 0, 3868},
	    {MOTOR_FLAG_PHY, 100, 3000, -113, 3925},
	    {0, 4000, 4100, 4000, 3868}, // an empty range refuses every position
	};
	load_x();
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "flags " << c.flags << " limits " << c.limit_min
						<< ".." << c.limit_max);
		d_->config->limit_min = static_cast<ks_s16>(c.limit_min);
		d_->config->limit_max = static_cast<ks_s16>(c.limit_max);
		ks_s16 lo, hi;
		motor_allowed_range(d_, c.flags, &lo, &hi);
		EXPECT_EQ(lo, c.lo);
		EXPECT_EQ(hi, c.hi);
		ksim::clear_log();
		// Both ends are inclusive: one step outside is refused, while the ends themselves are
		// reached further down. For the empty range the two probes are 3999 and 3869, and both are
		// refused.
		EXPECT_EQ(motor_move_to(d_, static_cast<ks_s16>(c.lo - 1), 0, c.flags), -KS_EINVAL);
		EXPECT_EQ(motor_move_to(d_, static_cast<ks_s16>(c.hi + 1), 0, c.flags), -KS_EINVAL);
		EXPECT_EQ(panstep_test::log_count(
			      3, "abs mv steps_pos:" + std::to_string(c.lo - 1) + " invalid\n"),
			  1);
		EXPECT_EQ(panstep_test::log_count(
			      3, "abs mv steps_pos:" + std::to_string(c.hi + 1) + " invalid\n"),
			  1);
		// A refused request must leave no trace, neither a movement mark nor a posted command.
		EXPECT_EQ(d_->is_rotating, 0);
		EXPECT_EQ(d_->cmd_pending, 0);
		if (c.lo <= c.hi) {
			EXPECT_EQ(motor_move_to(d_, static_cast<ks_s16>(c.hi), 0,
						c.flags | MOTOR_FLAG_WAIT),
				  0);
			EXPECT_EQ(d_->steps, c.hi);
			EXPECT_EQ(motor_move_to(d_, static_cast<ks_s16>(c.lo), 0,
						c.flags | MOTOR_FLAG_WAIT),
				  0);
			EXPECT_EQ(d_->steps, c.lo);
		}
	}
}

TEST_F(Motion, SpeedIsLimitedByMaxSpeed)
{
	struct Case {
		unsigned max_speed, speed;
		int taken_speed, freq;
	};
	// The requested speed is cut to max_speed, and the result 0 stands for the model's maximum, so
	// a max_speed of 0 turns the request of 300 into 1000 Hz.
	const Case cases[] = {{900, 2000, 900, 1000},
			      {900, 300, 300, 341},
			      {800, 0, 0, 1000},
			      {0, 300, 0, 1000},
			      {65535, 800, 800, 910}};
	for (const Case &c : cases) {
		struct motor_params p = panstep_test::standard_params(0);
		p.max_speed = static_cast<unsigned short>(c.max_speed);
		load_x(p);
		// 65535 reads as -1 in the signed speed field right after load. The limit itself must
		// still count as 65535, or the request of 800 would be cut.
		EXPECT_EQ(d_->speed, static_cast<ks_s16>(c.max_speed));
		EXPECT_EQ(motor_move_by(d_, 300, static_cast<ks_u16>(c.speed), MOTOR_FLAG_WAIT), 0);
		EXPECT_EQ(d_->speed, c.taken_speed);
		EXPECT_EQ(d_->step_freq, c.freq);
		unload();
	}
}

TEST_F(Motion, WaitSleepLengths)
{
	struct Case {
		int rotate_steps, step_freq;
		unsigned ms;
	};
	// The sleep is the time left, |steps| * 1000 / frequency, held within 1 to 500 ms: 249 steps
	// at 500 Hz give 498, and 300 steps would give 600 and are cut to 500. A frequency of 0 must
	// not be divided by; it counts as one millisecond per step.
	const Case cases[] = {{300, 500, 500}, {-300, 500, 500}, {2, 500, 4},	{0, 500, 1},
			      {250, 500, 500}, {249, 500, 498},	 {300, 0, 300}, {-900, 0, 500},
			      {0, 0, 1},       {1, 1000, 1}};
	load_x();
	for (const Case &c : cases) {
		d_->rotate_steps = static_cast<ks_s16>(c.rotate_steps);
		d_->step_freq = static_cast<ks_s16>(c.step_freq);
		EXPECT_EQ(motor_wait_sleep_ms(d_), c.ms)
		    << c.rotate_steps << " steps at " << c.step_freq;
	}
	d_->rotate_steps = 0;
	d_->step_freq = 0;
}

TEST_F(Motion, WaitReturnsWhenTheMovementEnds)
{
	load_x();
	ksim::clear_sleeps();
	uint64_t t0 = ksim::now_ns();
	// right after load: no step to go and no frequency yet, so 1 ms polls; the movement's
	// end (its first tick, at once) wakes the wait before the first poll is over
	ASSERT_EQ(motor_move_to(d_, 0, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(ksim::now_ns() - t0, 0u);
	ASSERT_FALSE(ksim::sleeps().empty());
	EXPECT_EQ(ksim::sleeps()[0].thread, "main");
	EXPECT_EQ(ksim::sleeps()[0].ms, 1u);
	EXPECT_TRUE(panstep_test::steps(kXLines).empty());

	// a long movement: every poll is bounded to 1..500 ms and the call
	// returns within one poll of the finishing tick
	ksim::clear_sleeps();
	ksim::clear_gpio_writes();
	ASSERT_EQ(motor_move_to(d_, 3000, 300, MOTOR_FLAG_WAIT), 0);
	uint64_t end = panstep_test::frames(kXLines).back().t_ns;
	unsigned last = 0;
	for (const auto &s : ksim::sleeps())
		if (s.thread == "main") {
			EXPECT_GE(s.ms, 1u);
			EXPECT_LE(s.ms, 500u);
			last = s.ms;
		}
	EXPECT_GE(ksim::now_ns(), end);
	EXPECT_LE(ksim::now_ns() - end, uint64_t(last) * kMs);
	EXPECT_EQ(d_->steps, 3000);
}

// The runner sleeps until the step timer's end wakes it, and the calibration until the
// runner's end: neither polls (a kernel worker asleep uninterruptibly for a whole movement
// is a hung task), whatever the movement's length.
TEST_F(Motion, RunnerAndCalibrationSleepUntilWokenWithoutPolling)
{
	load_x();
	ksim::clear_sleeps();
	ASSERT_EQ(motor_move_to(d_, 3868, 100, MOTOR_FLAG_WAIT), 0);
	ASSERT_EQ(motor_calibrate(d_, 1, 0, MOTOR_FLAG_WAIT), 0);
	settle(0);
	EXPECT_EQ(d_->steps, -113);
	EXPECT_GT(ksim::now_ns(), 20000 * kMs);
	for (const auto &s : ksim::sleeps())
		EXPECT_EQ(s.thread, "main") << s.ms << " ms at " << s.t_ns;
}

TEST_F(Motion, StopDeceleratesAndWaits)
{
	load_x();
	ASSERT_EQ(motor_move_to(d_, 3000, 0, 0), 0);
	motor_hw *hw = d_->config->hw;
	// Stops the simulation in the middle of the acceleration, 60 entries up the ramp. The way down
	// takes the same 60 entries, which is where the 60 extra steps after the stop come from.
	ASSERT_TRUE(ksim::run_until([&] { return hw->curr_idx == 60; }, 10000 * kMs));
	int at = d_->steps;
	EXPECT_EQ(motor_stop(d_), 0);
	// the stop returns after the deceleration: 60 more steps, lines idle
	EXPECT_EQ(d_->is_rotating, 0);
	EXPECT_EQ(d_->steps, at + 60);
	EXPECT_EQ(hw->stop_req, 0);
	EXPECT_EQ(hw->curr_idx, 0);
	EXPECT_TRUE(panstep_test::frames(kXLines).back().idle);
	settle(0);
	EXPECT_EQ(d_->steps, at + 60);
}

// A stop that comes after the request but before the runner has started the
// step timer must not let the requested movement run afterwards.
TEST_F(Motion, StopBeforeTheRunnerStartsCancelsTheMovement)
{
	load_x();
	go(200);
	struct Case {
		const char *what;
		int (*request)(motor_dev *);
	};
	const Case cases[] = {
	    {"absolute", [](motor_dev *d) { return motor_move_to(d, 3000, 0, 0); }},
	    {"relative", [](motor_dev *d) { return motor_move_by(d, -150, 300, 0); }},
	    {"to an end", [](motor_dev *d) { return motor_run_to_end(d, 1, 0, 0); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ksim::clear_gpio_writes();
		// the runner is queued but has not run: nothing blocks the caller
		ASSERT_EQ(c.request(d_), 0);
		// Proves that the stop really meets the gap: the command is posted, but the step timer
		// does not run yet.
		ASSERT_EQ(d_->config->hw->running, 0);
		ASSERT_EQ(d_->cmd_pending, 1);
		EXPECT_EQ(motor_stop(d_), 0);
		EXPECT_EQ(d_->is_rotating, 0);
		settle(0);
		EXPECT_EQ(d_->steps, 200);
		EXPECT_EQ(d_->is_rotating, 0);
		EXPECT_TRUE(panstep_test::steps(kXLines).empty());
		for (unsigned l : kXLines)
			EXPECT_FALSE(ksim::gpio_requested(l));
	}
	// a request after the stop runs as usual
	ksim::clear_gpio_writes();
	// The axis has not moved, but the records were cleared again, so the decoding needs its
	// starting phase anew.
	start_index_ = d_->rotate_index;
	ASSERT_EQ(motor_move_to(d_, 260, 0, MOTOR_FLAG_WAIT), 0);
	settle(0);
	EXPECT_EQ(d_->steps, 260);
	EXPECT_EQ(net_steps(), 60);
}

// The tick that finishes a movement may clear is_rotating between the
// request's marking of the axis and its posting of the command (an interrupt
// on the device). Here the mark is cleared by hand before posting: the
// posted command must still count as a movement asked for, for a waiter and
// for a stop alike.
TEST_F(Motion, PostedCommandCountsAsMovementAfterTheFinishingTick)
{
	for (bool stop : {false, true}) {
		SCOPED_TRACE(stop ? "stop" : "wait");
		load_x();
		go(200);
		// An absolute command to position 500, built by hand so that the test can step in between
		// the marking and the posting that motor_move_to does in one go.
		motor_cmd cmd{MOTOR_CMD_ABS, 0, 1000, 500};
		d_->is_rotating = 0;
		d_->post_cmd(d_, &cmd);
		// Posting alone starts nothing; the runner has to be queued as well.
		ks_work_queue(d_->rotate_work);
		EXPECT_EQ(d_->is_rotating, 1);
		if (stop)
			EXPECT_EQ(motor_stop(d_), 0);
		else
			wait_rotate_done(d_);
		EXPECT_EQ(d_->steps, stop ? 200 : 500);
		settle(0);
		EXPECT_EQ(d_->steps, stop ? 200 : 500);
		EXPECT_EQ(net_steps(), stop ? 0 : 300);
		unload();
	}
}

TEST_F(Motion, StopChangesNothingWhenIdleOrCalibrating)
{
	load_x();
	go(200);
	// A plain copy taken as a snapshot, used for comparison only.
	motor_dev before = *d_;
	uint64_t t0 = ksim::now_ns();
	EXPECT_EQ(motor_stop(d_), 0);
	// An unchanged clock proves that the stop returned without a single sleep.
	EXPECT_EQ(ksim::now_ns(), t0);
	EXPECT_EQ(d_->steps, before.steps);
	EXPECT_EQ(d_->is_rotating, 0);
	EXPECT_EQ(d_->config->hw->stop_req, 0);
	EXPECT_TRUE(ksim::gpio_writes().empty());

	ASSERT_EQ(motor_calibrate(d_, 1, 1, 0), 0);
	ksim::sleep_ms(500);
	EXPECT_EQ(d_->is_calibrating, 1);
	t0 = ksim::now_ns();
	EXPECT_EQ(motor_stop(d_), 0);
	EXPECT_EQ(ksim::now_ns(), t0);
	EXPECT_EQ(d_->config->hw->stop_req, 0);
	wait_calibrate_done(d_);
	settle(0);
	EXPECT_EQ(d_->steps, 3925);
	// One unbroken run shows that the stop neither shortened nor split the calibration.
	EXPECT_EQ(runs(), (std::vector<int>{4151}));
}

TEST_F(Motion, ConcurrentMoversAndStoppers)
{
	load_x();
	ksim::clear_gpio_writes();
	// The targets mix long ways, reversals and a single step back from 1500 to 1499. A stop may
	// cut any of them short, and the waiting call must still return 0, so the test makes no claim
	// about the final target.
	int a = ksim::spawn("mover", [this] {
		const int targets[] = {3000, 200, 1500, 1499, 3868, 0, 700};
		for (int t : targets)
			EXPECT_EQ(motor_move_to(d_, static_cast<ks_s16>(t), 0, MOTOR_FLAG_WAIT), 0);
	});
	int b = ksim::spawn("stopper", [this] {
		for (int i = 0; i < 12; i++) {
			// The pauses grow from 97 to 240 ms, so the stops fall on different phases of the
			// movements.
			ks_msleep(97 + 13 * i);
			EXPECT_EQ(motor_stop(d_), 0);
		}
	});
	int c = ksim::spawn("reader", [this] {
		for (int i = 0; i < 50; i++) {
			motor_status st;
			EXPECT_EQ(d_->get_status(d_, &st), 0);
			EXPECT_TRUE(st.direction == 1 || st.direction == -1);
			ks_msleep(37);
		}
	});
	ksim::join(a);
	ksim::join(b);
	ksim::join(c);
	settle(0);
	// the position always matches what the coils were given
	int net = 0;
	// Decoding starts at phase 0, because the records were cleared right after load, before any
	// step.
	for (int r : panstep_test::runs(kXLines, 0))
		net += r;
	EXPECT_EQ(d_->steps, net);
	EXPECT_EQ(d_->is_rotating, 0);
	EXPECT_TRUE(panstep_test::frames(kXLines).back().idle);
	for (unsigned l : kXLines)
		EXPECT_FALSE(ksim::gpio_requested(l));
}

struct CalCase {
	int fwd, dir, stay;
	std::vector<int> runs;
	int end;
};

TEST_F(Motion, Calibration)
{
	// The first run takes 4151 steps, 113 more than the physical range of 4038, so it reaches the
	// end from any starting position. With stay 0 a second run of 4038 crosses to the other end. A
	// direction of 2 counts as 1. Reverse mounting flips the runs, and direction 1 then ends at
	// the low side, -56.
	const CalCase cases[] = {
	    {1, 1, 1, {4151}, 3925},	     {1, 1, 0, {4151, -4038}, -113},
	    {1, 2, 0, {4151}, 3925},	     {1, -1, 0, {-4151, 4038}, 3925},
	    {1, -1, 1, {-4151}, -113},	     {-1, 1, 1, {-4151}, -56},
	    {-1, 1, 0, {-4151, 4038}, 3982}, {-1, -1, 0, {4151, -4038}, -56},
	};
	for (const CalCase &c : cases) {
		SCOPED_TRACE(testing::Message()
			     << "fwd " << c.fwd << " dir " << c.dir << " stay " << c.stay);
		struct motor_params p = panstep_test::standard_params(0);
		p.forward_direction = c.fwd;
		load_x(p);
		ksim::clear_gpio_writes();
		uint64_t t0 = ksim::now_ns();
		ASSERT_EQ(motor_calibrate(d_, static_cast<ks_s8>(c.dir), c.stay, MOTOR_FLAG_WAIT),
			  0);
		EXPECT_EQ(d_->is_calibrating, 0);
		settle(0);
		EXPECT_EQ(d_->steps, c.end);
		EXPECT_EQ(panstep_test::runs(kXLines, 0), c.runs);
		// The longest case makes 4151 + 4038 = 8189 steps, so 20 seconds demand an average of at
		// least 410 steps per second.
		EXPECT_LT(ksim::now_ns() - t0, 20000 * kMs);
		unload();
	}
}

TEST_F(Motion, CalibrationRefusals)
{
	load_x();
	// Direction 0 names no end to run to. The refusal must come before any mark is set, or the
	// wait flag would leave the caller waiting for a run that never starts.
	EXPECT_EQ(motor_calibrate(d_, 0, 0, MOTOR_FLAG_WAIT), -KS_EINVAL);
	EXPECT_EQ(d_->is_calibrating, 0);
	EXPECT_EQ(d_->is_rotating, 0);
	ASSERT_EQ(motor_calibrate(d_, 1, 0, 0), 0);
	EXPECT_EQ(start_calibration(d_, 1, 0), -KS_EBUSY);
	// The refused second request must not disturb the target of the calibration in progress, which
	// the axis then reaches.
	EXPECT_EQ(d_->calib_target, -113);
	wait_calibrate_done(d_);
	EXPECT_EQ(d_->steps, -113);
}

TEST_F(Motion, CalibrateWithoutTheFlagSaysSoAndRuns)
{
	load_x();
	// Sets direction and target by hand and leaves is_calibrating at 0, the state the message
	// complains about. The direct call runs in this thread, so the position is final as soon as it
	// returns.
	d_->calib_dir = 1;
	d_->calib_target = 3925;
	ksim::clear_log();
	d_->calibrate(d_);
	EXPECT_EQ(panstep_test::log_count(-1, "x-motor is not in calibrating!\n"), 1)
	    << panstep_test::log_text();
	EXPECT_EQ(d_->steps, 3925);
}

} // namespace
