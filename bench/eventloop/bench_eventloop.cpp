// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// bench-eventloop: the "inetd" loop beside libevent (select and default backends) and libuv.
//
// 1. Pipe chain: N socket pairs, A written at the start of a round, every read callback
//    passes one byte on to the next pair until W writes are spent (E = A + W events a round).
//    Prints the median time per round and the ratio ours/peer, against libevent's select,
//    poll and epoll backends and libuv (epoll): first the scaling table (10 to 1000 watched
//    sockets, one active: what the select design costs as the watched set grows, while the
//    readiness-list backends stay flat), then several active at once.
// 2. Timer lateness: 1000 one-shot 10 ms timers, one after the other; median and p99 of how
//    late each callback ran, ours beside libuv's.
//
// Our loop runs on its own thread (inet_start_loop never returns); the peers run on the
// main thread. A round of ours therefore also pays one hand-off to the main thread at its end.
#include "chain.h"
#include "peers.h"

#include <cambase/inet.h>

#include <semaphore>
#include <stdio.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int rounds = 20;
constexpr int repeats = 5;
constexpr int writes = 1000;
constexpr int timer_count = 1000;
constexpr int timer_ms = 10;

std::binary_semaphore signal{0};
chain *current = nullptr;
int index_of_fd[FD_SETSIZE];

void on_ready(int fd)
{
	if (current->on_readable(index_of_fd[fd]))
		signal.release();
}

// Returns once the loop has run a full pass after this call (so additions and deletions made
// before it have been taken in).
void fence()
{
	inet_add_high_precision_timer([](void *) { signal.release(); }, nullptr, 1,
				      INET_TIMER_ONCE);
	signal.acquire();
}

double inet_chain(chain &c)
{
	current = &c;
	std::vector<int> handles;
	for (int i = 0; i < c.pairs; i++) {
		const int fd = c.read_end[static_cast<size_t>(i)];
		if (fd >= FD_SETSIZE)
			return -1;
		index_of_fd[fd] = i;
		handles.push_back(inet_add_socket(fd, on_ready, nullptr, nullptr));
		if (handles.back() < 0)
			return -1;
	}
	fence();
	std::vector<double> times;
	for (int r = 0; r < rounds; r++) {
		uint64_t start = now_us();
		c.start_round();
		signal.acquire();
		times.push_back(static_cast<double>(now_us() - start));
	}
	for (int h : handles)
		inet_del_socket(h);
	fence();
	return median(times);
}

struct lateness_run {
	uint64_t due = 0;
	int left = 0;
	std::vector<double> samples;
} lateness;

void start_lateness_timer()
{
	lateness.due = now_us() + timer_ms * 1000u;
	inet_add_high_precision_timer(
	    [](void *) {
		    lateness.samples.push_back(static_cast<double>(now_us()) -
					       static_cast<double>(lateness.due));
		    if (--lateness.left > 0)
			    start_lateness_timer();
		    else
			    signal.release();
	    },
	    nullptr, timer_ms, INET_TIMER_ONCE);
}

void print_cell(double ours, double peer)
{
	if (peer < 0)
		printf(" %10s %6s", "n/a", "");
	else
		printf(" %10.1f %6.2f", peer, ours / peer);
}

struct chain_row {
	int n, a;
};

void run_chains(const char *title, const std::vector<chain_row> &rows, int repeat)
{
	printf("%s: us per round of E = A + %d events (median of %d x %d rounds); "
	       "ratio = ours/peer\n",
	       title, writes, repeat, rounds);
	static const char *const backends[] = {"select", "poll", "epoll"};
	printf("%5s %4s %10s %10s %6s %10s %6s %10s %6s %10s %6s\n", "N", "A", "inetd", "ev-select",
	       "ratio", "ev-poll", "ratio", "ev-epoll", "ratio", "libuv", "ratio");
	for (const chain_row &r : rows) {
		chain c;
		if (!c.open(r.n, r.a, writes)) {
			printf("%5d: could not open %d socket pairs\n", r.n, r.n);
			continue;
		}
		// Interleaved repeats, so that a burst of load elsewhere on the machine does not
		// land on one loop only; the median of the repeats' medians is shown.
		std::vector<double> t_ours, t_ev[3], t_uv;
		for (int rep = 0; rep < repeat; rep++) {
			t_ours.push_back(inet_chain(c));
			for (int b = 0; b < 3; b++) {
				std::string method;
				t_ev[b].push_back(libevent_chain(c, rounds, backends[b], method));
			}
			t_uv.push_back(libuv_chain(c, rounds));
		}
		c.close_all();
		const double ours = median(t_ours);
		printf("%5d %4d %10.1f", r.n, r.a, ours);
		for (auto &t : t_ev)
			print_cell(ours, median(t));
		print_cell(ours, median(t_uv));
		printf("\n");
	}
	printf("\n");
}

void print_lateness(const char *name, std::vector<double> &samples)
{
	const double med = median(samples);
	const double p99 = percentile(samples, 99.0);
	printf("%-8s median %8.1f us   p99 %8.1f us   max %8.1f us\n", name, med, p99,
	       samples.empty() ? 0.0 : samples.back());
}

void run_lateness()
{
	printf(
	    "timer lateness: %d one-shot %d ms timers, each started from the previous callback\n",
	    timer_count, timer_ms);
	lateness.left = timer_count;
	start_lateness_timer();
	signal.acquire();
	print_lateness("inetd", lateness.samples);
	std::vector<double> uv;
	if (libuv_timer_lateness(timer_count, timer_ms, uv))
		print_lateness("libuv", uv);
	else
		printf("libuv    n/a\n");
}

} // namespace

int main()
{
	if (inet_init() != 0)
		printf(
		    "inet_init failed: timers added from this thread wait for the loop's pass\n");
	std::thread(inet_start_loop).detach();
	run_chains("scaling, one active socket", {{10, 1}, {100, 1}, {500, 1}, {1000, 1}}, 3);
	run_chains("several active sockets", {{10, 5}, {100, 10}, {500, 50}}, repeats);
	run_lateness();
	fflush(stdout);
	// The library leaves its wake-up path behind by design; this program cleans up its own.
	unlink(("/tmp/inet_triger_" + std::to_string(getpid())).c_str());
	return 0;
}
