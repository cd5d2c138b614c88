// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Movements on the real step timer, read from the test chip's record of what the coils got:
// the half-step sequence, step counts, idle levels, the S-curve timing, stops, calibration.
#include "coil_trace.h"
#include "kernel_log.h"
#include "panstep_env.h"
#include "ramp_model.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <time.h>

namespace
{

// The result is compared with the times in the trace, so both must be on the monotonic clock.
uint64_t now_ns()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Reads the trace and decodes the writes to the X axis. start_phase is the phase before the first
// traced step, that is the position modulo 8, and phase_step is how far one step moves through the
// table. For an inverted axis the mask 0xF flips all four coil levels back.
StepTrace x_steps(bool invert = false, int start_phase = 0, int phase_step = 1)
{
	return step_trace(coil_writes(read_trace(), x_first_line, invert ? 0xF : 0), invert,
			  start_phase, phase_step);
}

// Compares measured step periods with the model: per distinct frequency the median period,
// and the whole movement's duration.
void expect_periods_follow(const std::vector<double> &measured, const std::vector<int> &model,
			   double tolerance, const char *what)
{
	ASSERT_EQ(measured.size(), model.size()) << what;
	std::map<int, std::vector<double>> by_freq;
	double want_total = 0, got_total = 0;
	for (size_t i = 0; i < model.size(); i++) {
		by_freq[model[i]].push_back(measured[i]);
		want_total += 1e9 / model[i];
		got_total += measured[i];
	}
	if (!step_timing_is_exact()) { // one line with the farthest median instead
		double worst = got_total / want_total;
		for (const auto &[freq, periods] : by_freq) {
			double r = median(periods) * freq / 1e9;
			worst = std::abs(r - 1) > std::abs(worst - 1) ? r : worst;
		}
		expect_timing_ratio(worst, tolerance,
				    std::string(what) + ": farthest median or total");
		return;
	}
	for (const auto &[freq, periods] : by_freq) {
		double want = 1e9 / freq, got = median(periods);
		EXPECT_NEAR(got / want, 1.0, tolerance)
		    << what << ": " << freq << " Hz, median " << got << " ns of " << periods.size();
	}
	EXPECT_NEAR(got_total / want_total, 1.0, tolerance) << what << ": total";
}

class Motion : public ::testing::Test
{
protected:
	void load(const ModuleParams &p)
	{
		ASSERT_EQ(load_panstep(p), 0);
		loaded_ = true;
		// Drops the writes made while loading, so that the trace starts with the test's own
		// movements.
		clear_trace();
	}
	void TearDown() override
	{
		if (loaded_) {
			EXPECT_EQ(unload_panstep(), 0);
		}
	}
	bool loaded_ = false;
};

TEST_F(Motion, HalfStepSequenceBothWaysWithOneStepPerPositionAndIdleLinesAfter)
{
	load(x_axis_params());
	Axis x("x-motor");
	expect_lines_idle_and_released(x_first_line, 0);
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 100, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 100);
	StepTrace up = x_steps();
	ASSERT_EQ(up.step_ns.size(), 100u);
	EXPECT_EQ(up.bad_patterns, 0);
	// From phase 0 the first step lands on 1 and the eighth on 0 again.
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(up.phase[i], (i + 1) % 8) << "step " << i;
	EXPECT_EQ(up.idle_ns.size(), 1u);
	expect_lines_idle_and_released(x_first_line, 0);

	clear_trace();
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, -30, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 70);
	EXPECT_EQ(x.status().direction, -1);
	// The second movement starts at position 100, which is phase 4, so its first step backwards
	// must land on phase 3.
	StepTrace down = x_steps(false, 100 % 8);
	ASSERT_EQ(down.step_ns.size(), 30u);
	for (int i = 0; i < 30; i++)
		ASSERT_EQ(down.phase[i], ((100 - i - 1) % 8 + 8) % 8) << "step " << i;
	EXPECT_EQ(down.bad_transitions, 0);
	expect_lines_idle_and_released(x_first_line, 0);
}

TEST_F(Motion, PhaseStepParameterSetsTheWalkThroughThePhaseTable)
{
	const struct {
		const char *direction;
		int phase_step;
	} cases[] = {{"-1", -1}, {"2", 2}};
	for (const auto &c : cases) {
		ModuleParams p = x_axis_params();
		set_param(p, 'X', "DIRECTION", c.direction);
		load(p);
		{
			Axis x("x-motor");
			ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 12, 0, MOTOR_FLAG_WAIT), 0);
			StepTrace t = x_steps(false, 0, c.phase_step);
			ASSERT_EQ(t.step_ns.size(), 12u) << c.direction;
			for (int i = 0; i < 12; i++)
				EXPECT_EQ(t.phase[i], (((i + 1) * c.phase_step) % 8 + 8) % 8)
				    << c.direction << " step " << i;
		}
		ASSERT_EQ(unload_panstep(), 0);
		loaded_ = false;
	}
}

TEST_F(Motion, GpioOppInvertsEveryLevelAndIdlesHigh)
{
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "GPIO_OPP", "1");
	load(p);
	expect_lines_idle_and_released(x_first_line, 1);
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 40, 0, MOTOR_FLAG_WAIT), 0);
	auto trace = read_trace();
	// Each movement's request makes the lines outputs at the idle level (initially high),
	// never through the low level, which energises the coils.
	int requested[2] = {0, 0};
	for (const auto &w : trace)
		if (w.how == 'o' && w.line >= x_first_line && w.line < x_first_line + 4)
			requested[w.level ? 1 : 0]++;
	EXPECT_EQ(requested[0], 0);
	EXPECT_EQ(requested[1], 4);
	StepTrace t = step_trace(coil_writes(trace, x_first_line, 0xF), true, 0, 1);
	ASSERT_EQ(t.step_ns.size(), 40u);
	EXPECT_EQ(t.bad_patterns, 0);
	for (int i = 0; i < 40; i++)
		ASSERT_EQ(t.phase[i], (i + 1) % 8);
	expect_lines_idle_and_released(x_first_line, 1);
}

TEST_F(Motion, StepPeriodsFollowTheSCurve)
{
	load(x_axis_params());
	Axis x("x-motor");
	// speed 440 = 500 Hz on this axis; 900 and more = the rated 1000 Hz.
	const struct {
		int steps;
		uint16_t speed;
		int freq;
	} cases[] = {{120, 440, 500}, {200, 900, 1000}, {20, 440, 500}};
	for (const auto &c : cases) {
		std::vector<double> measured;
		std::vector<int> model;
		ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 0, 0, MOTOR_FLAG_WAIT), 0);
		for (int rep = 0; rep < 3; rep++) { // there and back, three times
			clear_trace();
			int16_t target = rep % 2 ? 0 : int16_t(c.steps);
			int start_phase = ((x.status().steps % 8) + 8) % 8;
			ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, target, c.speed, MOTOR_FLAG_WAIT),
				  0);
			StepTrace t = x_steps(false, start_phase);
			ASSERT_EQ(t.step_ns.size(), size_t(c.steps));
			auto iv = step_intervals(t);
			auto m = ramp_model({c.steps, c.freq, 1000, false});
			ASSERT_EQ(iv.size(), m.size());
			measured.insert(measured.end(), iv.begin(), iv.end());
			model.insert(model.end(), m.begin(), m.end());
		}
		std::string what =
		    std::to_string(c.steps) + " steps at " + std::to_string(c.freq) + " Hz";
		expect_periods_follow(measured, model, 0.05, what.c_str());
		if (c.steps == 20) { // short moves stay on the slow first entries of the table
			EXPECT_LE(*std::max_element(model.begin(), model.end()), 110);
		}
	}
}

TEST_F(Motion, OneStepMoveLeavesTheRampIndexForTheNextCommandToReport)
{
	load(x_axis_params());
	Axis x("x-motor");
	KernelLog log;
	// A movement of a single step ends with the ramp index still at 1. Nothing is logged at that
	// point: the message appears when the next movement begins, which is why the count is 0 here
	// and 1 below.
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 1, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(log.count("speed ctrl curr_idx:1 error"), 0);
	clear_trace();
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 40, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(log.count_level("speed ctrl curr_idx:1 error", 3), 1);
	EXPECT_EQ(x.status().steps, 41);
	// The ramp went on from index 1 and came back down to index 0 (100 Hz).
	StepTrace t = x_steps(false, 1);
	ASSERT_EQ(t.step_ns.size(), 40u);
	// Speed 0 is modelled as the rated 1000 Hz. start_idx makes the model begin at index 1, where
	// the axis was left, instead of at the start of the table.
	RampMovement m{40, 1000, 1000, false};
	m.start_idx = 1;
	expect_periods_follow(step_intervals(t), ramp_model(m), 0.05, "40 steps from index 1");
}

TEST_F(Motion, MedianStepPeriodWithoutRampMatchesTheFrequency)
{
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "ACC_AND_DEC_DISABLE", "1");
	load(p);
	Axis x("x-motor");
	const struct {
		uint16_t speed;
		int freq;
	} cases[] = {{100, 113}, {300, 341}, {600, 682}, {900, 1000}};
	for (const auto &c : cases) {
		clear_trace();
		int start_phase = ((x.status().steps % 8) + 8) % 8;
		int16_t target = x.status().steps == 0 ? 150 : 0;
		ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, target, c.speed, MOTOR_FLAG_WAIT), 0);
		StepTrace t = x_steps(false, start_phase);
		ASSERT_EQ(t.step_ns.size(), 150u);
		double got = median(step_intervals(t)), want = 1e9 / c.freq;
		printf(
		    "FIGURE step period at %d Hz: median %.0f ns, 1e9/freq %.0f ns, ratio %.4f\n",
		    c.freq, got, want, got / want);
		expect_timing_ratio(got / want, 0.03, std::to_string(c.freq) + " Hz");
	}
}

TEST_F(Motion, StopDeceleratesThroughTheRampEntriesTakenSoFar)
{
	load(x_axis_params());
	Axis x("x-motor");
	// Without the wait flag the call returns while the axis is moving, so the loop below can let
	// it take at least 25 steps before the stop.
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 227, 900), 0);
	for (int i = 0; i < 5000 && x.status().steps < 25; i++)
		sleep_ms(1);
	ASSERT_EQ(x.action(MOTOR_ACTION_STOP, 0), 0); // returns when the axis has stopped
	motor_status s = x.status();
	EXPECT_EQ(s.is_rotating, 0);
	StepTrace t = x_steps();
	ASSERT_EQ(int(t.step_ns.size()), s.steps);
	// Fewer steps than asked for proves that the stop cut the movement short and did not arrive
	// after its end.
	ASSERT_LT(s.steps, 227);
	expect_lines_idle_and_released(x_first_line, 0);
	// Find the tick at which the stop was seen: the one whose model makes as many steps.
	std::vector<int> model;
	// The stop reaches the driver at a moment the test cannot know, so the tick is derived from
	// the result: the first one whose model has the same number of steps supplies the expected
	// periods.
	for (int tick = 2; tick <= 227 && model.empty(); tick++) {
		auto m = ramp_model({227, 1000, 1000, false, tick});
		if (int(m.size()) == s.steps)
			model = m;
	}
	ASSERT_FALSE(model.empty()) << s.steps << " steps fit no stop tick";
	expect_periods_follow(step_intervals(t), model, 0.08, "stopped movement");
	EXPECT_EQ(x.action(MOTOR_ACTION_STOP, 0), 0); // an idle axis: nothing happens
	EXPECT_EQ(x.status().steps, s.steps);
}

TEST_F(Motion, StopWithoutRampEndsAtTheNextTick)
{
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "ACC_AND_DEC_DISABLE", "1");
	load(p);
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 227, 100), 0); // 113 Hz: about 2 s
	for (int i = 0; i < 5000 && x.status().steps < 10; i++)
		sleep_ms(1);
	// Taken before the request, so that a step made while the call is under way counts as coming
	// after it.
	uint64_t asked = now_ns();
	ASSERT_EQ(x.action(MOTOR_ACTION_STOP, 0), 0);
	StepTrace t = x_steps();
	ASSERT_FALSE(t.step_ns.empty());
	EXPECT_EQ(int(t.step_ns.size()), x.status().steps);
	// At most one step came after the request (one already due when it arrived).
	int after = 0;
	for (uint64_t ns : t.step_ns)
		after += ns > asked;
	EXPECT_LE(after, 1);
	expect_lines_idle_and_released(x_first_line, 0);
}

TEST_F(Motion, WaitFlagReturnsAfterTheIdleWrite)
{
	load(x_axis_params());
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ROTATE, 1, 600, MOTOR_FLAG_WAIT), 0);
	// Read straight after the call returns: the idle write must carry an earlier or equal time,
	// which shows that the wait covers it and not just the last step.
	uint64_t returned = now_ns();
	motor_status s = x.status();
	EXPECT_EQ(s.steps, 227);
	EXPECT_EQ(s.is_rotating, 0);
	StepTrace t = x_steps();
	ASSERT_EQ(t.idle_ns.size(), 1u);
	EXPECT_LE(t.idle_ns[0], returned);
	EXPECT_EQ(t.step_ns.size(), 227u);
}

TEST_F(Motion, RotateAndRelativeMovesUseTheirRanges)
{
	load(x_axis_params());
	Axis x("x-motor");
	const struct {
		int32_t type;
		int16_t value;
		uint32_t flags;
		int16_t want;
	} cases[] = {
	    {MOTOR_ACTION_ROTATE, 1, 0, 227},
	    {MOTOR_ACTION_ROTATE, 0x0100, 0, 0}, // direction byte 0: the low end
	    {MOTOR_ACTION_ROTATE, 5, MOTOR_FLAG_PHY, 284},
	    {MOTOR_ACTION_ROTATE, -1, MOTOR_FLAG_PHY, -56},
	    {MOTOR_ACTION_ABS_MOVE, 100, 0, 100},
	    {MOTOR_ACTION_ABS_MOVE, 100, 0, 100}, // already there: no step
	    {MOTOR_ACTION_REL_MOVE, -500, 0, 0},  // clamped to the low end
	    {MOTOR_ACTION_REL_MOVE, 100, 0, 100},
	    {MOTOR_ACTION_REL_MOVE, 500, MOTOR_FLAG_PHY, 284},
	    {MOTOR_ACTION_ABS_MOVE, 100, 0, 100},
	    {MOTOR_ACTION_REL_MOVE, -500, MOTOR_FLAG_NO_CLAMP, -400},
	};
	for (const auto &c : cases) {
		int16_t from = x.status().steps;
		clear_trace();
		ASSERT_EQ(x.action(c.type, c.value, 0, c.flags | MOTOR_FLAG_WAIT), 0);
		EXPECT_EQ(x.status().steps, c.want) << c.type << " " << c.value;
		StepTrace t = x_steps(false, ((from % 8) + 8) % 8);
		EXPECT_EQ(int(t.step_ns.size()), std::abs(c.want - from))
		    << c.type << " " << c.value;
		EXPECT_EQ(t.bad_transitions, 0);
		EXPECT_EQ(t.idle_ns.size(), 1u) << c.type << " " << c.value; // also without a step
	}
}

TEST_F(Motion, CalibrationRunsThroughTheTravelAndRefusesActionsMeanwhile)
{
	load(x_axis_params());
	Axis x("x-motor");
	// 10 degrees = 113 steps; travel -56..284. Run against the high end: +453 steps.
	const struct {
		int32_t type;
		int16_t dir;
		std::vector<int> runs;
		int16_t end;
	} cases[] = {
	    {MOTOR_ACTION_CALIBRATE_STAY, 1, {453}, 284},
	    {MOTOR_ACTION_CALIBRATE, 1, {453, -340}, -56},
	    {MOTOR_ACTION_CALIBRATE_STAY, -1, {-453}, -56},
	    {MOTOR_ACTION_CALIBRATE, 2, {453}, 284}, // 2 is not forward_direction: stays
	};
	for (const auto &c : cases) {
		clear_trace();
		int16_t from = x.status().steps;
		ASSERT_EQ(x.action(c.type, c.dir, 0, 0), 0);
		EXPECT_EQ(x.status().is_calibrating, 1);
		EXPECT_EQ(x.action(MOTOR_ACTION_STOP, 0), -EBUSY);
		EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 10), -EBUSY);
		EXPECT_EQ(x.action(c.type, c.dir), -EBUSY);
		EXPECT_EQ(x.set_limit(0, 0), 0);
		ASSERT_TRUE(x.wait_idle());
		EXPECT_EQ(x.status().steps, c.end);
		auto writes = coil_writes(read_trace(), x_first_line, 0);
		StepTrace t = step_trace(writes, false, ((from % 8) + 8) % 8, 1);
		ASSERT_EQ(t.idle_ns.size(), c.runs.size()) << c.type << " " << c.dir;
		// Count the steps between idle writes: one run per calibration movement.
		size_t s = 0;
		for (size_t r = 0; r < c.runs.size(); r++) {
			int n = 0;
			while (s < t.step_ns.size() && t.step_ns[s] < t.idle_ns[r]) {
				s++;
				n++;
			}
			EXPECT_EQ(n, std::abs(c.runs[r])) << "run " << r;
		}
	}
	// With the wait flag the call returns when the calibration is over.
	ASSERT_EQ(x.action(MOTOR_ACTION_CALIBRATE_STAY, -1, 0, MOTOR_FLAG_WAIT), 0);
	motor_status s = x.status();
	EXPECT_EQ(s.is_calibrating, 0);
	EXPECT_EQ(s.is_rotating, 0);
	EXPECT_EQ(s.steps, -56);
}

// A slow calibration and a slow movement, 20 s and more each, with the hung-task detector's
// timeout lowered to 5 s: neither the driver's workers nor the caller may sleep
// uninterruptibly that long (the detector's report also fails the board's kernel-log check).
// Where the guest clock follows the host's, the minute would be the host's: skipped there.
TEST_F(Motion, SlowCalibrationAndMovementAreNoHungTask)
{
	const char *sysctl = "/proc/sys/kernel/hung_task_timeout_secs";
	if (!step_timing_is_exact())
		GTEST_SKIP() << "the guest clock follows the host's";
	FILE *f = fopen(sysctl, "r+");
	if (!f)
		GTEST_SKIP() << "no hung-task detector in this kernel";
	char before[32] = "120";
	if (!fgets(before, sizeof before, f))
		ADD_FAILURE() << "unreadable " << sysctl;
	fclose(f);
	auto set_timeout = [sysctl](const char *v) {
		FILE *w = fopen(sysctl, "w");
		ASSERT_NE(w, nullptr);
		fputs(v, w);
		EXPECT_EQ(fclose(w), 0);
	};
	set_timeout("5");

	ModuleParams p = x_axis_params();
	set_param(p, 'X', "MAX_SPEED", "30");
	load(p);
	Axis x("x-motor");
	KernelLog log;
	uint64_t t0 = now_ns();
	// against the high end and back to the low one: 453 + 340 steps
	ASSERT_EQ(x.action(MOTOR_ACTION_CALIBRATE, 1, 0, MOTOR_FLAG_WAIT), 0);
	uint64_t t1 = now_ns();
	EXPECT_EQ(x.status().steps, -56);
	// the mechanical range, 340 steps at speed 10
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 284, 10, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY), 0);
	uint64_t t2 = now_ns();
	EXPECT_EQ(x.status().steps, 284);
	set_timeout(before);

	double calib_s = (t1 - t0) / 1e9, move_s = (t2 - t1) / 1e9;
	printf("HUNG-TASK-TEST calibration %.1f s, movement %.1f s, detector timeout 5 s\n",
	       calib_s, move_s);
	EXPECT_GE(calib_s, 20.0);
	EXPECT_GE(move_s, 20.0);
	EXPECT_FALSE(log.contains("blocked for more than"));
}

TEST_F(Motion, ClosingAFileDuringAMovementIdlesTheLinesUntilTheNextStep)
{
	load(x_axis_params());
	Axis x("x-motor");
	// A second file on the same device, created with new so that the test can close it in the
	// middle of the movement.
	auto *other = new Axis("x-motor");
	ASSERT_TRUE(other->is_open());
	// 60 steps at 113 Hz last about half a second, which leaves some 50 steps to go when the
	// second file is closed.
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 60, 100), 0); // 113 Hz
	for (int i = 0; i < 5000 && x.status().steps < 10; i++)
		sleep_ms(1);
	delete other;
	ASSERT_TRUE(x.wait_idle());
	EXPECT_EQ(x.status().steps, 60);
	StepTrace t = x_steps();
	EXPECT_EQ(t.step_ns.size(), 60u);
	ASSERT_EQ(t.idle_ns.size(), 2u); // the close, then the end of the movement
	// A step after the first idle write shows that closing only dropped the levels and did not end
	// the movement.
	EXPECT_LT(t.idle_ns[0], t.step_ns.back());
}

} // namespace
