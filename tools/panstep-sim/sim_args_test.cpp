// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// panstep-sim's command line: its options anywhere, parameters and actions in order, scenario
// files where they are named, and no silent tour for a file without actions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim_args.h"

namespace
{

using panstep_tool::SimArgs;

// Drives parse_args with whole argument lists, using real scenario files in the test's temporary
// directory. The fixture writes those files, remembers their paths and deletes them after each
// test. actions_of and params_of flatten the parsed lists into single strings, so that one
// comparison covers content and order alike. The tests cover accepted command lines, the choice of
// the tour and the usage errors.
class SimArgsTest : public ::testing::Test
{
protected:
	// A scenario file with this text; its path.
	std::string file(const std::string &name, const std::string &text)
	{
		std::string path = ::testing::TempDir() + "sim_args_" + name;
		// The temporary stream closes at the end of the statement, so the text is on disk before
		// parse_args opens the file.
		std::ofstream(path) << text;
		files_.push_back(path);
		return path;
	}
	void TearDown() override
	{
		// googletest calls TearDown after a failed ASSERT in the test body too, so the files are
		// removed in that case as well.
		for (const std::string &f : files_)
			std::remove(f.c_str());
	}
	std::vector<std::string> files_;
};

std::string actions_of(const SimArgs &a)
{
	std::string out;
	// An action for every loaded axis has axis -1 and is shown without a prefix; " | " marks where
	// one action ends.
	for (const auto &x : a.actions)
		out += (out.empty() ? "" : " | ") +
		       std::string(x.axis == 0	 ? "x:"
				   : x.axis == 1 ? "y:"
						 : "") +
		       x.text;
	return out;
}

std::string params_of(const SimArgs &a)
{
	std::string out;
	for (const auto &p : a.params)
		out += (out.empty() ? "" : " ") + p;
	return out;
}

TEST_F(SimArgsTest, OptionsAnywhere)
{
	std::string patrol = file("patrol", "CONFIG_Y_MOTOR_END_ANGLE=80\nx:move-to 500 --wait\n");
	// The second case names the output twice, and the later "o2" wins; its file's action lands
	// between the stop and the status. In the third, a parameter stands inside an action, yet
	// "--wait" still joins the move.
	struct {
		std::vector<std::string> args;
		const char *prefix;
		bool bare;
		const char *params;
		const char *actions;
	} cases[] = {
	    {{"CONFIG_X_MOTOR_MAX_SPEED=300", "-f", patrol},
	     "panstep-sim",
	     false,
	     "CONFIG_X_MOTOR_MAX_SPEED=300 CONFIG_Y_MOTOR_END_ANGLE=80",
	     "x:move-to 500 --wait"},
	    {{"x:stop", "-o", "out/run", "--bare", "--file=" + patrol, "y:status", "--output=o2"},
	     "o2",
	     true,
	     "CONFIG_Y_MOTOR_END_ANGLE=80",
	     "x:stop | x:move-to 500 --wait | y:status"},
	    {{"x:move-to", "300", "--speed", "50", "CONFIG_X_MOTOR_DIRECTION=-1", "--wait"},
	     "panstep-sim",
	     false,
	     "CONFIG_X_MOTOR_DIRECTION=-1",
	     "x:move-to 300 --speed 50 --wait"},
	};
	for (const auto &c : cases) {
		SimArgs a;
		ASSERT_EQ(panstep_tool::parse_args(c.args, &a), "") << c.actions;
		EXPECT_EQ(a.prefix, c.prefix) << c.actions;
		EXPECT_EQ(a.bare, c.bare) << c.actions;
		EXPECT_EQ(params_of(a), c.params) << c.actions;
		EXPECT_EQ(actions_of(a), c.actions);
		// Each case has at least one action, which rules the tour out.
		EXPECT_FALSE(a.tour) << c.actions;
	}
}

TEST_F(SimArgsTest, TourOnlyWithoutActionsOrFiles)
{
	SimArgs none;
	// A parameter alone is no action, so the tour still runs, with that parameter set.
	ASSERT_EQ(panstep_tool::parse_args({"CONFIG_X_MOTOR_MAX_SPEED=300"}, &none), "");
	EXPECT_TRUE(none.tour);

	std::string comments = file("comments", "# nothing yet\n\n   # still nothing\n");
	std::string params = file("params", "CONFIG_X_MOTOR_MAX_SPEED=300\n");
	// Neither file holds an action: one has only comments and blank lines, the other only a
	// parameter. Both must be refused rather than start the tour.
	for (const std::string &f : {comments, params}) {
		SimArgs a;
		EXPECT_EQ(panstep_tool::parse_args({"-f", f}, &a),
			  "no actions in " + f +
			      " (only comments, blank lines or parameters): nothing to run");
	}
}

TEST_F(SimArgsTest, UsageErrors)
{
	// The fault is on the second line, so the expected error carries the file's path and ":2:".
	std::string bad = file("bad", "x:status\nq:status\n");
	// The error is a std::string because one of them includes a path known only at run time.
	// "--wait" is refused as an option because no command precedes it, while "300" is taken as an
	// action word and refused as a command.
	struct {
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
	    {{"--wait", "x:stop"}, "unknown option '--wait'"},
	    {{"x:stop", "-o"}, "option '-o' needs a value"},
	    {{"--output="}, "empty output prefix"},
	    {{"-f", bad}, bad + ":2: unknown axis 'q' in 'q:status': x, y, pan or tilt"},
	    {{"300", "x:stop"}, "unknown command '300' in '300'"},
	};
	for (const auto &c : cases) {
		SimArgs a;
		EXPECT_EQ(panstep_tool::parse_args(c.args, &a), c.err);
	}
}

} // namespace
