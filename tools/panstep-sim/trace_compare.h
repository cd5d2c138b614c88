/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Two step traces of the same commands side by side (the real module's and the
// simulation's): movement by movement, the steps, their phases and their timing.
#pragma once

#include <cstdio>

#include "step_trace.h"

namespace panstep_tool
{

struct Comparison {
	bool same_steps = true; // as many movements and steps, every step in the same phase
	int phase_mismatches = 0;
	int step_differences = 0;	    // movements whose step counts differ
	int movement_differences = 0;	    // axes whose movement counts differ
	double max_interval_diff_ns = 0;    // largest |device - simulation| step interval
	double median_interval_diff_ns = 0; // over all steps both have
	double duration_diff_ns = 0;	    // sum of the movements' durations, device - simulation
};

// Compares device with sim, printing a table of the movements and a summary per axis to out.
Comparison compare_traces(FILE *out, const Trace &device, const Trace &sim);

} // namespace panstep_tool
