// What the motor coils received: the test GPIO chip's record of level changes, read from
// debugfs and turned into coil patterns and step times.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct LevelChange {
	uint64_t ns;
	unsigned line; // GPIO number
	int level;
};

struct LineState {
	unsigned line;
	int level;
	std::string label; // "-" when the line is not requested
};

void clear_trace();
std::vector<LevelChange> read_trace();
std::vector<LineState> read_line_states();
LineState line_state(unsigned line);

// One write of the four lines of an axis: the A..D levels as bits 0..3 (A = bit 0), and the
// time of the first change in it.
struct CoilWrite {
	uint64_t ns;
	unsigned pattern;
};

// Groups the changes on lines a, a+1, a+2, a+3 (A..D) into coil writes: changes closer than
// gap_ns belong to one write (the handler sets all four lines back to back).
std::vector<CoilWrite> coil_writes(const std::vector<LevelChange> &changes, unsigned first_line,
				   unsigned initial_pattern, uint64_t gap_ns = 150000);

// The pattern of half-step phase index k, A = bit 0.
unsigned phase_pattern(int k);
// Phase index of a pattern, or -1 when it is not one of the eight.
int phase_of(unsigned pattern);

// Median of a list of intervals (ns); 0 for an empty list.
double median(std::vector<double> v);
