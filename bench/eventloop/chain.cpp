// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "chain.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// Builds a ring of non-blocking socket pairs and passes single bytes round it, giving an event
// loop a known amount of work. After open succeeds, start_round writes to evenly spaced pairs, and
// the loop calls on_readable for each readable end until it returns true. The remaining functions
// supply the clock and the statistics for timing rounds.
bool chain::open(int n, int a, int w)
{
	pairs = n;
	active = a;
	writes = w;
	for (int i = 0; i < n; i++) {
		int sv[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) {
			close_all();
			return false;
		}
		// The write ends move above FD_SETSIZE, so that the read ends of up to about a
		// thousand pairs stay within what select can watch.
		const int high = fcntl(sv[1], F_DUPFD, FD_SETSIZE + 16);
		if (high >= 0) {
			close(sv[1]);
			sv[1] = high;
		}
		read_end.push_back(sv[0]);
		write_end.push_back(sv[1]);
	}
	return true;
}

void chain::close_all()
{
	for (int fd : read_end)
		close(fd);
	for (int fd : write_end)
		close(fd);
	read_end.clear();
	write_end.clear();
}

void chain::start_round()
{
	// Reset before the first write, since a loop on another thread may call on_readable at once.
	writes_left = writes;
	fired = 0;
	const int space = pairs / active;
	for (int i = 0; i < active; i++)
		(void)!write(write_end[static_cast<size_t>(i * space)], "e", 1);
}

bool chain::on_readable(int i)
{
	char c;
	if (read(read_end[static_cast<size_t>(i)], &c, 1) != 1)
		return false;
	fired++;
	// Once the writes are spent, the bytes still under way are read but not passed on.
	if (writes_left > 0) {
		writes_left--;
		(void)!write(write_end[static_cast<size_t>((i + 1) % pairs)], "e", 1);
	}
	return fired == events();
}

uint64_t now_us()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<uint64_t>(ts.tv_sec) * 1000000u +
	       static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

double median(std::vector<double> &v)
{
	return percentile(v, 50.0);
}

double percentile(std::vector<double> &v, double p)
{
	if (v.empty())
		return 0;
	// Sorts the caller's vector in place, so its last element is the maximum afterwards.
	std::sort(v.begin(), v.end());
	// Rounds to the nearest rank: the median of 20 values is index 10.
	size_t idx = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
	return v[std::min(idx, v.size() - 1)];
}
