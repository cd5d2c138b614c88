/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The GPIO trace of the simulation read as coil frames: one write of all four lines of an
// axis (a step or an idle write), with its phase-table index and step frequencies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace panstep_sim
{

struct Frame {
	uint64_t t_ns;
	std::array<int, 4> level;
	int phase;	   // index into the phase table, -1 for any other pattern
	bool idle;	   // all lines at the idle level
	size_t last_write; // index in ksim::gpio_writes() of the frame's line D write
};

// Groups the GPIO writes to the axis's four lines, in order A..D, into frames; gpio_opp
// inverts the levels before matching the phase table. The low levels set by requesting the
// lines are not frames.
std::vector<Frame> frames(const std::array<unsigned, 4> &lines, bool gpio_opp = false);
// The stepping frames only.
std::vector<Frame> steps(const std::array<unsigned, 4> &lines, bool gpio_opp = false);
// Step frequency after each step but the last, from the period to the next.
std::vector<int> step_freqs(const std::vector<Frame> &steps);

} // namespace panstep_sim
