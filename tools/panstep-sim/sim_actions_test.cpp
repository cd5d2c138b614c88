// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Actions of a simulated run: axis prefixes, times, and the grouping of words into actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_actions.h"

namespace
{

using panstep_tool::Action;

// Checks the action parser from single texts up to lists of words. The first two tests give
// parse_action one text at a time and compare either the fields of the Action or the full refusal.
// The last passes separate words to group_actions and looks at where one action ends and the next
// begins.
TEST(SimActions, AxisTimeAndCommand)
{
	struct {
		const char *text;
		int axis;
		bool timed, relative;
		// Times are expected in nanoseconds: "1.5s" is 1.5 * 1e9 = 1500000000, and "+250us" is
		// 250000 with relative set.
		uint64_t at_ns;
		int kind, type, value;
		const char *shown;
	} cases[] = {
	    {"x:move-to 300 --wait", 0, false, false, 0, PCTL_ACTION, MOTOR_ACTION_ABS_MOVE, 300,
	     "move-to 300 --wait"},
	    {"stop@120ms", -1, true, false, 120000000, PCTL_ACTION, MOTOR_ACTION_STOP, 0,
	     "stop@120ms"},
	    {"tilt:calibrate@1.5s -1", 1, true, false, 1500000000, PCTL_ACTION,
	     MOTOR_ACTION_CALIBRATE, -1, "calibrate@1.5s -1"},
	    {"pan:move-by@+250us -20", 0, true, true, 250000, PCTL_ACTION, MOTOR_ACTION_REL_MOVE,
	     -20, "move-by@+250us -20"},
	    {"y:status", 1, false, false, 0, PCTL_STATUS, 0, 0, "status"},
	    {"wait@800ns", -1, true, false, 800, PCTL_WAIT, 0, 0, "wait@800ns"},
	};
	for (const auto &c : cases) {
		Action a;
		// ASSERT ends the test here, since the fields of a refused action would say nothing
		// useful.
		ASSERT_EQ(panstep_tool::parse_action(c.text, &a), "") << c.text;
		EXPECT_EQ(a.axis, c.axis) << c.text;
		EXPECT_EQ(a.timed, c.timed) << c.text;
		EXPECT_EQ(a.relative, c.relative) << c.text;
		EXPECT_EQ(a.at_ns, c.at_ns) << c.text;
		EXPECT_EQ(a.request.kind, c.kind) << c.text;
		// Status and wait requests are not motor actions, so their type and value are placeholders
		// in the table and are not compared.
		if (c.kind == PCTL_ACTION) {
			EXPECT_EQ(a.request.action.type, c.type) << c.text;
			EXPECT_EQ(a.request.action.value, c.value) << c.text;
		}
		EXPECT_EQ(a.text, c.shown);
	}
}

TEST(SimActions, RefusedActionsSayWhy)
{
	// "@5" fails for want of a unit, "@-5ms" because a duration must start with a digit, and
	// "@1e9s" because it exceeds the limit of 1e13 ns.
	struct {
		const char *text;
		const char *err;
	} cases[] = {
	    {"z:stop", "unknown axis 'z' in 'z:stop': x, y, pan or tilt"},
	    {"x:move-to@5 1",
	     "invalid time '@5' in 'x:move-to@5 1': a number with ns, us, ms or s"},
	    {"stop@-5ms", "invalid time '@-5ms' in 'stop@-5ms': a number with ns, us, ms or s"},
	    {"stop@1e9s", "invalid time '@1e9s' in 'stop@1e9s': a number with ns, us, ms or s"},
	    {"x:move-to", "move-to needs POS in 'x:move-to'"},
	    {"x:status --help", "--help and --version are no actions ('x:status --help')"},
	    {"  ", "empty action"},
	};
	for (const auto &c : cases) {
		Action a;
		EXPECT_EQ(panstep_tool::parse_action(c.text, &a), c.err) << c.text;
	}
}

TEST(SimActions, WordsGroupIntoActionsAtEachCommand)
{
	std::vector<Action> got;
	// Eight arguments make four actions. "y:move-by -5 --phy" arrives as one argument with spaces
	// and is split first; "-1" and "--stay" are no commands, so they join the calibrate before
	// them.
	ASSERT_EQ(panstep_tool::group_actions({"x:move-to", "300", "--wait", "y:move-by -5 --phy",
					       "stop@+20ms", "x:calibrate", "-1", "--stay"},
					      &got),
		  "");
	std::vector<std::string> texts;
	for (const Action &a : got)
		texts.push_back(a.text);
	EXPECT_EQ(texts, (std::vector<std::string>{"move-to 300 --wait", "move-by -5 --phy",
						   "stop@+20ms", "calibrate -1 --stay"}));
	EXPECT_EQ(got[1].request.action.flags, MOTOR_FLAG_PHY);
	// --stay shows up as a different action type, while --phy above sets a flag.
	EXPECT_EQ(got[3].request.action.type, MOTOR_ACTION_CALIBRATE_STAY);

	// group_actions appends to its output, so the earlier results are cleared first. "300" stands
	// before any command, becomes a text of its own and is refused before "x:stop" is parsed.
	got.clear();
	EXPECT_EQ(panstep_tool::group_actions({"300", "x:stop"}, &got),
		  "unknown command '300' in '300'");
}

} // namespace
