/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// What the demo's guest recorded of the real module: the panstepctl commands it ran (with
// the guest's clock and exit status), the step counts the driver reported, and the test GPIO
// chip's record of every level written to the coil lines. Read from the guest's dump, one
// record a line:
//   action NS STATUS x|y WORD...    a command (NS: when it was issued)
//   action NS STATUS goto WORD...   a goto, an action on both axes
//   status NS x|y STEPS             the driver's step count, read at rest after a command
//   write NS GPIO LEVEL HOW CHANGED a row of the chip's trace (HOW s: a set, o: a request)
//   dropped N                       writes the chip could not record
// and turned into a step trace like the simulation's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim_actions.h"
#include "sim_session.h"
#include "step_trace.h"

namespace panstep_tool
{

struct ChipWrite {
	uint64_t ns;
	unsigned line;
	int level;
	char how;
};

struct StatusRead {
	uint64_t ns;
	int axis;
	int steps;
};

struct DeviceRun {
	std::vector<IssuedAction> actions; // the words after the device, on the guest's clock
	std::vector<Action> commands;	   // each record's command, as panstep-sim runs it
	std::vector<StatusRead> statuses;
	std::vector<ChipWrite> writes;
	unsigned long dropped = 0;
};

// Parses the dump: "" or "line N: reason".
std::string parse_device_run(const std::string &text, DeviceRun *out);

// What the trace needs to know about an axis beyond its setup: how a step moves through the
// phase table, and where the table index stood at load.
struct AxisStepping {
	int phase_step = 1;
	int start_index = 0;
};

// The step trace of the run with times from its first action: frames from the chip's writes
// (every set of line A starts one, the set of line D completes it; requests change levels
// only), each step's direction from the phase it moved to, the count from 0 at load, set to
// the end stop's step value where a calibration's sweep ended (the end it ran toward), and
// the rows of movements between a calibration and the axis's next accepted movement marked
// calibrating. An idle frame after which the axis steps on without a new request of its
// lines is no end of a movement but a close of the device (the driver's release sets the
// lines idle, the next step drives them again): its row is of kind "released".
// *bad counts frames that are neither a phase nor idle, or that jump phases; *released the
// released rows.
Trace device_trace(const DeviceRun &run, const std::array<AxisSetup, 2> &axes,
		   const std::array<AxisStepping, 2> &stepping, int *bad, int *released);

// The run's actions with times from its first action.
std::vector<IssuedAction> device_actions(const DeviceRun &run);

// Each status read beside the count the trace has at that time: the reads that differ, as
// "x-motor at 12.340 s: driver 1991, trace 1990".
std::vector<std::string> status_mismatches(const DeviceRun &run, const Trace &trace);

} // namespace panstep_tool
