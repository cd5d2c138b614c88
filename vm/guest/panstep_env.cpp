// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "panstep_env.h"

#include "coil_trace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

// Builds the driver's parameter sets, loads and unloads its module, and gives the tests an axis
// node, waits and timing checks. The set builders write through this setter, where a later value
// for a key replaces the earlier one, and load_panstep hands the finished set on. Whether a timing
// ratio is asserted or only printed depends on the kernel command line.
void set_param(ModuleParams &params, char axis, const std::string &suffix, const std::string &value)
{
	params[std::string("CONFIG_") + axis + "_MOTOR_" + suffix] = value;
}

// One axis of the test boards' set: supported, on its lines of the test chip.
static ModuleParams axis_params(char axis, unsigned first_line)
{
	ModuleParams p;
	set_param(p, axis, "SUPPORT", "1");
	const char *coils[] = {"GPIO_A", "GPIO_B", "GPIO_C", "GPIO_D"};
	for (unsigned i = 0; i < 4; i++)
		set_param(p, axis, coils[i], std::to_string(first_line + i));
	// The first character of an entry's name picks the axis; the suffix starts at the third, so
	// the second is skipped.
	for (const TestAxisSetting &s : test_axes_set)
		if (s.name[0] == axis)
			set_param(p, axis, s.name + 2, s.value);
	return p;
}

ModuleParams x_axis_params()
{
	ModuleParams p = axis_params('X', x_first_line);
	set_param(p, 'Y', "SUPPORT", "0");
	return p;
}

ModuleParams y_axis_params()
{
	ModuleParams p = axis_params('Y', y_first_line);
	set_param(p, 'X', "SUPPORT", "0");
	return p;
}

ModuleParams both_axes_params()
{
	ModuleParams p = axis_params('X', x_first_line);
	ModuleParams y = axis_params('Y', y_first_line);
	// The axis letter is part of each key, so the two sets cannot collide.
	p.insert(y.begin(), y.end());
	return p;
}

int load_panstep(const ModuleParams &params)
{
	return load_module("panstep", params);
}

void sleep_ms(int ms)
{
	// tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
	timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
	nanosleep(&ts, nullptr);
}

bool wait_for(const std::function<bool()> &done, int timeout_ms)
{
	for (int waited = 0; waited < timeout_ms; waited += 10) {
		if (done())
			return true;
		sleep_ms(10);
	}
	// One last look after the final sleep; with a timeout of 0 it is the only one.
	return done();
}

int unload_panstep()
{
	return unload_module("panstep");
}

// fd_ is declared before open_errno_, so open() has run when errno is read.
Axis::Axis(const std::string &name, int flags)
    : fd_(open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | flags)),
      open_errno_(fd_ < 0 ? errno : 0)
{
}

Axis::~Axis()
{
	if (fd_ >= 0)
		close(fd_);
}

int Axis::ioctl(unsigned long cmd, void *arg)
{
	// The leading :: reaches the system call; without it the method would call itself.
	int r = ::ioctl(fd_, cmd, arg);
	return r < 0 ? -errno : r;
}

void expect_lines_idle_and_released(unsigned first_line, int idle_level)
{
	// Gives up after 2000 looks without failing; the checks below then report each line still
	// held.
	for (int waited = 0; waited < 2000; waited++) {
		bool released = true;
		for (unsigned l = first_line; l < first_line + 4; l++)
			released &= line_state(l).label == "-";
		if (released)
			break;
		sleep_ms(1);
	}
	for (unsigned l = first_line; l < first_line + 4; l++) {
		LineState s = line_state(l);
		EXPECT_EQ(s.level, idle_level) << "line " << l;
		EXPECT_EQ(s.label, "-") << "line " << l;
	}
}

bool step_timing_is_exact()
{
	std::ifstream in("/proc/cmdline");
	std::string cmdline;
	std::getline(in, cmdline);
	return cmdline.find("vmtest.clock=icount") != std::string::npos;
}

void expect_timing_ratio(double ratio, double tolerance, const std::string &what)
{
	if (step_timing_is_exact()) {
		EXPECT_NEAR(ratio, 1.0, tolerance) << what;
		return;
	}
	printf("TIMING (not checked, the guest clock follows the host's): %s: ratio %.4f\n",
	       what.c_str(), ratio);
}
