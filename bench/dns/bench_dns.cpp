// bench-dns: resolves 200 distinct names with 20 lookups in flight through our resolver and
// through c-ares, against one dnsmasq serving a hosts file inside a private network namespace
// that has only loopback (so the built-in public resolver addresses stay on this machine).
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
	for (const char *who : {"ours", "ours1-", "cares"}) {
		for (int round = 0; round < rounds; round++) {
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
	_exit(0); // the loop thread never returns
}
