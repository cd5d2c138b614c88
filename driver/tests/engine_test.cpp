// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The stepping engine on the simulation: half-step sequence, ramp, stop,
// command intake, GPIO handling. Everything is read from the GPIO trace and
// the log, on virtual time.
#include "harness.h"

extern "C" {
#include "core/motor_ramp.h"
}

namespace
{

using panstep_test::Frame;
using panstep_test::kXLines;

// Frequency of ramp index i for a response frequency of 1000 Hz.
int f(int i)
{
	// The multiplication comes before the division, so a percent entry stays exact: entry 10 gives
	// 1000 * 10 / 100 = 100 Hz, the start of the ramp.
	return 1000 * scurve_table[i] / 100;
}

class Engine : public panstep_test::Driver
{
protected:
	// A failed ASSERT here ends only this helper, not the calling test.
	void load_x(const struct motor_params &x)
	{
		struct motor_params off {
		};
		panstep_test::set_params(x, off);
		ASSERT_EQ(load(), 0);
		ASSERT_NE(dev(0), nullptr);
		d_ = dev(0);
		hw_ = d_->config->hw;
	}
	void load_x() { load_x(panstep_test::standard_params(0)); }

	// What the motion layer does for a movement, with a chosen frequency.
	void post(int type, int steps, int freq, unsigned speed = 0)
	{
		motor_cmd cmd{type, static_cast<ks_u16>(speed), static_cast<ks_s16>(freq),
			      static_cast<ks_s16>(steps)};
		d_->is_rotating = 1;
		d_->post_cmd(d_, &cmd);
		ks_work_queue(d_->rotate_work);
	}
	void move(int type, int steps, int freq)
	{
		post(type, steps, freq);
		settle(0);
	}
	// The table index of every step in the trace.
	static std::vector<int> phases()
	{
		std::vector<int> out;
		for (const Frame &s : panstep_test::steps(kXLines))
			out.push_back(s.phase);
		return out;
	}
	// Frequencies of every step of the last movement: the period from each
	// step to the next frame (the next step, or the finishing idle write).
	std::vector<int> movement_freqs()
	{
		auto fr = panstep_test::frames(kXLines);
		std::vector<int> out;
		for (size_t i = 0; i + 1 < fr.size(); i++)
			if (!fr[i].idle)
				out.push_back(static_cast<int>(1000000000ULL /
							       (fr[i + 1].t_ns - fr[i].t_ns)));
		return out;
	}

	motor_dev *d_ = nullptr;
	motor_hw *hw_ = nullptr;
};

// Loading writes the idle pattern once, hence the single frame, and must not keep the lines
// requested afterwards.
TEST_F(Engine, LoadLeavesLinesIdleAndReleased)
{
	load_x();
	auto fr = panstep_test::frames(kXLines);
	ASSERT_EQ(fr.size(), 1u);
	EXPECT_TRUE(fr[0].idle);
	for (unsigned l : kXLines) {
		EXPECT_EQ(ksim::gpio_level(l), 0);
		EXPECT_FALSE(ksim::gpio_requested(l));
	}
	EXPECT_EQ(hw_->speed_table_len, 94);
	EXPECT_EQ(hw_->ramp_start_freq, 100);
	EXPECT_EQ(hw_->curr_idx, 0);
	EXPECT_EQ(hw_->running, 0);
}

TEST_F(Engine, HalfStepSequenceBothDirections)
{
	load_x();
	ksim::clear_gpio_writes();
	post(MOTOR_CMD_REL, 10, 100);
	// lines are requested while the axis moves
	ASSERT_TRUE(ksim::run_until([&] { return d_->steps == 3; }, 1000000000ULL));
	for (unsigned l : kXLines)
		EXPECT_TRUE(ksim::gpio_requested(l));
	settle(0);
	for (unsigned l : kXLines)
		EXPECT_FALSE(ksim::gpio_requested(l));

	EXPECT_EQ(phases(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 1, 2}));
	EXPECT_EQ(d_->steps, 10);
	EXPECT_EQ(d_->rotate_index, 2);
	EXPECT_EQ(d_->direction, 1);
	EXPECT_TRUE(panstep_test::frames(kXLines).back().idle);

	ksim::clear_gpio_writes();
	move(MOTOR_CMD_REL, -10, 100);
	EXPECT_EQ(phases(), (std::vector<int>{1, 0, 7, 6, 5, 4, 3, 2, 1, 0}));
	EXPECT_EQ(d_->steps, 0);
	EXPECT_EQ(d_->direction, -1);
	auto fr = panstep_test::frames(kXLines);
	EXPECT_TRUE(fr.back().idle);
	for (unsigned l : kXLines)
		EXPECT_EQ(ksim::gpio_level(l), 0);
}

TEST_F(Engine, PhaseStepWalksTheTable)
{
	struct Case {
		int phase_step, steps;
		std::vector<int> phases;
	};
	const Case cases[] = {
	    {2, 5, {2, 4, 6, 0, 2}},
	    {2, -3, {6, 4, 2}},
	    {-1, 3, {7, 6, 5}},
	    {-1, -3, {1, 2, 3}},
	    {3, 3, {3, 6, 1}},
	    // the default DIRECTION: steps counted, coils still
	    {0, 3, {0, 0, 0}},
	    {-20, 3, {4, 0, 4}}, // any signed byte stays inside the table
	    {127, 2, {7, 6}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message()
			     << "phase_step " << c.phase_step << " steps " << c.steps);
		struct motor_params p = panstep_test::standard_params(0);
		p.direction = c.phase_step;
		load_x(p);
		ksim::clear_gpio_writes();
		move(MOTOR_CMD_REL, c.steps, 100);
		EXPECT_EQ(phases(), c.phases);
		EXPECT_EQ(d_->steps, c.steps);
		unload();
	}
}

// With gpio_opp set a low line energises its coil, so idle means all four lines high, after the
// load, after a movement and after power_off.
TEST_F(Engine, InvertedLines)
{
	struct motor_params p = panstep_test::standard_params(0);
	p.gpio_opp = 1;
	load_x(p);
	for (unsigned l : kXLines)
		EXPECT_EQ(ksim::gpio_level(l), 1);
	ksim::clear_gpio_writes();
	move(MOTOR_CMD_REL, 3, 100);
	auto s = panstep_test::steps(kXLines, true);
	ASSERT_EQ(s.size(), 3u);
	EXPECT_EQ(s[0].level, (std::array<int, 4>{0, 0, 1, 1})); // phase 1 = A+B, inverted
	EXPECT_EQ(s[1].level, (std::array<int, 4>{1, 0, 1, 1})); // phase 2 = B
	EXPECT_EQ(s[2].phase, 3);
	for (unsigned l : kXLines)
		EXPECT_EQ(ksim::gpio_level(l), 1);
	d_->power_off(d_);
	for (unsigned l : kXLines)
		EXPECT_EQ(ksim::gpio_level(l), 1);
}

// Up the S-curve for ramp steps (or until the ramp reaches the frequency), held, and down the
// same steps.
TEST_F(Engine, RampUpHoldAndDown)
{
	struct Case {
		int steps, freq, ramp, hold;
	};
	const Case cases[] = {
	    {120, 500, 48, 500},  // the ramp meets the frequency: held at it
	    {200, 1000, 93, 990}, // the whole table: held at its top
	    {20, 500, 10, 0},	  // too short for the ramp: half up, half down
	};
	EXPECT_EQ(f(0), 100);
	EXPECT_EQ(f(47), 480);
	EXPECT_EQ(f(92), 990);
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.steps << " steps at " << c.freq << " Hz");
		load_x();
		ksim::clear_gpio_writes();
		move(MOTOR_CMD_REL, c.steps, c.freq);
		std::vector<int> want;
		for (int k = 0; k < c.ramp; k++)
			want.push_back(f(k));
		want.insert(want.end(), static_cast<size_t>(c.steps - 2 * c.ramp), c.hold);
		for (int k = c.ramp - 1; k >= 0; k--)
			want.push_back(f(k));
		EXPECT_EQ(movement_freqs(), want);
		EXPECT_EQ(d_->steps, c.steps);
		EXPECT_EQ(hw_->curr_idx, 0);
		unload();
	}
}

// The replay that plans movements (motor_move_duration_ns) against the engine itself: the
// time from the first step to the last, read from the GPIO trace, for short moves that never
// leave the ramp, moves that cruise, no ramp at all, and either direction.
TEST_F(Engine, MoveDurationIsTheEnginesOwn)
{
	struct Case {
		int steps, freq, acc_dec_disable;
	};
	for (Case c : {Case{1, 500, 0}, Case{2, 500, 0}, Case{20, 500, 0}, Case{120, 500, 0},
		       Case{-200, 1000, 0}, Case{3000, 682, 0}, Case{57, 100, 0}, Case{40, 341, 1},
		       Case{-777, 123, 0}}) {
		SCOPED_TRACE(testing::Message() << c.steps << " steps at " << c.freq << " Hz"
						<< (c.acc_dec_disable ? ", no ramp" : ""));
		struct motor_params p = panstep_test::standard_params(0);
		p.acc_dec_disable = c.acc_dec_disable;
		load_x(p);
		ksim::clear_gpio_writes();
		move(MOTOR_CMD_REL, c.steps, c.freq);
		auto st = panstep_test::steps(kXLines);
		ASSERT_EQ(st.size(), static_cast<size_t>(std::abs(c.steps)));
		EXPECT_EQ(motor_move_duration_ns(d_->config, c.steps, static_cast<ks_s16>(c.freq)),
			  st.back().t_ns - st.front().t_ns);
		unload();
	}
	EXPECT_EQ(motor_move_duration_ns(&motor_configs[0], 0, 500), 0u);
}

// Two ways to a constant speed: a frequency not above the ramp start of 100 Hz, or
// acc_dec_disable.
TEST_F(Engine, NoRampCases)
{
	struct Case {
		int freq, acc_dec_disable;
	};
	for (Case c : {Case{100, 0}, Case{50, 0}, Case{500, 1}, Case{341, 1}, Case{1000, 1}}) {
		SCOPED_TRACE(testing::Message()
			     << c.freq << " Hz, acc_dec_disable " << c.acc_dec_disable);
		struct motor_params p = panstep_test::standard_params(0);
		p.acc_dec_disable = c.acc_dec_disable;
		load_x(p);
		ksim::clear_gpio_writes();
		move(MOTOR_CMD_REL, 40, c.freq);
		auto fr = panstep_test::frames(kXLines);
		ASSERT_EQ(fr.size(), 41u);
		// The idle write is included, so the last step too must be held for a full period before
		// the coils go off.
		for (size_t i = 0; i + 1 < fr.size(); i++)
			EXPECT_EQ(fr[i + 1].t_ns - fr[i].t_ns, 1000000000ULL / c.freq);
		EXPECT_EQ(hw_->curr_idx, 0);
		unload();
	}
}

// While the axis accelerates, curr_idx equals the steps made, so a stop at index k needs k more
// steps to come down through the table. Below index 8 the axis stops at once: 7 gives no further
// step, 8 gives 8.
TEST_F(Engine, StopRequestDecelerates)
{
	struct Case {
		int k, more; // stop seen at curr_idx k: more steps follow
	};
	for (Case c : {Case{3, 0}, Case{7, 0}, Case{8, 8}, Case{40, 40}, Case{93, 93}}) {
		SCOPED_TRACE(testing::Message() << "stop at curr_idx " << c.k);
		load_x();
		ksim::clear_gpio_writes();
		post(MOTOR_CMD_REL, 1000, 1000);
		ASSERT_TRUE(ksim::run_until([&] { return hw_->curr_idx == c.k; }, 10000000000ULL));
		ASSERT_EQ(d_->steps, c.k);
		hw_->stop_req = 1;
		settle(0);
		EXPECT_EQ(d_->steps, c.k + c.more);
		auto got = movement_freqs();
		ASSERT_EQ(got.size(), static_cast<size_t>(c.k + c.more));
		// The descent repeats the rise backwards: after a stop at 8 the next step runs at f(7) and
		// the last at f(0).
		for (int j = 0; j < c.more; j++)
			EXPECT_EQ(got[c.k + j], f(c.k - 1 - j));
		// The stop must use up its own request, as the flag lives on in hw beyond the movement.
		EXPECT_EQ(hw_->stop_req, 0);
		EXPECT_EQ(d_->is_rotating, 0);
		EXPECT_TRUE(panstep_test::frames(kXLines).back().idle);
		unload();
	}
}

// Without a ramp there is nothing to come down from, so the tick that sees the request makes no
// further step.
TEST_F(Engine, StopWithoutRampIsImmediate)
{
	struct motor_params p = panstep_test::standard_params(0);
	p.acc_dec_disable = 1;
	load_x(p);
	post(MOTOR_CMD_REL, 1000, 1000);
	ASSERT_TRUE(ksim::run_until([&] { return d_->steps == 50; }, 10000000000ULL));
	hw_->stop_req = 1;
	settle(0);
	EXPECT_EQ(d_->steps, 50);
}

// A single step raises the ramp index but leaves no step to lower it again. The leftover 1 is not
// reported when the movement ends; the next command logs it and accelerates from there instead of
// from index 0.
TEST_F(Engine, OneStepLeavesRampIndexAndNextCommandReportsIt)
{
	load_x();
	move(MOTOR_CMD_REL, 1, 500);
	EXPECT_EQ(d_->steps, 1);
	EXPECT_EQ(hw_->curr_idx, 1);
	EXPECT_EQ(panstep_test::log_count(3, "speed ctrl curr_idx:1 error\n"), 0);
	ksim::clear_gpio_writes();
	move(MOTOR_CMD_REL, 20, 500);
	EXPECT_EQ(panstep_test::log_count(3, "speed ctrl curr_idx:1 error\n"), 1)
	    << panstep_test::log_text();
	// the ramp goes on from index 1
	EXPECT_EQ(movement_freqs().front(), f(1));
	EXPECT_EQ(d_->steps, 21);
}

// The movement still goes through the runner: is_rotating stays set until the work has run, and
// the one frame is the idle write that ends it.
TEST_F(Engine, AbsoluteTargetAtThePositionMakesNoStep)
{
	load_x();
	move(MOTOR_CMD_ABS, 30, 100);
	ASSERT_EQ(d_->steps, 30);
	ksim::clear_gpio_writes();
	post(MOTOR_CMD_ABS, 30, 100);
	EXPECT_EQ(d_->is_rotating, 1);
	settle(0);
	EXPECT_EQ(d_->is_rotating, 0);
	EXPECT_EQ(d_->steps, 30);
	auto fr = panstep_test::frames(kXLines);
	ASSERT_EQ(fr.size(), 1u);
	EXPECT_TRUE(fr[0].idle);
}

// The new target lies behind the axis when the ramp is fully up, so the intake logs curr_idx 93.
// The tick that takes the command also makes the first step back, from 150 to 149.
TEST_F(Engine, CommandDuringMovementRetargetsAtNextTick)
{
	load_x();
	ksim::clear_gpio_writes();
	post(MOTOR_CMD_ABS, 1000, 1000);
	ASSERT_TRUE(ksim::run_until([&] { return d_->steps == 150; }, 10000000000ULL));
	post(MOTOR_CMD_ABS, 100, 1000);
	// taken at the next tick: the axis turns back at once
	ksim::run_until([&] { return d_->cmd_pending == 0; }, 1000000000ULL);
	EXPECT_EQ(d_->steps, 149);
	EXPECT_EQ(d_->direction, -1);
	settle(0);
	EXPECT_EQ(d_->steps, 100);
	EXPECT_EQ(panstep_test::log_count(3, "speed ctrl curr_idx:93 error\n"), 1)
	    << panstep_test::log_text();
	// one continuous run: the only idle write is the final one
	auto fr = panstep_test::frames(kXLines);
	int idle = 0, net = 0, prev = 0;
	for (const Frame &x : fr) {
		if (x.idle) {
			idle++;
			continue;
		}
		// Adding 8 before the remainder keeps it positive: 7 to 0 gives 1 (forward), 0 to 7 gives
		// 7 (back). Another distance adds 100, which upsets the expected sum of 150 - 50 = 100.
		int d = (x.phase - prev + 8) % 8;
		net += d == 1 ? 1 : d == 7 ? -1 : 100;
		prev = x.phase;
	}
	EXPECT_EQ(idle, 1);
	EXPECT_EQ(net, 100);
}

// A dropped command must neither change the running target of 300 nor log a line.
TEST_F(Engine, UnknownCommandTypeIsDropped)
{
	load_x();
	post(MOTOR_CMD_REL, 300, 500);
	ASSERT_TRUE(ksim::run_until([&] { return d_->steps == 20; }, 10000000000ULL));
	ksim::clear_log();
	post(7, -5, 100);
	settle(0);
	EXPECT_EQ(d_->steps, 300);
	EXPECT_TRUE(ksim::log().empty()) << panstep_test::log_text();
	// at rest: the tick finds nothing to do and finishes
	ksim::clear_gpio_writes();
	// post() has set is_rotating, so even a command that moves nothing has to run through to the
	// finish that clears it.
	post(2, 50, 100);
	settle(0);
	EXPECT_EQ(d_->steps, 300);
	EXPECT_EQ(d_->is_rotating, 0);
	EXPECT_TRUE(panstep_test::steps(kXLines).empty());
}

// Eight seconds of movement: each of the 7999 gaps is compared on its own, so a single late step
// would show and not vanish in an average.
TEST_F(Engine, EveryPeriodIsExactOnVirtualTime)
{
	struct motor_params p = panstep_test::standard_params(0);
	p.acc_dec_disable = 1;
	load_x(p);
	ksim::clear_gpio_writes();
	move(MOTOR_CMD_REL, 8000, 1000);
	auto s = panstep_test::steps(kXLines);
	ASSERT_EQ(s.size(), 8000u);
	for (size_t i = 1; i < s.size(); i++)
		ASSERT_EQ(s[i].t_ns - s[i - 1].t_ns, 1000000u);
}

// The request of the four lines reports the kernel's error number, never a bare -1.
TEST_F(Engine, LineRequestFailuresGiveErrorNumbers)
{
	load_x();
	motor_hw *hw = d_->config->hw;
	const ks_gpio theirs[1] = {{11, 0, "other"}};
	ASSERT_EQ(ks_gpio_request_array(theirs, 1), 0);
	EXPECT_EQ(motor_gpio_request(d_), -KS_EBUSY);
	ks_gpio_free_array(theirs, 1);

	ksim::set_fail_errno(ksim::Op::gpio_request, -5); // -EIO from the GPIO layer
	ksim::fail_nth(ksim::Op::gpio_request, 1);
	EXPECT_EQ(motor_gpio_request(d_), -5);

	hw->gpios[2].gpio = 512;
	EXPECT_EQ(motor_gpio_request(d_), -KS_EINVAL);
	hw->gpios[2].gpio = 12;
	ASSERT_EQ(motor_gpio_request(d_), 0);
	motor_gpio_release(d_);
}

TEST_F(Engine, StepTimerOperationsRefuseNoTimer)
{
	EXPECT_EQ(step_timer_init(nullptr), -KS_EINVAL);
	EXPECT_EQ(step_timer_set_handler(nullptr, step_handler, nullptr), -KS_EINVAL);
	EXPECT_EQ(step_timer_set_freq(nullptr, 10), -KS_EINVAL);
	EXPECT_EQ(step_timer_start(nullptr, 10), -KS_EINVAL);
	EXPECT_EQ(step_timer_deinit(nullptr), 0);
}

} // namespace
