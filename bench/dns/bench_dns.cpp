// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// bench-dns: resolves 200 distinct names with 20 lookups in flight through our resolver and
// through c-ares, against one dnsmasq serving a hosts file inside a private network namespace
// that has only loopback (so the built-in public resolver addresses stay on this machine).
// First ten rounds of new names with two queries per name on both sides (the resolver keeps
// its records until the sweep, so a cost that grows with the names seen shows round by
// round), then today's comparison: five or three queries per name against c-ares's one.
#include "bench.h"
#include "dns/testing/dnsmasq_runner.h"
#include "dns/testing/netns_support.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace
{

constexpr int names_per_run = 200;
constexpr int in_flight = 20;
constexpr int rounds = 5;
constexpr int equal_rounds = 10;

// Takes its own copy, so sorting leaves the caller's samples in order. The index is rounded to the
// nearest rank: 200 samples at p = 0.99 give 0.99 * 199 + 0.5 = 197.51, so v[197]. An empty list
// gives 0.
double percentile(std::vector<double> v, double p)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
	return v[i];
}

double median(std::vector<double> v)
{
	return percentile(std::move(v), 0.5);
}

// The owner and round go into the name, so no name repeats between runs: "ours" in round 1 gives
// ours1-host0.bench.lan, "ours1-" in round 0 gives ours1-0-host0.bench.lan.
std::vector<std::string> names_for(const char *who, int round)
{
	std::vector<std::string> n;
	for (int i = 0; i < names_per_run; i++)
		n.push_back(std::string(who) + std::to_string(round) + "-host" + std::to_string(i) +
			    ".bench.lan");
	return n;
}

struct summary {
	double wall_ms, p50, p99;
	int failures;
};

// Wall time is the median over the runs, while latencies are pooled before the percentiles are
// taken. With five full runs p99 is picked from 1000 samples, not averaged from five small sets.
summary summarise(const std::vector<run_result> &runs)
{
	std::vector<double> walls, all;
	int failures = 0;
	for (const run_result &r : runs) {
		walls.push_back(r.wall_ms);
		all.insert(all.end(), r.latency_ms.begin(), r.latency_ms.end());
		failures += r.failures;
	}
	return {median(walls), percentile(all, 0.5), percentile(all, 0.99), failures};
}

// Two queries per name on both sides, ten rounds of new names.
void print_equal_rounds()
{
	printf("bench-dns: two queries per name on both sides (cambase: the two built-in resolvers "
	       "supplied; c-ares: two channels of one server each, first answer counts), %d rounds "
	       "of %d new names, %d in flight\n",
	       equal_rounds, names_per_run, in_flight);
	printf("%-6s %12s %12s %8s %10s %10s %7s\n", "round", "cambase ms", "c-ares ms", "wall x",
	       "p50 ours", "p50 c-ares", "failed");
	std::vector<double> ratios;
	std::vector<run_result> ours, cares;
	for (int round = 0; round < equal_rounds; round++) {
		run_result o = run_ours(names_for("eq-ours", round), in_flight, 0);
		ours.push_back(o);
#ifdef HAVE_CARES
		run_result c = run_cares_pair(names_for("eq-cares", round), in_flight);
		cares.push_back(c);
		double ratio = o.wall_ms / c.wall_ms;
		ratios.push_back(ratio);
		printf("%-6d %12.2f %12.2f %8.2f %10.3f %10.3f %7d\n", round + 1, o.wall_ms,
		       c.wall_ms, ratio, percentile(o.latency_ms, 0.5),
		       percentile(c.latency_ms, 0.5), o.failures + c.failures);
#else
		printf("%-6d %12.2f %12s %8s %10.3f %10s %7d\n", round + 1, o.wall_ms, "-", "-",
		       percentile(o.latency_ms, 0.5), "-", o.failures);
#endif
	}
#ifdef HAVE_CARES
	summary o = summarise(ours), c = summarise(cares);
	printf("ratio cambase/c-ares, equal queries: wall %.2f (rounds %.2f-%.2f), p50 %.2f, p99 "
	       "%.2f; cambase last/first round %.2f\n",
	       o.wall_ms / c.wall_ms, *std::min_element(ratios.begin(), ratios.end()),
	       *std::max_element(ratios.begin(), ratios.end()), o.p50 / c.p50, o.p99 / c.p99,
	       ours.back().wall_ms / ours.front().wall_ms);
#endif
}

} // namespace

int main()
{
	using namespace cambase::test;
	netns_result ns = enter_private_netns(
	    {"192.0.2.1", "192.0.2.2", "192.0.2.3", "114.114.114.114", "8.8.8.8"});
	if (ns.status != netns_status::ready) {
		printf("bench-dns: skipped: %s\n", ns.reason.c_str());
		return 0;
	}
	std::string hosts;
	for (const char *who : {"ours", "ours1-", "cares", "eq-ours", "eq-cares"}) {
		for (int round = 0; round < equal_rounds; round++) {
			int i = 0;
			for (const std::string &name : names_for(who, round)) {
				hosts += "10." + std::to_string(round) + "." +
					 std::to_string(i / 250) + "." +
					 std::to_string(i % 250 + 1) + " " + name + "\n";
				i++;
			}
		}
	}
	dnsmasq server;
	std::string why;
	if (!server.start(hosts,
			  {"192.0.2.1", "192.0.2.2", "192.0.2.3", "114.114.114.114", "8.8.8.8"},
			  why)) {
		printf("bench-dns: skipped: %s\n", why.c_str());
		return 0;
	}

	print_equal_rounds();

	std::vector<run_result> ours, ours1, cares;
	for (int round = 0; round < rounds; round++) {
		ours.push_back(run_ours(names_for("ours", round), in_flight, 3));
		ours1.push_back(run_ours(names_for("ours1-", round), in_flight, 1));
#ifdef HAVE_CARES
		cares.push_back(run_cares(names_for("cares", round), in_flight));
#endif
	}
	printf(
	    "bench-dns: %d distinct names, %d in flight, median of %d runs; dnsmasq in a private "
	    "namespace\n",
	    names_per_run, in_flight, rounds);
	printf("%-28s %10s %10s %10s %9s %9s\n", "resolver", "wall ms", "p50 ms", "p99 ms",
	       "failed", "queries");
	summary o = summarise(ours);
	printf("%-28s %10.2f %10.3f %10.3f %9d %9d\n", "cambase (3 supplied + 2)", o.wall_ms, o.p50,
	       o.p99, o.failures, names_per_run * 5);
	summary o1 = summarise(ours1);
	printf("%-28s %10.2f %10.3f %10.3f %9d %9d\n", "cambase (1 supplied + 2)", o1.wall_ms,
	       o1.p50, o1.p99, o1.failures, names_per_run * 3);
#ifdef HAVE_CARES
	summary c = summarise(cares);
	printf("%-28s %10.2f %10.3f %10.3f %9d %9d\n", "c-ares (one server)", c.wall_ms, c.p50,
	       c.p99, c.failures, names_per_run);
	printf("ratio cambase(5 queries)/c-ares: wall %.2f, p50 %.2f, p99 %.2f\n",
	       o.wall_ms / c.wall_ms, o.p50 / c.p50, o.p99 / c.p99);
	printf("ratio cambase(3 queries)/c-ares: wall %.2f, p50 %.2f, p99 %.2f\n",
	       o1.wall_ms / c.wall_ms, o1.p50 / c.p50, o1.p99 / c.p99);
#else
	printf("c-ares: not built (libc-ares-dev missing)\n");
#endif
	fflush(stdout);
	server.stop();
	remove_wakeup_path();
	_exit(0); // the loop thread never returns
}
