// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// dns_query_start, dns_query_stop and dns_query_free from several threads while the loop runs
// the resolver's callbacks (replies from dnsmasq, ticks), some of which call it again.
#include "dns/testing/manager_support.h"

#include <atomic>
#include <chrono>

using namespace cambase::test;

namespace
{

const char *names[] = {"a.lan", "b.lan", "c.lan", "d.lan", "e.lan", "missing.lan"};
std::atomic<int> answers{0};
std::atomic<int> failures{0};

void count_ok(uint32_t, unsigned long ud)
{
	answers++;
	if (ud % 7 == 0) // some callbacks free their own record
		dns_query_free(names[ud % 6], count_ok, nullptr, ud);
}

void count_fail(unsigned long, int)
{
	failures++;
}

// A daemon's own timer on the loop thread that uses the resolver as well.
void daemon_timer(void *)
{
	static unsigned turn = 0;
	turn++;
	if (turn % 2)
		dns_query_start(names[turn % 6], count_ok, count_fail, 100 + turn % 3);
	else
		dns_query_stop(names[turn % 6], count_ok, count_fail, 100 + turn % 3);
}

TEST(Threads, StartStopAndFreeFromSeveralThreadsAgainstARunningLoop)
{
	ENTER_RESOLVER_NETNS();
	dnsmasq server;
	std::string why;
	if (!server.start("10.0.0.1 a.lan\n10.0.0.2 b.lan\n10.0.0.3 c.lan\n10.0.0.4 d.lan\n"
			  "10.0.0.5 e.lan\n10.0.0.6 e.lan\n",
			  {"192.0.2.1", "114.114.114.114", "8.8.8.8"}, why))
		GTEST_SKIP() << why;
	start_options fast;
	fast.tick_ms = 20;
	fast.sweep_ms = 50;
	start_loop_once(fast);
	supply(ipv4("192.0.2.1"));
	int daemon = inet_add_high_precision_timer(daemon_timer, nullptr, 3, INET_TIMER_REPEAT);
	ASSERT_NE(daemon, -1);

	constexpr int threads = 4;
	constexpr int rounds = 300;
	std::atomic<int> done{0};
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++) {
		workers.emplace_back([t, &done] {
			unsigned seed = static_cast<unsigned>(t) + 1;
			for (int i = 0; i < rounds; i++) {
				unsigned long ud = rand_r(&seed) % 24;
				const char *name = names[ud % 6];
				switch (rand_r(&seed) % 4) {
				case 0:
				case 1:
					dns_query_start(name, count_ok, count_fail, ud);
					break;
				case 2:
					dns_query_stop(name, count_ok, count_fail, ud);
					break;
				default:
					dns_query_free(name, count_ok, count_fail, ud);
				}
				if (i % 50 == 0)
					supply(ipv4(i % 100 == 0 ? "192.0.2.1" : "192.0.2.2"));
				if (i % 10 == 0)
					usleep(1000);
			}
			done++;
		});
	}
	// A deadlock would stop the workers: give them a generous bound, then give up loudly.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (done.load() < threads && std::chrono::steady_clock::now() < deadline)
		usleep(10 * 1000);
	if (done.load() < threads) {
		ADD_FAILURE() << "workers did not finish within 60 s (deadlock?)";
		fflush(nullptr);
		_exit(1);
	}
	for (std::thread &w : workers)
		w.join();
	inet_del_timer(daemon);
	usleep(50 * 1000);
	EXPECT_GT(answers.load() + failures.load(), 0);

	// The resolver still works afterwards, and everything can be freed. On a slow machine
	// dnsmasq may still be answering the storm's queries: the last lookup's five fast ticks
	// start once it has worked them off.
	ASSERT_TRUE(server.answers("192.0.2.1", 30000));
	supply(ipv4("192.0.2.1"));
	clear_events();
	dns_query_start("e.lan", on_ok, on_fail, 99);
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_TRUE(e[0].ok) << "failure code " << e[0].code;
	for (const char *name : names) {
		for (unsigned long ud = 0; ud < 24; ud++) {
			dns_query_free(name, count_ok, count_fail, ud);
			dns_query_free(name, count_ok, nullptr, ud);
		}
		for (unsigned long ud = 100; ud < 103; ud++)
			dns_query_free(name, count_ok, count_fail, ud);
	}
	dns_query_free("e.lan", on_ok, on_fail, 99);
	EXPECT_EQ(record_count(), 0);
}

} // namespace
