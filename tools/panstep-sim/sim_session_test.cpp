// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The transcript of a simulated run says when the driver clamped a relative move.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "module_params.h"
#include "sim_actions.h"
#include "sim_session.h"

namespace
{

using namespace panstep_tool;

// Runs the actions on the default set (tilt: user range 0..720 steps, mechanical ends -40 and
// 760) and returns the transcript after loading.
std::string transcript(const std::vector<std::string> &words)
{
	std::vector<Action> actions;
	EXPECT_EQ(group_actions(words, &actions), "");
	reset_params();
	for (const std::string &p : default_params())
		EXPECT_EQ(apply_param(p), "");
	FILE *out = std::tmpfile();
	{
		Session s(out);
		EXPECT_EQ(s.load(), 0);
		for (const Action &a : actions)
			s.run(a);
		EXPECT_TRUE(s.settle(60ULL * 1000000000ULL));
	}
	std::string text;
	std::rewind(out);
	for (int c; (c = std::fgetc(out)) != EOF;)
		text += static_cast<char>(c);
	std::fclose(out);
	return text;
}

TEST(SimSession, ClampedRelativeMovesAreSaid)
{
	struct {
		std::vector<std::string> words;
		const char *note; // "" when none may appear
	} cases[] = {
	    {{"y:move-by 1000 --wait"},
	     "  (the driver clamped the move: 0 + 1000 = 1000 lies beyond the user range 0..720, "
	     "the axis went to 720; --no-clamp lifts the clamp)\n"},
	    {{"y:move-by 700 --wait", "y:move-by -900 --wait"},
	     "  (the driver clamped the move: 700 - 900 = -200 lies beyond the user range 0..720, "
	     "the axis went to 0; --no-clamp lifts the clamp)\n"},
	    {{"y:move-by -50 --phy --wait"},
	     "  (the driver clamped the move: 0 - 50 = -50 lies beyond the physical range "
	     "-40..760, "
	     "the axis went to -40; --no-clamp lifts the clamp)\n"},
	    {{"y:move-by -50 --no-clamp --wait"}, ""},
	    {{"y:move-by 720 --wait"}, ""},
	};
	for (const auto &c : cases) {
		std::string t = transcript(c.words);
		if (*c.note)
			EXPECT_NE(t.find(c.note), std::string::npos) << t;
		else
			EXPECT_EQ(t.find("clamped"), std::string::npos) << t;
	}
}

} // namespace
