/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Test harness: loads the driver on the simulation and reads the GPIO trace.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "axis_calls.h"
#include "sim/axis_file.h"
#include "sim/coil_frames.h"
#include "sim/ksim.h"

extern "C" {
#include "core/motor_dev.h"
#include "core/motor_module.h"
}

namespace panstep_test
{

// Lines of the pan axis and of the tilt axis in the standard parameter set.
constexpr std::array<unsigned, 4> kXLines = {10, 11, 12, 13};
constexpr std::array<unsigned, 4> kYLines = {20, 21, 22, 23};

// A working pan axis: "24BYJ48_64", user range 10..350, mechanical 0..355,
// equal gears (10 degrees = 113 steps, max_steps 3868), speed limit 900.
struct motor_params standard_params(int axis);
// The "cambase,panstep" child equal to standard_params(axis) ("pan" or "tilt"), negative
// cells as dtc writes them; a node with the children asked for.
ksim::DtNode standard_child(int axis);
ksim::DtNode standard_node(bool pan, bool tilt);
// Both axes unsupported: tests switch on what they need.
void set_params(const struct motor_params &x, const struct motor_params &y);

// Coil frames of the GPIO trace (driver/sim/coil_frames.h).
using panstep_sim::Frame;
using panstep_sim::frames;
using panstep_sim::step_freqs;
using panstep_sim::steps;

// Runs of steps between idle writes, signed by direction, for phase_step 1:
// start is the phase index before the first frame. A frame that is not one
// half step away from the previous one counts as a run of 10000.
std::vector<int> runs(const std::array<unsigned, 4> &lines, int start);

// Log lines with the given level and text.
int log_count(int level, const std::string &text);
std::string log_text();

// User view of a device: the binding's file operations (driver/sim/axis_file.h).
using panstep_sim::close_dev;
using panstep_sim::File;
using panstep_sim::ioctl_dev;
using panstep_sim::open_dev;

// An open file with the axis calls the contract suites and the guest make (axis_calls.h).
struct AxisFile : File, AxisCalls<AxisFile> {
	int ioctl(unsigned long cmd, void *arg)
	{
		return static_cast<int>(ioctl_dev(*this, static_cast<unsigned>(cmd), arg));
	}
	void pause_ms(int ms) { ksim::sleep_ms(static_cast<unsigned>(ms)); }
};

class Driver : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	// motor_module_init with the current parameters.
	int load();
	void unload();
	motor_dev *dev(int axis) { return motor_devs[axis]; }
	// Waits in virtual time for the axis to come to rest (bounded).
	void settle(int axis, uint64_t timeout_ms = 120000);

	bool loaded_ = false;
};

// The pan axis loaded alone and opened once (f_), as a daemon holds it.
class OpenPanAxis : public Driver
{
protected:
	void SetUp() override;
	void TearDown() override;
	AxisFile f_;
	motor_dev *d_ = nullptr;
};

} // namespace panstep_test
