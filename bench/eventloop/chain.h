/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The pipe chain shared by every loop under test: N socket pairs, A of them written at the
// start of a round, each read callback passing one byte on to the next pair until W writes
// are spent. A round is E = A + W events.
#ifndef BENCH_EVENTLOOP_CHAIN_H
#define BENCH_EVENTLOOP_CHAIN_H

#include <stdint.h>
#include <vector>

struct chain {
	int pairs = 0;
	int active = 0;
	int writes = 0;
	std::vector<int> read_end;  // watched by the loop
	std::vector<int> write_end; // written by the previous link
	int writes_left = 0;
	int fired = 0;

	bool open(int n, int a, int w); // false when descriptors ran out
	void close_all();
	// Starts a round: resets the counters and writes to the A active pairs.
	void start_round();
	// The read callback's work for pair i; true when the round is complete.
	bool on_readable(int i);
	int events() const { return active + writes; }
};

uint64_t now_us();

// Median of the samples (sorted in place).
double median(std::vector<double> &v);
double percentile(std::vector<double> &v, double p);

#endif
