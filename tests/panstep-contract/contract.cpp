// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "contract.h"

#include "panstep_env.h"

#include <cerrno>
#include <cstdio>

namespace panstep_contract
{

Params x_axis_set()
{
	return x_axis_params();
}

Params both_axes_set()
{
	return both_axes_params();
}

void set_param(Params &params, char axis, const std::string &suffix, const std::string &value)
{
	// Axis 'X' with suffix "GPIO_OPP" gives CONFIG_X_MOTOR_GPIO_OPP; the letter goes in unchanged,
	// so it must be upper case, unlike the coil calls' 'x'.
	params[std::string("CONFIG_") + axis + "_MOTOR_" + suffix] = value;
}

Axis::Axis(const std::string &name, int flags) : file_(rig().open(name, flags, &error_)) {}

int Axis::ioctl(unsigned long cmd, void *arg)
{
	// file_ is null after a refused open or close(), so such calls return an error instead of
	// dereferencing it.
	return file_ ? file_->ioctl(cmd, arg) : -EBADF;
}

// Counts lines whose whole text matches at this level; log_contains takes a fragment at any level.
int log_count(const std::string &text, Level level)
{
	int n = 0;
	for (const LogLine &l : rig().log())
		n += l.level == level && l.text == text;
	return n;
}

bool log_contains(const std::string &fragment)
{
	for (const LogLine &l : rig().log())
		if (l.text.find(fragment) != std::string::npos)
			return true;
	return false;
}

void Contract::expect_lines_idle_and_released(char axis, int idle_level)
{
	CoilRecord *c = rig().coils();
	if (!c)
		return;
	// At most 2000 polls, 1 ms apart; running out is not itself a failure, the checks below report
	// the coil still held.
	for (int waited = 0; waited < 2000; waited++) {
		bool released = true;
		for (int coil = 0; coil < 4; coil++)
			released &= !c->held(axis, coil);
		if (released)
			break;
		rig().sleep_ms(1);
	}
	for (int coil = 0; coil < 4; coil++) {
		EXPECT_EQ(c->level(axis, coil), idle_level) << axis << " coil "
							    << "ABCD"[coil];
		EXPECT_FALSE(c->held(axis, coil)) << axis << " coil "
						  << "ABCD"[coil];
	}
}

namespace
{
struct Banner : ::testing::Environment {
	void SetUp() override { printf("CONTRACT backend: %s\n", rig().describe().c_str()); }
};
// Registered during static initialisation, before RUN_ALL_TESTS; googletest owns and deletes the
// Banner.
[[maybe_unused]] ::testing::Environment *const banner =
    ::testing::AddGlobalTestEnvironment(new Banner);
} // namespace

} // namespace panstep_contract
