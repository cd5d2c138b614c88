/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The step frequencies a movement should run at, computed from the S-curve rules for one
// movement from rest, so the measured step periods can be compared with them.
#pragma once

#include <vector>

struct RampMovement {
	int steps;	   // |steps| to go
	int step_freq;	   // target frequency, Hz
	int response_freq; // the model's rated frequency, Hz
	bool acc_disable;
	int stop_tick = 0; // >0: a stop request is seen at this tick (1 = the first)
	int start_idx = 0; // ramp index left over from the previous movement
};

// Frequency in force after each step (entry i: the period between step i+1 and step i+2, or
// between the last step and the finish tick, is 1e9 / entry i).
std::vector<int> ramp_model(const RampMovement &m);

// The S-curve table: percentages of the rated frequency by ramp index.
extern const int scurve_percent[94];
