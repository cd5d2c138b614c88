// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "coil_frames.h"

#include "ksim.h"

extern "C" {
#include "core/motor_dev.h"
}

namespace panstep_sim
{

// Scans the trace in order for four neighbouring writes that hit lines A to D at the same virtual
// time, and turns each such group into a frame with its levels, idle flag and phase index. Writes
// made by requesting a line are dropped first, so they cannot split a group.
std::vector<Frame> frames(const std::array<unsigned, 4> &lines, bool gpio_opp)
{
	std::vector<Frame> out;
	std::vector<size_t> w; // indices of the writes that are not requests
	const auto &all = ksim::gpio_writes();
	for (size_t i = 0; i < all.size(); i++)
		if (!all[i].by_request)
			w.push_back(i);
	for (size_t i = 0; i + 3 < w.size(); i++) {
		bool group = true;
		for (int k = 0; k < 4; k++)
			group = group && all[w[i + k]].line == lines[k] &&
				all[w[i + k]].t_ns == all[w[i]].t_ns;
		// No match moves the window on by a single write, so a stray write does not hide the frame
		// after it.
		if (!group)
			continue;
		// The last field is w[i + 3], an index into the full trace rather than into the filtered
		// list.
		Frame f{all[w[i]].t_ns, {}, -1, true, w[i + 3]};
		for (int k = 0; k < 4; k++) {
			f.level[k] = all[w[i + k]].level;
			int logical = gpio_opp ? !f.level[k] : f.level[k];
			f.idle = f.idle && logical == 0;
		}
		for (int p = 0; p < 8; p++) {
			bool match = true;
			for (int k = 0; k < 4; k++)
				match = match &&
					(gpio_opp ? !f.level[k] : f.level[k]) == phase_table[p][k];
			if (match)
				f.phase = p;
		}
		out.push_back(f);
		// Together with the loop's own increment this skips the four writes just used.
		i += 3;
	}
	return out;
}

std::vector<Frame> steps(const std::array<unsigned, 4> &lines, bool gpio_opp)
{
	std::vector<Frame> out;
	for (const Frame &f : frames(lines, gpio_opp))
		if (!f.idle)
			out.push_back(f);
	return out;
}

std::vector<int> step_freqs(const std::vector<Frame> &s)
{
	std::vector<int> out;
	// Whole hertz, rounded down: steps 3000000 ns apart give 333. An idle frame between two steps
	// is already gone, so the gap spans it.
	for (size_t i = 1; i < s.size(); i++)
		out.push_back(static_cast<int>(1000000000ULL / (s[i].t_ns - s[i - 1].t_ns)));
	return out;
}

} // namespace panstep_sim
