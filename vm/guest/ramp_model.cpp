// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "ramp_model.h"

#include <algorithm>
#include <cstdlib>

const int scurve_percent[94] = {
    10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 14, 14, 14, 15, 15, 16,
    16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 28, 29, 31, 32, 34, 36, 38, 40, 42, 44, 46, 48,
    50, 53, 56, 59, 62, 65, 67, 69, 71, 73, 75, 77, 79, 81, 83, 85, 86, 87, 88, 89, 90, 90, 91, 92,
    93, 93, 94, 94, 95, 95, 96, 96, 96, 97, 97, 97, 98, 98, 98, 98, 99, 99, 99, 99, 99, 99,
};

// Simulates the movement one tick at a time: each pass takes one step, then picks the frequency
// that times the next one.
std::vector<int> ramp_model(const RampMovement &m)
{
	enum { idle, acc, constant, dec } state = idle;
	auto f = [&](int i) { return m.response_freq * scurve_percent[i] / 100; };
	int start_freq = f(0), idx = m.start_idx, len = 0, curr = 0, left = m.steps;
	if (!m.acc_disable && m.step_freq > start_freq) {
		// Half the steps at most, so the ramp down has room: 10 steps give 5 up and 5 down.
		len = std::min(left / 2, 93);
		state = acc;
	} else {
		curr = m.step_freq;
	}
	std::vector<int> out;
	for (int tick = 1; left > 0; tick++) {
		if (tick == m.stop_tick) {
			if (m.acc_disable || curr <= start_freq)
				break;
			// One step per ramp index still to descend, replacing the steps left, so the last one
			// runs at index 0.
			left = idx;
			state = dec;
			if (left == 0)
				break;
		}
		left--;
		if (!m.acc_disable) {
			switch (state) {
			case acc:
				curr = f(idx);
				if (curr >= m.step_freq) {
					curr = m.step_freq;
					// The ramp down needs as many steps as the climb took: 450 Hz of a rated 900
					// is reached at index 48, so slowing starts with 48 left.
					len = idx;
				} else if (idx + 1 < 94) {
					idx++;
				}
				if (idx >= len)
					state = left > len ? constant : dec;
				break;
			case constant:
				if (left <= len)
					state = dec;
				break;
			case dec:
				idx = idx > 0 ? idx - 1 : 0;
				curr = f(idx);
				break;
			case idle:
				break;
			}
		}
		out.push_back(curr);
	}
	return out;
}
