// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// goto in the simulated run: both axes of the default set to each demo preset, the last steps
// of the two movements in the step trace (the driver's own coil writes) together, and the
// refusals of what a scenario cannot do with two axes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "module_params.h"
#include "sim_actions.h"
#include "sim_session.h"

namespace
{

using namespace panstep_tool;

class SimGoto : public ::testing::Test
{
protected:
	void SetUp() override
	{
		reset_params();
		for (const std::string &p : default_params())
			ASSERT_EQ(apply_param(p), "");
		out_ = std::tmpfile();
		session_ = new Session(out_);
		ASSERT_EQ(session_->load(), 0);
	}
	void TearDown() override
	{
		delete session_;
		std::fclose(out_);
	}
	int run(const std::string &text)
	{
		Action a;
		EXPECT_EQ(parse_action(text, &a), "") << text;
		return session_->run(a);
	}
	// Each axis's last step since the last action was issued: time and position (0, 0 when
	// the axis made none).
	std::array<TraceRow, 2> last_steps()
	{
		std::array<TraceRow, 2> last{};
		uint64_t since = session_->issued().back().t_ns;
		for (const TraceRow &r : session_->trace().rows)
			if (r.kind == "step" && r.t_ns >= since)
				last[r.axis] = r;
		return last;
	}

	FILE *out_ = nullptr;
	Session *session_ = nullptr;
};

TEST_F(SimGoto, PresetsEndTogether)
{
	ASSERT_EQ(run("calibrate 1 --wait"), 0);
	struct {
		const char *action;
		int pan, tilt;
	} presets[] = {{"goto 175 45 --deg --wait", 1991, 360},
		       {"goto 40 20 --deg --wait", 455, 160},
		       {"goto 300 60 --deg --wait", 3413, 480},
		       {"goto 3413 478 --wait", 0, 478}}; // pan stays: nothing to match
	for (const auto &p : presets) {
		SCOPED_TRACE(p.action);
		ASSERT_EQ(run(p.action), 0);
		std::array<TraceRow, 2> last = last_steps();
		EXPECT_EQ(last[0].position, p.pan);
		EXPECT_EQ(last[1].position, p.tilt);
		if (!p.pan || !p.tilt)
			continue;
		// within one step period at the slow end of the ramps (100 Hz pan, 70 Hz tilt)
		long long spread =
		    static_cast<long long>(last[0].t_ns) - static_cast<long long>(last[1].t_ns);
		EXPECT_LE(std::llabs(spread), 10000000LL);
	}
}

TEST_F(SimGoto, TwoAxisActionsRefusedWhereTheyCannotRun)
{
	EXPECT_EQ(run("x:goto 1 2"), 1);
	EXPECT_EQ(run("events --count 1"), 1);
}

} // namespace
