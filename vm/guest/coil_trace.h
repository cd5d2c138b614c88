/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// What the motor coils received: the test GPIO chip's record of level writes, read from
// debugfs and turned into coil patterns and step times.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct LevelWrite {
	uint64_t ns;
	unsigned line; // GPIO number
	int level;
	char how;     // 's': a set, 'o': a switch to output (a request of the line)
	bool changed; // the level differs from the line's previous one
};

struct LineState {
	unsigned line;
	int level;
	std::string label; // "-" when the line is not requested
};

// The test chip's GPIO character device (for tests that hold lines themselves), or -1.
int open_steptrace_chip();
// Requests lines (chip offsets) as outputs under a consumer name: the line request's fd or -1.
int hold_lines(int chip_fd, const std::vector<unsigned> &offsets, const char *consumer);

void clear_trace();
std::vector<LevelWrite> read_trace();
// Only the writes that changed a level.
std::vector<LevelWrite> level_changes(const std::vector<LevelWrite> &writes);
std::vector<LineState> read_line_states();
LineState line_state(unsigned line);

// One write of the four lines of an axis: the A..D levels as bits 0..3 (A = bit 0), and the
// time of its first line.
struct CoilWrite {
	uint64_t ns;
	unsigned pattern;
};

// Groups the sets of lines first_line + 0..3 (A..D) into coil writes: the driver always
// writes A, B, C, D in that order, so every set of line A starts a write. Requests of the
// lines (switches to output) change the levels but make no write of their own.
std::vector<CoilWrite> coil_writes(const std::vector<LevelWrite> &trace, unsigned first_line,
				   unsigned initial_pattern);

// The pattern of half-step phase index k, A = bit 0.
unsigned phase_pattern(int k);
// Phase index of a pattern, or -1 when it is not one of the eight.
int phase_of(unsigned pattern);

// Median of a list of intervals (ns); 0 for an empty list.
double median(std::vector<double> v);

// The steps of the movements in a list of coil writes: every write of a phase pattern is one
// step; a write of the idle pattern ends a movement. Patterns are taken after undoing the
// inversion of GPIO_OPP (invert = true).
struct StepTrace {
	std::vector<uint64_t> step_ns; // time of each step
	std::vector<int> phase;	       // phase index of each step
	std::vector<uint64_t> idle_ns; // time of each return to idle
	int bad_patterns = 0;	       // writes that are neither a phase nor idle
	int bad_transitions = 0;       // steps that are not one phase_step away from the previous
};
StepTrace step_trace(const std::vector<CoilWrite> &writes, bool invert, int start_phase,
		     int phase_step);

// Intervals between consecutive steps, and from the last step to the idle write after it.
std::vector<double> step_intervals(const StepTrace &t);
