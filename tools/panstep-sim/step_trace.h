/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The step trace of a simulated run: one row per coil frame of an axis (a step or an idle
// write), with the driver's step position, the phase, the four line levels, the step frequency
// and the part of the speed ramp; the movements it is made of; and the CSV form.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace panstep_tool
{

enum class Ramp { none, acc, cruise, dec };
const char *ramp_name(Ramp r); // "", "acc", "cruise", "dec"

struct TraceRow {
	uint64_t t_ns;
	int axis;	  // 0 x-motor, 1 y-motor
	std::string kind; // "step", "idle", "end" (the state when the run ended), or, in a
			  // recorded trace, "released" (lines idle, the movement went on)
	int position;	  // the driver's step count after the frame
	int phase;	  // phase-table index 0..7, -1 for idle
	std::array<int, 4> level;
	int freq_hz; // steps: 1e9 / period to the axis's next frame; else 0
	Ramp ramp;
	bool calibrating; // a calibration was running
	int direction;	  // of the step (not in the CSV)
};

struct Movement {
	int axis;
	size_t first, last; // row indices of the first and last step
	int steps;	    // steps made
	int from, to;	    // positions before the first and after the last step
	int peak_hz;
	int acc_steps, cruise_steps, dec_steps;
	uint64_t t_start, t_end; // first step, the idle frame that ended it
	uint64_t acc_ns, dec_ns;
};

struct Trace {
	std::vector<TraceRow> rows; // by time, then axis
	std::vector<Movement> movements;
};

// Records the driver's step position and calibration flag at every GPIO write from now on;
// lines[axis] are the axis's four lines A..D.
void start_recording(const std::array<std::array<unsigned, 4>, 2> &lines,
		     const std::array<bool, 2> &present);
// Builds the trace from what was recorded, ending with one "end" row per present axis at
// end_ns; gpio_opp[axis] as the axis was loaded.
Trace build_trace(const std::array<std::array<unsigned, 4>, 2> &lines,
		  const std::array<bool, 2> &present, const std::array<bool, 2> &gpio_opp,
		  uint64_t end_ns);

// Sorts the rows by time, then axis, and derives what the frames say: each step's frequency
// and ramp part, and the movements (runs of steps up to the idle frame after them). The rows
// carry time, axis, kind, position, phase, levels, calibrating and direction. jitter_ns: for a
// recorded trace, how much longer than the peak's a step's period may be and still count as
// at the peak (its periods smoothed over nine steps first).
void finish_trace(Trace *trace, uint64_t jitter_ns = 0);

// The CSV: a header line, then one line per row.
void write_csv(std::ostream &out, const Trace &trace);
extern const char *const csv_header;

const char *axis_name(int axis); // "x-motor", "y-motor"

} // namespace panstep_tool
