/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The picture of a simulated run: for each axis, step frequency and position against time
// (the speed ramp's acceleration, cruise and deceleration marked, the end stops, the user
// range, calibrations and the position they set, the actions issued) and a close-up of each
// movement's ramps. Plain SVG 1.1 written by hand, deterministic for a given trace.
//
// Every chart is a <g class="chart ..."> whose data-t0-ns/data-t1-ns/data-x0/data-x1 and
// data-v0/data-v1/data-y0/data-y1 attributes give its linear transforms, so that the plotted
// points can be mapped back to the trace's rows.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "sim_session.h"
#include "step_trace.h"

namespace panstep_tool
{

// heading, when given, is a line above the axes that says where the trace comes from.
void write_svg(std::ostream &out, const Trace &trace, const std::array<AxisSetup, 2> &axes,
	       const std::vector<IssuedAction> &actions, const std::string &heading = "");

// PREFIX.csv (the trace's rows) and PREFIX.svg (its plot); false when either could not be
// written.
bool write_trace_files(const std::string &prefix, const Trace &trace,
		       const std::array<AxisSetup, 2> &axes,
		       const std::vector<IssuedAction> &actions, const std::string &heading = "");

} // namespace panstep_tool
