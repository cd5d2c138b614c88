// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The resolver on a bad network: 30 % of the DNS datagrams dropped on the links (nftables),
// replies delayed, reordered, duplicated, late, failed or cut, and a forger answering with
// wrong IDs, from wrong addresses and ports, with short and cut datagrams and replays of
// earlier replies. Two runs of many lookups over many names, each with a key of its own.
//
// Some requests are made again while they wait, others stopped. Every request must get
// exactly one callback within its bound (a stopped one none, one made again shares its
// report); no address that is not the name's own may reach a callback or a table; once the
// lookups are over and freed, nothing of theirs is left on the loop, among the descriptors or
// in the allocator; the second run leaves memory where the first left it. The run prints what
// it met and what it took.
#include "dns/testing/hostile_servers.h"
#include "dns/testing/link_loss.h"
#include "dns/testing/manager_support.h"
#include "eventloop/registry.h"
#include "foundation/testing/test_fd_count.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

using namespace cambase::test;
using steady = std::chrono::steady_clock;

namespace
{

constexpr int lookups_per_run = 10000;
constexpr int names = 1000;
constexpr int in_flight = 64;
constexpr int loss_percent = 30;
constexpr uint64_t tick_ms = 100; // a lookup lasts at most five ticks
// The bound on a request's answer: its five ticks, and room for a loaded machine.
constexpr auto answer_bound = std::chrono::milliseconds(5 * tick_ms + 5000);
constexpr const char *forger = "192.0.2.66";

std::string name_of(int request)
{
	return "n" + std::to_string(request % names) + ".lossy.test";
}

bool genuine(const std::string &name, uint32_t address)
{
	std::vector<uint32_t> own = hostile_servers::addresses_of(name);
	return std::find(own.begin(), own.end(), address) != own.end();
}

// What one run saw; callbacks and the main thread share it under `mutex`.
struct run_state {
	std::mutex mutex;
	std::condition_variable changed;
	unsigned long first_key = 0;
	std::vector<steady::time_point> started;
	std::vector<double> latency_ms;
	std::vector<int> calls;
	std::vector<int> lingering;	// answered, left to run out their lookups before the free
	std::vector<bool> stopped;	// stopped while waiting: no callback may follow
	size_t next_second_thought = 0; // requests up to here have been considered for one
	int restarts = 0, stops = 0;
	int outstanding = 0;
	int answered = 0;
	std::map<int, int> failures; // by code
	std::vector<std::string> violations;
};
run_state *run = nullptr;

void on_answer(uint32_t address, unsigned long key);
void on_failure(unsigned long key, int code);

// Every entry of the request's table is one of its name's addresses; `lock` is held.
void check_table(int request, unsigned long key)
{
	std::string name = name_of(request);
	cambase::dns::dns_query_entry *q =
	    cambase::dns::record_find(name.c_str(), on_answer, on_failure, key);
	if (q == nullptr) {
		run->violations.push_back("no record for request " + std::to_string(request));
		return;
	}
	for (unsigned i = 0; i < q->ip_count; i++) {
		if (!genuine(name, q->ips[i]))
			run->violations.push_back("foreign address in the table of " + name);
	}
}

// Counts the callback; the request's record is freed now, or later for one in eight
// answered requests, whose lookups thereby meet the late replies and duplicates too.
void finish(unsigned long key, bool ok, uint32_t address, int code)
{
	std::lock_guard<std::mutex> g(run->mutex);
	int r = static_cast<int>(key - run->first_key);
	if (++run->calls[r] != 1 || run->stopped[r]) {
		run->violations.push_back(
		    "request " + std::to_string(r) +
		    (run->stopped[r] ? " called back after its stop" : " called back again"));
		return;
	}
	run->latency_ms[r] =
	    std::chrono::duration<double, std::milli>(steady::now() - run->started[r]).count();
	if (steady::now() - run->started[r] > answer_bound)
		run->violations.push_back("request " + std::to_string(r) + " answered late");
	check_table(r, key);
	if (ok) {
		run->answered++;
		if (!genuine(name_of(r), address))
			run->violations.push_back("foreign address reached the callback of " +
						  name_of(r));
	} else {
		run->failures[code]++;
		if (code != DNS_ERR_TIMEOUT && code != DNS_ERR_BAD_REPLY &&
		    code != DNS_ERR_NO_ADDRESS)
			run->violations.push_back("unexpected failure code " +
						  std::to_string(code));
	}
	if (ok && r % 8 == 0) {
		run->lingering.push_back(r);
		return;
	}
	dns_query_free(name_of(r).c_str(), on_answer, on_failure, key);
	run->outstanding--;
	run->changed.notify_all();
}

void on_answer(uint32_t address, unsigned long key)
{
	finish(key, true, address, 0);
}

void on_failure(unsigned long key, int code)
{
	finish(key, false, 0, code);
}

// One request in sixteen is made again while it still waits (the lookup restarts: one report
// answers both), another is stopped (no report at all), some time after it was made.
enum class second_thought { none, restart, stop };

second_thought thought_for(int request)
{
	return request % 16 == 3    ? second_thought::restart
	       : request % 16 == 11 ? second_thought::stop
				    : second_thought::none;
}

std::chrono::milliseconds thought_delay(int request)
{
	return std::chrono::milliseconds(request * 7 % 50);
}

// Carries out the second thoughts that are due; the requests are looked at under `lock`, so
// no callback can come between the look and the call.
void have_second_thoughts(int issued)
{
	cambase::dns::resolver_lock();
	std::unique_lock<std::mutex> g(run->mutex);
	while (run->next_second_thought < static_cast<size_t>(issued)) {
		int r = static_cast<int>(run->next_second_thought);
		second_thought t = thought_for(r);
		if (t != second_thought::none && steady::now() < run->started[r] + thought_delay(r))
			break;
		run->next_second_thought++;
		if (t == second_thought::none || run->calls[r] != 0)
			continue; // answered already
		unsigned long key = run->first_key + static_cast<unsigned long>(r);
		if (t == second_thought::restart) {
			run->restarts++;
			g.unlock(); // a failure may be reported at once
			dns_query_start(name_of(r).c_str(), on_answer, on_failure, key);
			g.lock();
		} else {
			run->stops++;
			run->stopped[r] = true;
			dns_query_stop(name_of(r).c_str(), on_answer, on_failure, key);
			dns_query_free(name_of(r).c_str(), on_answer, on_failure, key);
			run->outstanding--;
		}
	}
	g.unlock();
	cambase::dns::resolver_unlock();
}

// Frees the lingering records whose lookups are over, after a last look at their tables.
void free_idle_lingering()
{
	cambase::dns::resolver_lock();
	{
		std::lock_guard<std::mutex> g(run->mutex);
		auto idle = [](int r) {
			unsigned long key = run->first_key + static_cast<unsigned long>(r);
			cambase::dns::dns_query_entry *q = cambase::dns::record_find(
			    name_of(r).c_str(), on_answer, on_failure, key);
			if (q != nullptr && q->fd != -1)
				return false;
			check_table(r, key);
			dns_query_free(name_of(r).c_str(), on_answer, on_failure, key);
			run->outstanding--;
			return true;
		};
		run->lingering.erase(
		    std::remove_if(run->lingering.begin(), run->lingering.end(), idle),
		    run->lingering.end());
		run->changed.notify_all();
	}
	cambase::dns::resolver_unlock();
}

struct run_figures {
	double wall_s;
	double answered_fraction;
	double p50_ms, p99_ms, max_ms;
	bool all_done;
};

// The test's own records of a run, made before the first run so they do not count as growth.
void prepare(run_state &state, unsigned long first_key)
{
	state.first_key = first_key;
	state.started.assign(lookups_per_run, {});
	state.latency_ms.assign(lookups_per_run, 0);
	state.calls.assign(lookups_per_run, 0);
	state.stopped.assign(lookups_per_run, false);
	state.lingering.reserve(lookups_per_run);
	state.violations.reserve(16);
}

run_figures lookups(run_state &state)
{
	run = &state;
	auto begin = steady::now();
	for (int r = 0; r < lookups_per_run; r++) {
		{
			std::unique_lock<std::mutex> g(state.mutex);
			while (state.outstanding >= in_flight) {
				g.unlock();
				free_idle_lingering();
				have_second_thoughts(r);
				g.lock();
				state.changed.wait_for(g, std::chrono::milliseconds(5));
			}
			state.outstanding++;
			state.started[r] = steady::now();
		}
		dns_query_start(name_of(r).c_str(), on_answer, on_failure, state.first_key + r);
	}
	auto give_up = steady::now() + answer_bound + std::chrono::seconds(30);
	bool all_done = false;
	while (!all_done && steady::now() < give_up) {
		free_idle_lingering();
		have_second_thoughts(lookups_per_run);
		std::unique_lock<std::mutex> g(state.mutex);
		all_done = state.outstanding == 0;
		state.changed.wait_for(g, std::chrono::milliseconds(5));
	}
	double wall = std::chrono::duration<double>(steady::now() - begin).count();
	std::vector<double> sorted;
	for (int r = 0; r < lookups_per_run; r++) {
		if (!state.stopped[r])
			sorted.push_back(state.latency_ms[r]);
	}
	std::sort(sorted.begin(), sorted.end());
	auto at = [&](double p) { return sorted[static_cast<size_t>(p * (sorted.size() - 1))]; };
	return {
	    wall,	   static_cast<double>(state.answered) / static_cast<double>(sorted.size()),
	    at(0.5),	   at(0.99),
	    sorted.back(), all_done};
}

// Live entries on the loop: sockets not deleted, timers not deleted.
std::pair<int, int> loop_entries()
{
	using namespace cambase::inet;
	registry_lock held;
	int sockets = 0, timers = 0;
	list_head *pos;
	list_for_each(pos, &registry().sock_list) sockets += sock_of(pos)->fd != -1;
	list_for_each(pos, &registry().timer_list) timers += timer_of(pos)->cb != nullptr;
	return {sockets, timers};
}

// Waits (bounded) until the loop has freed what the lookups deleted and closed their sockets;
// "" then, else what is left.
std::string what_is_left(std::pair<int, int> entries, int descriptors)
{
	auto end = steady::now() + std::chrono::seconds(20);
	while (steady::now() < end) {
		if (loop_entries() == entries && open_descriptors() == descriptors &&
		    retired_left() == 0 && record_count() == 0)
			return "";
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return "loop entries " + std::to_string(loop_entries().first) + "/" +
	       std::to_string(loop_entries().second) + ", descriptors " +
	       std::to_string(open_descriptors() - descriptors) + ", retired " +
	       std::to_string(retired_left()) + ", records " + std::to_string(record_count());
}

void print(const char *what, const run_state &s, const run_figures &f)
{
	printf("%s: %d lookups in %.1f s, %.2f ms per lookup (%d in flight); answered %.1f %%; "
	       "answer time p50 %.1f ms, p99 %.1f ms, max %.1f ms; failures:",
	       what, lookups_per_run, f.wall_s, 1000 * f.wall_s / lookups_per_run, in_flight,
	       100 * f.answered_fraction, f.p50_ms, f.p99_ms, f.max_ms);
	for (auto [code, n] : s.failures)
		printf(" %d x%d", code, n);
	printf("; made again while waiting %d, stopped while waiting %d\n", s.restarts, s.stops);
}

TEST(LossyNetwork, EveryRequestAnsweredOnceWithNothingForgedAndNothingLeft)
{
	ENTER_PRIVATE_NETNS(RESOLVER_ADDRESSES, forger);
	std::string why;
	if (!drop_dns_datagrams(loss_percent, why))
		GTEST_SKIP() << why;
	start_options fast;
	fast.tick_ms = tick_ms;
	start_loop_once(fast);
	supply(S1, S2, S3);
	hostile_servers servers;
	ASSERT_TRUE(servers.start({RESOLVER_ADDRESSES}, forger, hostile_plan{}));

	const std::pair<int, int> idle_entries = loop_entries();
	const int idle_descriptors = open_descriptors();

	run_state first, second;
	prepare(first, 1);
	prepare(second, 1 + lookups_per_run);
	run_figures figures[2];
	size_t allocated[2];
	for (int i = 0; i < 2; i++) {
		run_state &state = i == 0 ? first : second;
		figures[i] = lookups(state);
		print(i == 0 ? "first run" : "second run", state, figures[i]);
		ASSERT_TRUE(figures[i].all_done)
		    << state.outstanding << " requests without their callback";
		// Late replies and duplicates still on their way meet closed sockets or other
		// lookups.
		std::this_thread::sleep_for(std::chrono::milliseconds(2 * hostile_plan{}.late_ms));
		ASSERT_EQ(what_is_left(idle_entries, idle_descriptors), "");
		malloc_trim(0);
		allocated[i] = allocated_bytes();
	}
	servers.stop();

	hostile_counts c = servers.counts();
	loss_counts loss = dns_loss_counts();
	printf("datagrams: %llu queries served, %llu replies (%llu duplicated, %llu late), forged: "
	       "wrong ID %llu, wrong address %llu, wrong port %llu, short %llu, cut %llu, replayed "
	       "%llu; links dropped %llu of %llu (%.1f %%)\n",
	       (unsigned long long)c.queries, (unsigned long long)c.genuine,
	       (unsigned long long)c.duplicates, (unsigned long long)c.late,
	       (unsigned long long)c.forged[wrong_id], (unsigned long long)c.forged[wrong_address],
	       (unsigned long long)c.forged[wrong_port],
	       (unsigned long long)c.forged[short_datagram],
	       (unsigned long long)c.forged[cut_forgery], (unsigned long long)c.forged[replay],
	       (unsigned long long)loss.dropped, (unsigned long long)loss.seen,
	       loss.seen ? 100.0 * loss.dropped / loss.seen : 0.0);
	printf("memory in use after the first run %zu bytes, after the second %zu bytes\n",
	       allocated[0], allocated[1]);

	for (run_state *s : {&first, &second}) {
		EXPECT_TRUE(s->violations.empty())
		    << s->violations.size() << " violations, first: " << s->violations.front();
		// One callback for each request, none for a stopped one; a request made again
		// while it waited shares its report.
		for (int r = 0; r < lookups_per_run; r++)
			EXPECT_EQ(s->calls[r], s->stopped[r] ? 0 : 1) << "request " << r;
		EXPECT_GT(s->restarts, lookups_per_run / 100);
		EXPECT_GT(s->stops, lookups_per_run / 100);
	}
	// The hostile part happened: datagrams were lost and every kind of forgery was sent.
	EXPECT_GT(loss.dropped, loss.seen / 5);
	for (uint64_t n : c.forged)
		EXPECT_GT(n, 1000u);
	// Most lookups still get an answer from one of their five servers.
	for (const run_figures &f : figures)
		EXPECT_GT(f.answered_fraction, 0.8);
	// Flat: a second run of the same size leaves no more than a few bytes per lookup.
	EXPECT_LT(allocated[1], allocated[0] + 64 * 1024);
}

} // namespace
