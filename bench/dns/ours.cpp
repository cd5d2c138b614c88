// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Our resolver on the "inetd" loop: each answer starts the next lookup from its callback.
#include "bench.h"

#include <cambase/dns.h>
#include <cambase/inet.h>

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

using clock_type = std::chrono::steady_clock;

// State of one run, shared by run_ours and the callbacks on the loop thread. m guards next,
// started, finished and result; names does not change during a run. The callbacks receive only an
// index, so they reach the run through current.
struct state {
	const std::vector<std::string> *names;
	std::vector<clock_type::time_point> started;
	size_t next = 0;
	size_t finished = 0;
	run_result result;
	std::mutex m;
	std::condition_variable cv;
} * current;

void start_next();

void finish(size_t i, bool ok)
{
	std::lock_guard<std::mutex> g(current->m);
	auto took = clock_type::now() - current->started[i];
	if (ok)
		current->result.latency_ms.push_back(
		    std::chrono::duration<double, std::milli>(took).count());
	else
		current->result.failures++;
	current->finished++;
	current->cv.notify_all();
}

void on_ok(uint32_t, unsigned long i)
{
	finish(i, true);
	// finish has released m by now, which start_next needs because it locks the same non-recursive
	// mutex.
	start_next();
}

void on_fail(unsigned long i, int)
{
	finish(i, false);
	start_next();
}

void start_next()
{
	size_t i;
	{
		std::lock_guard<std::mutex> g(current->m);
		if (current->next >= current->names->size())
			return;
		// Claimed under m, since the first calls from run_ours can overlap with callbacks that are
		// already starting further names.
		i = current->next++;
		current->started[i] = clock_type::now();
	}
	// Called without m held, so that a callback can lock it at once. The index i comes back as the
	// callback's argument.
	dns_query_start((*current->names)[i].c_str(), on_ok, on_fail, i);
}

int supplied_count = 3;

// Writes only as many addresses as supplied_count asks for: with 1, b and c stay as the caller set
// them.
int supplier(uint32_t *a, uint32_t *b, uint32_t *c)
{
	if (supplied_count == 0) {
		inet_pton(AF_INET, "114.114.114.114", a);
		inet_pton(AF_INET, "8.8.8.8", b);
		return 0;
	}
	inet_pton(AF_INET, "192.0.2.1", a);
	if (supplied_count > 1)
		inet_pton(AF_INET, "192.0.2.2", b);
	if (supplied_count > 2)
		inet_pton(AF_INET, "192.0.2.3", c);
	return 0;
}

} // namespace

void remove_wakeup_path()
{
	char path[64];
	snprintf(path, sizeof(path), "/tmp/inet_triger_%d", getpid());
	unlink(path);
}

run_result run_ours(const std::vector<std::string> &names, int in_flight, int supplied)
{
	supplied_count = supplied;
	// The loop never returns, so it is started once on a detached thread and serves the later runs
	// too, which change only supplied_count.
	static bool loop_running = false;
	if (!loop_running) {
		inet_init();
		dns_list_init();
		register_get_dns_server_handle(supplier);
		std::thread([] { inet_start_loop(); }).detach();
		loop_running = true;
	}
	state s;
	s.names = &names;
	s.started.resize(names.size());
	current = &s;
	auto t0 = clock_type::now();
	for (int k = 0; k < in_flight; k++)
		start_next();
	std::unique_lock<std::mutex> g(s.m);
	// Waiting releases m so that callbacks can finish names; it is held again for the copy of
	// result below.
	s.cv.wait_for(g, std::chrono::seconds(60), [&] { return s.finished == names.size(); });
	s.result.wall_ms =
	    std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
	run_result r = s.result;
	g.unlock();
	// Give lookups still collecting their other replies time to end before the next run.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	return r;
}
