/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The contract suites' fixture and helpers, on top of the backend's rig (axis_rig.h).
#pragma once

#include "axis_calls.h"
#include "axis_rig.h"

#include <gtest/gtest.h>

namespace panstep_contract
{

// An open axis node: every call returns 0 (or the ioctl's result) or the negative errno.
class Axis : public AxisCalls<Axis>
{
public:
	explicit Axis(const std::string &name, int flags = 0);
	bool is_open() const { return file_ != nullptr; }
	int open_error() const { return -error_; } // the errno of a refused open

	int ioctl(unsigned long cmd, void *arg);
	static void pause_ms(int ms) { rig().sleep_ms(ms); }
	void close() { file_.reset(); }

private:
	int error_ = 0; // before file_, which the constructor's open sets it with
	std::unique_ptr<AxisFile> file_;
};

// The log lines since the last mark with the given text (and level).
int log_count(const std::string &text, Level level);
bool log_contains(const std::string &fragment);

// The table index after pos steps from 0: where a movement from pos starts.
inline int phase_at(int pos)
{
	return ((pos % 8) + 8) % 8;
}

// Loads in SetUp, unloads in TearDown; checks nothing is left.
class Contract : public ::testing::Test
{
protected:
	void SetUp() override { rig().begin(); }
	void TearDown() override
	{
		if (loaded_) {
			EXPECT_EQ(rig().unload(), 0);
		}
		rig().end();
	}
	void load(const Params &p)
	{
		ASSERT_EQ(rig().load(p), 0);
		loaded_ = true;
		if (rig().coils())
			rig().coils()->clear();
	}
	void unload()
	{
		ASSERT_EQ(rig().unload(), 0);
		loaded_ = false;
	}
	// Loads a changed set where the backend takes parameters; skips the test elsewhere.
	bool load_changed(const Params &p)
	{
		if (!rig().takes_params())
			return false;
		load(p);
		return true;
	}
	// The four lines of an axis at the idle level and released. The runner releases them
	// just after the end of the movement is flagged: the release is waited for, bounded.
	void expect_lines_idle_and_released(char axis, int idle_level = 0);

	bool loaded_ = false;
};

#define SKIP_WITHOUT_PARAMS()                                                                      \
	GTEST_SKIP() << "the axes come from the device tree: no parameter set to change"

} // namespace panstep_contract
