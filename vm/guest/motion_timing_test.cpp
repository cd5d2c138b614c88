// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The timing of movements on the real step timer, read from the test chip's record of what the
// coils got: the S-curve against the ramp's model, periods without the ramp, stops, and long
// movements that are no hung task. (Where movements and calibrations end, and the coils' half
// steps and idle levels, are the contract suites' on every backend: tests/panstep-contract.)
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

uint64_t now_ns()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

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

class MotionTiming : public ::testing::Test
{
protected:
	void load(const ModuleParams &p)
	{
		ASSERT_EQ(load_panstep(p), 0);
		loaded_ = true;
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

TEST_F(MotionTiming, StepPeriodsFollowTheSCurve)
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

TEST_F(MotionTiming, OneStepMoveLeavesTheRampIndexForTheNextCommandToReport)
{
	load(x_axis_params());
	Axis x("x-motor");
	KernelLog log;
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 1, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(log.count("speed ctrl curr_idx:1 error"), 0);
	clear_trace();
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 40, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(log.count_level("speed ctrl curr_idx:1 error", 3), 1);
	EXPECT_EQ(x.status().steps, 41);
	// The ramp went on from index 1 and came back down to index 0 (100 Hz).
	StepTrace t = x_steps(false, 1);
	ASSERT_EQ(t.step_ns.size(), 40u);
	RampMovement m{40, 1000, 1000, false};
	m.start_idx = 1;
	expect_periods_follow(step_intervals(t), ramp_model(m), 0.05, "40 steps from index 1");
}

TEST_F(MotionTiming, MedianStepPeriodWithoutRampMatchesTheFrequency)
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

TEST_F(MotionTiming, StopDeceleratesThroughTheRampEntriesTakenSoFar)
{
	load(x_axis_params());
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 227, 900), 0);
	for (int i = 0; i < 5000 && x.status().steps < 25; i++)
		sleep_ms(1);
	ASSERT_EQ(x.action(MOTOR_ACTION_STOP, 0), 0); // returns when the axis has stopped
	motor_status s = x.status();
	EXPECT_EQ(s.is_rotating, 0);
	StepTrace t = x_steps();
	ASSERT_EQ(int(t.step_ns.size()), s.steps);
	ASSERT_LT(s.steps, 227);
	expect_lines_idle_and_released(x_first_line, 0);
	// Find the tick at which the stop was seen: the one whose model makes as many steps.
	std::vector<int> model;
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

TEST_F(MotionTiming, StopWithoutRampEndsAtTheNextTick)
{
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "ACC_AND_DEC_DISABLE", "1");
	load(p);
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 227, 100), 0); // 113 Hz: about 2 s
	for (int i = 0; i < 5000 && x.status().steps < 10; i++)
		sleep_ms(1);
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

// A slow calibration and a slow movement, 20 s and more each, with the hung-task detector's
// timeout lowered to 5 s: neither the driver's workers nor the caller may sleep
// uninterruptibly that long (the detector's report also fails the board's kernel-log check).
// Where the guest clock follows the host's, the minute would be the host's: skipped there.
TEST_F(MotionTiming, SlowCalibrationAndMovementAreNoHungTask)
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

} // namespace
