// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The real module's run as the demo's guest recorded it: the dump's records, the step trace
// read from the chip's writes (directions, the count a calibration sets, calibrating rows),
// and its comparison with another trace of the same commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device_run.h"
#include "trace_compare.h"

namespace
{

using namespace panstep_tool;

const int kPattern[8][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0},
			    {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}};

// A dump of the x axis on lines 256..259: the actions, and coil writes of the given phase
// indexes (-1: idle) 1 ms apart from 1 ms after the first action; each movement's lines are
// requested first, as the driver does.
class DeviceRunTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		axes_[0].present = true;
		axes_[0].lines = {256, 257, 258, 259};
		axes_[0].info.phy_min_steps = -1;
		axes_[0].info.phy_max_steps = 2;
	}
	void action(uint64_t ms, const std::string &words)
	{
		text_ += "action " + std::to_string(ms * 1000000) + " 0 x " + words + "\n";
	}
	void frames(const std::vector<int> &phases)
	{
		for (int k = 0; k < 4; k++)
			text_ += "write " + std::to_string(ms_ * 1000000 - 500) + " " +
				 std::to_string(256 + k) + " 0 o 0\n";
		for (int p : phases) {
			for (int k = 0; k < 4; k++)
				text_ += "write " + std::to_string(ms_ * 1000000 + k) + " " +
					 std::to_string(256 + k) + " " +
					 std::to_string(p < 0 ? 0 : kPattern[p][k]) + " s 1\n";
			ms_++;
		}
	}
	// The lines set idle by a close of the device, at ms.
	void close_at(uint64_t ms)
	{
		for (int k = 0; k < 4; k++)
			text_ += "write " + std::to_string(ms * 1000000 + k) + " " +
				 std::to_string(256 + k) + " 0 s 0\n";
	}
	Trace trace(int *bad)
	{
		DeviceRun run;
		EXPECT_EQ(parse_device_run(text_, &run), "");
		run_ = run;
		int released;
		return device_trace(run_, axes_, stepping_, bad, &released);
	}
	std::string text_;
	uint64_t ms_ = 1;
	std::array<AxisSetup, 2> axes_{};
	std::array<AxisStepping, 2> stepping_{};
	DeviceRun run_;
};

TEST_F(DeviceRunTest, CountsStepsAndTheCalibrationSetsTheCount)
{
	action(0, "calibrate 1");
	frames({1, 2, 3, 4, -1}); // the sweep: 4 steps up, pressed against the stop at 2
	frames({3, 2, 1, -1});	  // across to the low end, -1
	action(20, "status");
	close_at(21); // at rest, still before the next movement
	action(30, "move-to 1");
	ms_ = 31;
	frames({2, 3, -1});
	text_ += "status 40000000 x 1\n";
	int bad = -1;
	Trace t = trace(&bad);
	EXPECT_EQ(bad, 0);
	std::vector<int> positions, calibrating;
	for (const TraceRow &r : t.rows)
		if (r.kind != "end") {
			positions.push_back(r.position);
			calibrating.push_back(r.calibrating);
		}
	EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4, 4, 1, 0, -1, -1, -1, 0, 1, 1}));
	EXPECT_EQ(calibrating, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
	ASSERT_EQ(t.movements.size(), 3u);
	EXPECT_EQ(t.movements[0].from, 0);
	EXPECT_EQ(t.movements[0].to, 4);
	EXPECT_EQ(t.movements[1].from, 2);
	EXPECT_EQ(t.movements[1].to, -1);
	EXPECT_EQ(t.movements[2].steps, 2);
	EXPECT_EQ(t.movements[2].t_start, 31000000u);
	EXPECT_EQ(t.rows.front().freq_hz, 1000);
	EXPECT_TRUE(status_mismatches(run_, t).empty());

	run_.statuses[0].steps = 2;
	EXPECT_EQ(status_mismatches(run_, t),
		  (std::vector<std::string>{"x-motor at 0.040 s: driver 2, trace 1"}));
}

TEST_F(DeviceRunTest, StrayPatternsAndPhaseJumpsAreCounted)
{
	action(0, "move-by 3");
	text_ += "write 1000000 256 1 s 1\nwrite 1000001 257 0 s 0\nwrite 1000002 258 1 s 1\n"
		 "write 1000003 259 0 s 0\n"; // A and C: no phase
	ms_ = 2;
	frames({1, 3, -1}); // 0 -> 1, then a jump of two
	int bad = -1;
	trace(&bad);
	EXPECT_EQ(bad, 2);
}

TEST_F(DeviceRunTest, IdleLinesWithoutANewRequestAreAClose)
{
	action(0, "move-by 4");
	frames({1, -1, 2, 3, 4, -1}); // a close after the first step: the movement goes on
	action(10, "move-by -1");
	ms_ = 11;
	frames({3, -1}); // requested afresh: a movement of its own
	DeviceRun run;
	ASSERT_EQ(parse_device_run(text_, &run), "");
	int bad, released;
	Trace t = device_trace(run, axes_, stepping_, &bad, &released);
	EXPECT_EQ(released, 1);
	std::vector<std::string> kinds;
	for (const TraceRow &r : t.rows)
		kinds.push_back(r.kind);
	EXPECT_EQ(kinds, (std::vector<std::string>{"step", "released", "step", "step", "step",
						   "idle", "step", "idle", "end"}));
	ASSERT_EQ(t.movements.size(), 2u);
	EXPECT_EQ(t.movements[0].steps, 4);
	EXPECT_EQ(t.movements[0].to, 4);
	EXPECT_EQ(t.movements[1].to, 3);
}

TEST(RecordedRamp, TimerJitterStaysInTheCruise)
{
	// periods in us: a ramp up of five steps, a cruise at 1000 whose ticks come late and
	// early by up to 12 us (the first one early), a ramp down of five
	const uint64_t us[] = {3000, 2500, 2000, 1600, 1300, 994,  1000, 1012,
			       988,  1000, 1000, 1008, 992,  1000, 1000, 1000,
			       1000, 1004, 996,	 1300, 1600, 2000, 2500, 3000};
	Trace t;
	uint64_t now = 0;
	for (uint64_t p : us) {
		t.rows.push_back({now, 0, "step", 0, 0, {}, 0, Ramp::none, false, 1});
		now += p * 1000;
	}
	t.rows.push_back({now, 0, "idle", 0, -1, {}, 0, Ramp::none, false, 1});
	finish_trace(&t, 10000);
	ASSERT_EQ(t.movements.size(), 1u);
	const Movement &m = t.movements[0];
	EXPECT_EQ(m.peak_hz, 1000);
	EXPECT_EQ(m.acc_steps, 5);
	EXPECT_EQ(m.cruise_steps, 14);
	EXPECT_EQ(m.dec_steps, 5);

	Trace exact = t; // the earliest tick taken for the peak: the cruise is cut short
	exact.movements.clear();
	finish_trace(&exact);
	EXPECT_EQ(exact.movements[0].peak_hz, 1012);
	EXPECT_LT(exact.movements[0].cruise_steps, 14);
}

TEST(DeviceRunParse, RecordsAndRefusals)
{
	DeviceRun run;
	ASSERT_EQ(parse_device_run("action 5 1 y move-to 30 --wait\nstatus 9 y 30\n"
				   "write 7 260 1 s 1\ndropped 3\n\n",
				   &run),
		  "");
	ASSERT_EQ(run.actions.size(), 1u);
	EXPECT_EQ(run.actions[0].axis, 1);
	EXPECT_EQ(run.actions[0].text, "move-to 30 --wait");
	EXPECT_EQ(run.actions[0].status, 1);
	EXPECT_TRUE(run.actions[0].moves);
	EXPECT_EQ(run.statuses[0].steps, 30);
	EXPECT_EQ(run.writes[0].line, 260u);
	EXPECT_EQ(run.dropped, 3u);

	ASSERT_EQ(run.commands.size(), 1u);
	EXPECT_EQ(run.commands[0].axis, 1);
	EXPECT_EQ(run.commands[0].text, "move-to 30 --wait");

	// a goto moves both axes: one issued action on each, the same text and time, and one
	// command that replays it
	DeviceRun g;
	ASSERT_EQ(parse_device_run("action 8 0 goto 1991 360 --wait\n", &g), "");
	ASSERT_EQ(g.commands.size(), 1u);
	EXPECT_EQ(g.commands[0].axis, -1);
	EXPECT_EQ(g.commands[0].request.kind, PCTL_GOTO);
	ASSERT_EQ(g.actions.size(), 2u);
	for (int axis = 0; axis < 2; axis++) {
		EXPECT_EQ(g.actions[axis].axis, axis);
		EXPECT_EQ(g.actions[axis].t_ns, 8u);
		EXPECT_EQ(g.actions[axis].text, "goto 1991 360 --wait");
		EXPECT_TRUE(g.actions[axis].moves);
	}

	for (const char *bad : {"action 5 0 z stop", "action 5 0 x frobnicate", "status 9 x",
				"write 7 260 2 s 1", "action 5 0 goto 1", "hello"}) {
		DeviceRun r;
		EXPECT_EQ(parse_device_run(std::string("dropped 0\n") + bad, &r),
			  std::string("line 2: not a record of the guest's run: '") + bad + "'");
	}
}

TEST_F(DeviceRunTest, ComparisonFindsStepsPhasesAndTiming)
{
	action(0, "move-by 3");
	frames({1, 2, 3, -1});
	int bad;
	Trace same = trace(&bad);
	FILE *out = std::tmpfile();
	Comparison c = compare_traces(out, same, same);
	EXPECT_TRUE(c.same_steps);
	EXPECT_EQ(c.max_interval_diff_ns, 0);

	Trace later = same; // the last step 20 us late, in another phase
	later.rows[2].t_ns += 20000;
	later.rows[2].phase = 4;
	c = compare_traces(out, later, same);
	EXPECT_FALSE(c.same_steps);
	EXPECT_EQ(c.phase_mismatches, 1);
	EXPECT_DOUBLE_EQ(c.max_interval_diff_ns, 20000);
	EXPECT_DOUBLE_EQ(c.duration_diff_ns, 0);

	Trace shorter = same; // a step missing
	shorter.rows.erase(shorter.rows.begin() + 1);
	finish_trace(&shorter);
	c = compare_traces(out, shorter, same);
	EXPECT_EQ(c.step_differences, 1);
	std::fclose(out);
}

} // namespace
