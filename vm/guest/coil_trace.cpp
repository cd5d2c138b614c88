// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "coil_trace.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/gpio.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

// Turns the test chip's debugfs record of level writes into motor steps. read_trace gives the raw
// writes, coil_writes folds those of four adjacent lines into one pattern per write, step_trace
// decodes the patterns into steps and idle times, and step_intervals takes the gaps. The record
// lives in the kernel, so clear_trace belongs before the movement to be measured and read_trace
// after it.
static const char trace_path[] = "/sys/kernel/debug/steptrace/trace";
static const char state_path[] = "/sys/kernel/debug/steptrace/state";

// The chip is recognised by its label among gpiochip0 to 15, and the caller owns the descriptor
// returned.
int open_steptrace_chip()
{
	for (int i = 0; i < 16; i++) {
		std::string path = "/dev/gpiochip" + std::to_string(i);
		int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
		if (fd < 0)
			continue;
		gpiochip_info info = {};
		if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 &&
		    std::string(info.label) == "steptrace")
			return fd;
		close(fd);
	}
	return -1;
}

// The first (v1) line interface of the GPIO character device: 4.19 has no other.
int hold_lines(int chip_fd, const std::vector<unsigned> &offsets, const char *consumer)
{
	gpiohandle_request req = {};
	for (size_t i = 0; i < offsets.size() && i < GPIOHANDLES_MAX; i++)
		req.lineoffsets[i] = offsets[i];
	// The full count even where the copy stopped at GPIOHANDLES_MAX: the kernel then refuses the
	// request instead of holding only some of the lines.
	req.lines = unsigned(offsets.size());
	// default_values stay zero, so the request drives the lines low.
	req.flags = GPIOHANDLE_REQUEST_OUTPUT;
	snprintf(req.consumer_label, sizeof(req.consumer_label), "%s", consumer);
	return ioctl(chip_fd, GPIO_GET_LINEHANDLE_IOCTL, &req) == 0 ? req.fd : -1;
}

void clear_trace()
{
	std::ofstream out(trace_path);
	out << "0\n";
	if (!out)
		throw std::runtime_error("cannot clear the trace");
}

static unsigned long dropped_writes()
{
	std::ifstream in(state_path);
	std::string row;
	while (std::getline(in, row))
		if (row.rfind("dropped ", 0) == 0)
			return std::stoul(row.substr(8));
	throw std::runtime_error("no dropped count in the line states");
}

std::vector<LevelWrite> read_trace()
{
	// With writes lost, a gap in the record would pass for a missed step, so an overflow throws
	// instead of giving a partial trace.
	if (dropped_writes() != 0)
		throw std::runtime_error("the trace overflowed: clear it before the movements");
	std::ifstream in(trace_path);
	if (!in)
		throw std::runtime_error("cannot read the trace");
	std::vector<LevelWrite> out;
	LevelWrite w;
	while (in >> w.ns >> w.line >> w.level >> w.how >> w.changed)
		out.push_back(w);
	return out;
}

std::vector<LevelWrite> level_changes(const std::vector<LevelWrite> &writes)
{
	std::vector<LevelWrite> out;
	for (const auto &w : writes)
		if (w.changed)
			out.push_back(w);
	return out;
}

std::vector<LineState> read_line_states()
{
	std::ifstream in(state_path);
	if (!in)
		throw std::runtime_error("cannot read the line states");
	std::vector<LineState> out;
	std::string row;
	while (std::getline(in, row)) {
		std::istringstream fields(row);
		LineState s;
		if (row.rfind("dropped ", 0) == 0)
			continue;
		if (fields >> s.line >> s.level >> s.label)
			out.push_back(s);
	}
	return out;
}

LineState line_state(unsigned line)
{
	for (const auto &s : read_line_states())
		if (s.line == line)
			return s;
	throw std::runtime_error("no such line on the test chip");
}

std::vector<CoilWrite> coil_writes(const std::vector<LevelWrite> &trace, unsigned first_line,
				   unsigned initial_pattern)
{
	std::vector<CoilWrite> out;
	// Carried from write to write, and updated by requests too, so a line not yet set again keeps
	// its last level.
	unsigned pattern = initial_pattern;
	bool in_write = false;
	for (const auto &w : trace) {
		if (w.line < first_line || w.line >= first_line + 4)
			continue;
		unsigned bit = 1u << (w.line - first_line);
		pattern = w.level ? pattern | bit : pattern & ~bit;
		// Ends the write in progress: later sets of B to D change the pattern but no recorded
		// write until A is set again.
		if (w.how != 's') {
			in_write = false;
			continue;
		}
		if (w.line == first_line) {
			out.push_back({w.ns, pattern});
			in_write = true;
		} else if (in_write) {
			// From A alone (1) to A and B (3): the set of A records 1, the set of B makes it 3, C
			// and D leave it. The time stays that of A.
			out.back().pattern = pattern;
		}
	}
	return out;
}

// Rows of the half-step sequence, lines A..D.
static const int phase_rows[8][4] = {
    {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0},
    {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}, {1, 0, 0, 1},
};

unsigned phase_pattern(int k)
{
	unsigned p = 0;
	// The double modulo keeps negative phases in range: k = -1 gives row 7, pattern 9.
	for (int line = 0; line < 4; line++)
		p |= unsigned(phase_rows[((k % 8) + 8) % 8][line]) << line;
	return p;
}

int phase_of(unsigned pattern)
{
	for (int k = 0; k < 8; k++)
		if (phase_pattern(k) == pattern)
			return k;
	return -1;
}

double median(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

StepTrace step_trace(const std::vector<CoilWrite> &writes, bool invert, int start_phase,
		     int phase_step)
{
	StepTrace t;
	int prev = start_phase;
	for (const auto &w : writes) {
		// Inverted lines idle at 0xF, which becomes 0 here.
		unsigned p = invert ? w.pattern ^ 0xFu : w.pattern;
		if (p == 0) {
			// prev is kept, so the first step of the next movement must follow on from the last
			// phase of this one.
			t.idle_ns.push_back(w.ns);
			continue;
		}
		int k = phase_of(p);
		if (k < 0) {
			t.bad_patterns++;
			continue;
		}
		// Distance modulo 8, so wrapping is no jump: from phase 7 to 0, d = 1. With phase_step 1
		// the accepted distances are 1 (up) and 7 (down).
		int d = ((k - prev) % 8 + 8) % 8;
		int want_up = ((phase_step % 8) + 8) % 8, want_down = ((-phase_step % 8) + 8) % 8;
		if (d != want_up && d != want_down)
			t.bad_transitions++;
		t.step_ns.push_back(w.ns);
		t.phase.push_back(k);
		// Also after a bad transition, so one jump is counted once and not again at the steps that
		// follow it.
		prev = k;
	}
	return t;
}

std::vector<double> step_intervals(const StepTrace &t)
{
	std::vector<double> out;
	for (size_t i = 1; i < t.step_ns.size(); i++)
		out.push_back(double(t.step_ns[i] - t.step_ns[i - 1]));
	if (!t.step_ns.empty()) {
		// Only the first idle after the last step closes the list: steps at 100 and 200 with idle
		// at 300 give 100, 100. Idles between movements are not looked at, so a pause there counts
		// as one long interval.
		for (uint64_t idle : t.idle_ns)
			if (idle > t.step_ns.back()) {
				out.push_back(double(idle - t.step_ns.back()));
				break;
			}
	}
	return out;
}
