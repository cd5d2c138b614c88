// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// panstepctl (/bin/panstepctl) against the real module: its output and exit status for each
// command, checked against what the driver does (status read through the node, the trace of
// the kernel log), its refusals with the system's messages.
#include "coil_trace.h"
#include "kernel_log.h"
#include "panstep_env.h"
#include "run_program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char *panstepctl_path = "/bin/panstepctl";

using Outcome = cambase_testing::ProgramRun;

Outcome panstepctl(const std::vector<std::string> &args)
{
	Outcome r = cambase_testing::run_program(panstepctl_path, args);
	// a transcript in the test's output, as a shell would show it
	std::string cmd = "$ panstepctl";
	for (const auto &a : args)
		cmd += " " + a;
	std::printf("%s\n%s%s[exit %d]\n", cmd.c_str(), r.out.c_str(), r.err.c_str(), r.status);
	std::fflush(stdout);
	return r;
}

std::string line(const std::vector<std::string> &args)
{
	std::string s = "panstepctl";
	for (const auto &a : args)
		s += " " + a;
	return s;
}

// Runs a command that must succeed silently.
void quiet_ok(const std::vector<std::string> &args)
{
	Outcome r = panstepctl(args);
	EXPECT_EQ(r.status, 0) << line(args) << ": " << r.err;
	EXPECT_EQ(r.out, "") << line(args);
	EXPECT_EQ(r.err, "") << line(args);
}

// Runs a command the driver must refuse with the given message.
void refused(const std::vector<std::string> &args, const std::string &err)
{
	Outcome r = panstepctl(args);
	EXPECT_EQ(r.status, 1) << line(args);
	EXPECT_EQ(r.out, "") << line(args);
	EXPECT_EQ(r.err, err) << line(args);
}

class Panstepctl : public ::testing::Test
{
protected:
	void SetUp() override { ASSERT_EQ(load_panstep(both_axes_params()), 0); }
	void TearDown() override { EXPECT_EQ(unload_panstep(), 0); }
};

TEST_F(Panstepctl, InfoGivesTheLoadedGeometry)
{
	Outcome j = panstepctl({"--json", "x", "info"});
	EXPECT_EQ(j.status, 0) << j.err;
	EXPECT_EQ(j.out,
		  "{\"device\":\"x-motor\",\"angle_range\":20,\"max_speed\":900,"
		  "\"max_steps\":227,\"phy_min_steps\":-56,\"phy_max_steps\":284,"
		  "\"step0_angle\":0,\"forward_direction\":1,\"steps_per_degree\":11.350}\n");
	Outcome t = panstepctl({"tilt", "info"});
	EXPECT_EQ(t.status, 0) << t.err;
	EXPECT_EQ(t.out,
		  "y-motor:\n"
		  "\tangle range:     30 degrees, step 0 at 0 degrees, steps grow with the angle\n"
		  "\tuser range:      0..120 steps (4.00 steps a degree)\n"
		  "\tphysical range:  -8..128 steps\n"
		  "\tspeed limit:     900 (90.0 degrees/s)\n");
	// a path works like the short name, and names the device in the output
	std::string by_path = j.out;
	by_path.replace(by_path.find("x-motor"), 7, "/dev/x-motor");
	EXPECT_EQ(panstepctl({"/dev/x-motor", "info", "-j"}).out, by_path);
}

TEST_F(Panstepctl, MovementsWithWaitEndWhereTheStatusSays)
{
	Axis x("x-motor"), y("y-motor");
	quiet_ok({"x", "move-to", "100", "--wait"});
	EXPECT_EQ(x.status().steps, 100);
	EXPECT_EQ(x.status().is_rotating, 0);
	Outcome s = panstepctl({"x", "status", "--json"});
	EXPECT_EQ(s.status, 0);
	EXPECT_EQ(s.out, "{\"device\":\"x-motor\",\"steps\":100,\"angle\":8.8,\"speed\":0,"
			 "\"is_rotating\":false,\"is_calibrating\":false,\"direction\":1}\n");

	quiet_ok({"x", "move-by", "-30", "--speed", "300", "--wait"});
	Outcome t = panstepctl({"x", "status"});
	EXPECT_EQ(t.out, "x-motor:\n"
			 "\tposition:   70 steps (6.2 degrees)\n"
			 "\tstate:      at rest\n"
			 "\tspeed:      300 (30.0 degrees/s)\n"
			 "\tdirection:  -1\n");

	// clamped to the user range, unless asked not to be
	quiet_ok({"y", "move-by", "-500", "--wait"});
	EXPECT_EQ(y.status().steps, 0);
	quiet_ok({"y", "move-by", "-20", "--no-clamp", "--wait"});
	EXPECT_EQ(y.status().steps, -20);
	quiet_ok({"y", "rotate", "1", "--phy", "--wait"});
	EXPECT_EQ(y.status().steps, 128);
}

TEST_F(Panstepctl, LimitsNarrowTheUserRange)
{
	Axis x("x-motor");
	KernelLog log;
	refused({"x", "limit", "50", "10"}, "panstepctl: x-motor: limit: Invalid argument\n");
	quiet_ok({"x", "limit", "10", "50"});
	refused({"x", "move-to", "100"}, "panstepctl: x-motor: move-to: Invalid argument\n");
	EXPECT_EQ(log.count_level("abs mv steps_pos:100 invalid", 3), 1);
	quiet_ok({"x", "rotate", "-1", "--wait"});
	EXPECT_EQ(x.status().steps, 10);
	quiet_ok({"x", "move-to", "100", "--phy", "--wait"}); // the physical range is not narrowed
	EXPECT_EQ(x.status().steps, 100);
	quiet_ok({"x", "limit", "0", "0"}); // equal: back to 0..max_steps
	quiet_ok({"x", "rotate", "1", "--wait"});
	EXPECT_EQ(x.status().steps, 227);
}

TEST_F(Panstepctl, StopEndsAMovementPartWay)
{
	Axis x("x-motor");
	quiet_ok({"x", "rotate", "1", "--speed", "100"}); // 113 Hz: about two seconds for 227 steps
	sleep_ms(300);
	EXPECT_EQ(x.status().is_rotating, 1);
	quiet_ok({"x", "stop"}); // returns once the axis is at rest
	motor_status s = x.status();
	EXPECT_EQ(s.is_rotating, 0);
	EXPECT_GT(s.steps, 0);
	EXPECT_LT(s.steps, 227);
	Outcome st = panstepctl({"x", "status"});
	EXPECT_NE(st.out.find("\tstate:      at rest\n"), std::string::npos) << st.out;
}

TEST_F(Panstepctl, CalibrationRefusesActionsWithEbusyUntilItEnds)
{
	// 10 degrees/s: the calibration takes seconds, time enough for the commands below
	ASSERT_EQ(unload_panstep(), 0);
	ModuleParams slow = both_axes_params();
	set_param(slow, 'X', "MAX_SPEED", "100");
	ASSERT_EQ(load_panstep(slow), 0);
	Axis x("x-motor");
	quiet_ok({"x", "calibrate", "1"}); // returns at once
	refused({"x", "calibrate", "1"},
		"panstepctl: x-motor: calibrate: Device or resource busy\n");
	refused({"x", "stop"}, "panstepctl: x-motor: stop: Device or resource busy\n");
	refused({"x", "move-to", "5"}, "panstepctl: x-motor: move-to: Device or resource busy\n");
	Outcome s = panstepctl({"x", "status", "-j"});
	EXPECT_EQ(s.status, 0);
	EXPECT_NE(s.out.find("\"is_calibrating\":true"), std::string::npos) << s.out;
	quiet_ok({"x", "limit", "0", "0"}); // limits still work
	quiet_ok({"x", "wait"});
	EXPECT_EQ(x.status().is_calibrating, 0);
	EXPECT_EQ(x.status().steps, -56); // against the high end, then across to the low one

	quiet_ok({"x", "calibrate", "1", "--stay", "--wait"});
	EXPECT_EQ(x.status().steps, 284);
	EXPECT_EQ(x.status().is_calibrating, 0);
	quiet_ok({"y", "calibrate", "-1", "--stay", "--wait"});
	EXPECT_EQ(panstepctl({"y", "status", "--json"}).out,
		  "{\"device\":\"y-motor\",\"steps\":-8,\"angle\":-2.0,\"speed\":900,"
		  "\"is_rotating\":false,\"is_calibrating\":false,\"direction\":-1}\n");
}

TEST_F(Panstepctl, DumpWritesTheFiveLinesToTheKernelLog)
{
	KernelLog log;
	quiet_ok({"x", "dump"});
	const auto &got = log.all();
	ASSERT_EQ(got.size(), 5u);
	EXPECT_EQ(got[0].text.rfind("name:x-motor, steps:0 speed:900 ", 0), 0u) << got[0].text;
	EXPECT_EQ(got[4].text, "-------------------------------------------");
}

TEST_F(Panstepctl, RefusalsAndUsageErrorsHaveTheirExitStatus)
{
	KernelLog log;
	refused({"x", "calibrate", "0"}, "panstepctl: x-motor: calibrate: Invalid argument\n");
	refused({"x", "move-to", "5000"}, "panstepctl: x-motor: move-to: Invalid argument\n");
	EXPECT_EQ(log.count_level("abs mv steps_pos:5000 invalid", 3), 1);
	refused({"/dev/null", "status"}, "panstepctl: /dev/null: status: Inappropriate ioctl for "
					 "device (not a panstep axis node?)\n");
	refused({"/dev/rtc0", "info"},
		"panstepctl: /dev/rtc0: info: Inappropriate ioctl for device "
		"(not a panstep axis node?)\n");
	refused({"/dev/nonexistent", "info"},
		"panstepctl: /dev/nonexistent: open /dev/nonexistent: No such file or directory\n");
	Outcome u = panstepctl({"x", "move-to", "nine"});
	EXPECT_EQ(u.status, 2);
	EXPECT_EQ(u.err, "panstepctl: invalid POS 'nine': a whole number from -32768 to 32767\n"
			 "Try 'panstepctl --help' for more information.\n");
	Axis x("x-motor");
	EXPECT_EQ(x.status().steps, 0); // nothing refused moved the axis
	EXPECT_EQ(x.status().is_rotating, 0);
}

// goto: both axes to their targets (degrees through the geometry: 15 of 20 degrees = 170 of
// 227 steps, 25 of 30 = 100 of 120), the last steps of both within two step periods in the
// coil trace; the plan is printed, the arrivals come from the events.
TEST_F(Panstepctl, GotoEndsBothAxesTogether)
{
	Axis x("x-motor"), y("y-motor");
	clear_trace();
	Outcome r = panstepctl({"goto", "15", "25", "--deg", "--wait"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("goto: x-motor arrived at 170, y-motor arrived at 100"),
		  std::string::npos)
	    << r.out;
	EXPECT_EQ(x.status().steps, 170);
	EXPECT_EQ(y.status().steps, 100);
	StepTrace tx = step_trace(coil_writes(read_trace(), x_first_line, 0), false, 0, 1);
	StepTrace ty = step_trace(coil_writes(read_trace(), y_first_line, 0), false, 0, 1);
	ASSERT_EQ(tx.step_ns.size(), 170u);
	ASSERT_EQ(ty.step_ns.size(), 100u);
	std::vector<double> ix = step_intervals(tx), iy = step_intervals(ty);
	double period = std::max(ix.back(), iy.back());
	double spread = std::fabs(double(tx.step_ns.back()) - double(ty.step_ns.back()));
	std::printf("goto: last steps %.3f ms apart, last step period %.3f ms\n", spread / 1e6,
		    period / 1e6);
	EXPECT_LE(spread, 2 * period);
}

// events prints the events of both axes as they come, one JSON object a line, and ends after
// --count of them; wait returns at the event.
TEST_F(Panstepctl, EventsPrintBothAxesAsTheyCome)
{
	cambase_testing::Program events(panstepctl_path, {"events", "--json", "--count", "2"});
	sleep_ms(300); // the nodes are open before the movements start
	quiet_ok({"y", "move-to", "40"});
	quiet_ok({"x", "move-to", "20"});
	quiet_ok({"y", "wait"});
	quiet_ok({"x", "wait"});
	Outcome r = events.finish();
	EXPECT_EQ(r.status, 0) << r.err;
	const std::string &text = r.out;
	std::printf("%s%s", text.c_str(), r.err.c_str());
	EXPECT_NE(text.find("{\"device\":\"y-motor\",\"seq\":1,\"type\":\"arrived\",\"steps\":40,"),
		  std::string::npos);
	EXPECT_NE(text.find("{\"device\":\"x-motor\",\"seq\":1,\"type\":\"arrived\",\"steps\":20,"),
		  std::string::npos);
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

} // namespace
