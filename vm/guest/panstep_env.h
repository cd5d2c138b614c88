/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The stepper driver as the guest tests see it: parameter sets, loading, the axis nodes and
// their commands through the user-space API header, and waits.
#pragma once

#include "axis_calls.h"
#include "modules.h"

#include <functional>
#include <panstep.h>
#include <string>
#include <test_axes.h>

// The test chip's lines (vm/boards/test-axes.env): the pan axis uses 256..259 (A..D), the
// tilt axis 260..263.
constexpr unsigned x_first_line = test_chip_base;
constexpr unsigned y_first_line = test_chip_base + test_axis_lines;
constexpr int motor_major = 151;

// The test boards' two-axis set (vm/boards/test-axes.env), on the test chip's lines.
// Pan axis: "24BYJ48_64" (1000 Hz), user range 0..20 degrees = 0..227 steps, mechanical
// ends -5 and 25 degrees = -56 and 284 steps, speed limit 90 degrees/s.
ModuleParams x_axis_params();
// Tilt axis: "35BYJ46_30" (700 Hz, 4 steps a degree), 0..30 degrees = 0..120 steps,
// mechanical ends -2 and 32 degrees = -8 and 128 steps.
ModuleParams y_axis_params();
// Both axes.
ModuleParams both_axes_params();
// Sets CONFIG_<axis>_MOTOR_<suffix> = value in params.
void set_param(ModuleParams &params, char axis, const std::string &suffix,
	       const std::string &value);

int load_panstep(const ModuleParams &params);
void sleep_ms(int ms);
// Whether done() came true within timeout_ms, looked at every 10 ms.
bool wait_for(const std::function<bool()> &done, int timeout_ms = 10000);
int unload_panstep();

// An open axis node; every call returns 0 (or the ioctl's result) or the negative errno.
class Axis : public AxisCalls<Axis>
{
public:
	explicit Axis(const std::string &name, int flags = 0); // flags added to O_RDONLY
	~Axis();
	Axis(const Axis &) = delete;
	Axis &operator=(const Axis &) = delete;
	int fd() const { return fd_; }
	bool is_open() const { return fd_ >= 0; }
	int open_error() const { return open_errno_; }

	int ioctl(unsigned long cmd, void *arg);
	static void pause_ms(int ms) { sleep_ms(ms); }

private:
	int fd_;
	int open_errno_;
};

// The four lines of an axis at the idle level and released. The runner releases them just
// after the end of the movement is flagged, so a waiter on another processor may look first:
// the release is waited for, bounded.
void expect_lines_idle_and_released(unsigned first_line, int idle_level = 0);

// True where the guest clock counts emulated instructions ("vmtest.clock=icount" on the
// kernel command line): step periods are then exact. Where the guest clock follows the
// host's (the two-processor board), they carry the host's jitter.
bool step_timing_is_exact();
// A measured/expected timing ratio: checked within tolerance where step timing is exact,
// otherwise only printed.
void expect_timing_ratio(double ratio, double tolerance, const std::string &what);
