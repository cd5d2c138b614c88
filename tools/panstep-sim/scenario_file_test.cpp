// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Scenario files: each line parsed on its own, refusals with the file, the line and its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario_file.h"

namespace
{

using panstep_tool::Scenario;

// Runs scenario text held in memory through parse_scenario and compares complete results: the
// parameters in file order, the action texts with their axes, or the exact refusal. texts()
// reduces the parsed actions to their strings so that a mismatch prints readably. Only the last
// test goes through read_scenario, with a path that cannot be opened.
std::vector<std::string> texts(const Scenario &s)
{
	std::vector<std::string> out;
	for (const auto &a : s.actions)
		out.push_back(a.text);
	return out;
}

TEST(ScenarioFile, ActionsAndParametersLineByLine)
{
	// One text mixes a full-line comment, a blank line, a trailing comment before CRLF, a leading
	// tab and a last line without a newline.
	const std::string file = "# a patrol\n"
				 "CONFIG_X_MOTOR_MAX_SPEED=300 CONFIG_Y_MOTOR_END_ANGLE=80\n"
				 "\n"
				 "x:move-to 500 --wait   # out\r\n"
				 "\ty:move-by -20\n"
				 "stop@+50ms\n"
				 "CONFIG_X_MOTOR_DIRECTION=-1";
	Scenario s;
	ASSERT_EQ(panstep_tool::parse_scenario("patrol.txt", file, &s), "");
	EXPECT_EQ(s.params, (std::vector<std::string>{"CONFIG_X_MOTOR_MAX_SPEED=300",
						      "CONFIG_Y_MOTOR_END_ANGLE=80",
						      "CONFIG_X_MOTOR_DIRECTION=-1"}));
	EXPECT_EQ(texts(s),
		  (std::vector<std::string>{"move-to 500 --wait", "move-by -20", "stop@+50ms"}));
	// The axis prefix is not part of the action's text, so the axis needs its own check.
	EXPECT_EQ(s.actions[0].axis, 0);
	EXPECT_EQ(s.actions[1].axis, 1);
}

TEST(ScenarioFile, RefusalsNameTheLine)
{
	struct {
		const char *what;
		// A std::string built with an explicit length keeps the NUL bytes of the binary cases,
		// where a plain C string would end at the first one. Columns count from 1: the NUL at
		// index 5 of the sixth case is reported as column 6.
		std::string text;
		const char *err;
	} cases[] = {
	    {"two commands on a line", "x:status\nx:move-to 500 x:frobnicate 3\n",
	     "s.txt:2: too many arguments for move-to: 'x:frobnicate' in 'x:move-to 500 "
	     "x:frobnicate 3'"},
	    {"an unknown axis", "# pan\n\nq:status\n",
	     "s.txt:3: unknown axis 'q' in 'q:status': x, y, pan or tilt"},
	    {"an unknown command", "x:frobnicate",
	     "s.txt:1: unknown command 'frobnicate' in 'x:frobnicate'"},
	    {"a parameter beside an action", "CONFIG_X_MOTOR_MAX_SPEED=3 x:stop\n",
	     "s.txt:1: 'x:stop' is not a parameter: a line of parameters holds only NAME=VALUE "
	     "words"},
	    {"binary input",
	     std::string("\x7f"
			 "ELF\x01\x01\x01\0\0\0\0\n",
			 12),
	     "s.txt:1: not text (byte 0x7f at column 1): a scenario holds one action a line"},
	    {"a NUL in a line", std::string("x:sta\0tus\n", 10),
	     "s.txt:1: not text (byte 0x00 at column 6): a scenario holds one action a line"},
	    {"a bad time", "x:status\nx:stop@5\n",
	     "s.txt:2: invalid time '@5' in 'x:stop@5': a number with ns, us, ms or s"},
	};
	for (const auto &c : cases) {
		// A fresh Scenario for each case keeps one refusal from affecting the next.
		Scenario s;
		EXPECT_EQ(panstep_tool::parse_scenario("s.txt", c.text, &s), c.err) << c.what;
	}
}

TEST(ScenarioFile, MissingFileSaysSo)
{
	Scenario s;
	EXPECT_EQ(panstep_tool::read_scenario("/nonexistent/patrol.txt", &s),
		  "/nonexistent/patrol.txt: No such file or directory");
}

} // namespace
