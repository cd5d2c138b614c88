// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Time: the five ticks of a lookup, the hour a table lasts and the sweep. Ticks and the sweep
// run on shortened intervals and the uptime on an adjustable clock; the five-second time-out
// is also shown once on the real interval.
#include "dns/testing/manager_support.h"

#include <chrono>

using namespace cambase::test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace
{

// Not one of the two built-in resolvers, so with S1 as the supplied server a lookup queries three
// addresses.
const uint32_t S1 = ipv4("192.0.2.1");

class Time : public ::testing::Test
{
protected:
	// An ASSERT here returns only from this helper; entered is set last, so a test that finds it
	// false must return.
	void enter(const start_options &options)
	{
		ENTER_RESOLVER_NETNS();
		start_loop_once(options);
		ASSERT_TRUE(servers.open({"114.114.114.114", "8.8.8.8", "192.0.2.1"}));
		supply(S1);
		clear_events();
		entered = true;
	}

	std::vector<query_seen> start(const char *name)
	{
		dns_query_start(name, on_ok, on_fail, 0);
		std::vector<query_seen> q = servers.collect(3);
		EXPECT_EQ(q.size(), 3u) << name;
		// Keeps q[0] to q[2] valid for the caller even when fewer queries arrived.
		q.resize(3);
		return q;
	}

	static bool wait_until(const std::function<bool()> &done, int wait_ms = 10000)
	{
		auto deadline = steady_clock::now() + milliseconds(wait_ms);
		while (!done() && steady_clock::now() < deadline)
			usleep(10 * 1000);
		// Asks once more after the deadline, so a condition met during the last sleep still
		// counts.
		return done();
	}

	fake_servers servers;
	bool entered = false;
};

long elapsed_ms(steady_clock::time_point since)
{
	return std::chrono::duration_cast<milliseconds>(steady_clock::now() - since).count();
}

TEST_F(Time, SilentServersEndTheLookupAtTheFifthTick)
{
	enter({.tick_ms = 100});
	if (!entered)
		return;
	auto t0 = steady_clock::now();
	start("silent.lan");
	std::vector<event> e = wait_events(1);
	long ms = elapsed_ms(t0);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0].code, DNS_ERR_TIMEOUT);
	// The report comes from another thread than the one that started the lookup.
	EXPECT_NE(e[0].thread, std::this_thread::get_id());
	EXPECT_GE(ms, 450); // five ticks of 100 ms, never fewer
	EXPECT_EQ(view("silent.lan").fd, -1);
}

TEST_F(Time, TheFifthTickEndsAnAnsweredLookupWithoutAReport)
{
	enter({.tick_ms = 100});
	if (!entered)
		return;
	std::vector<query_seen> q = start("half.lan");
	servers.send(q[0], reply_to(q[0], {"10.0.0.1", "10.0.0.2"}));
	ASSERT_EQ(wait_events(1).size(), 1u);
	EXPECT_NE(view("half.lan").fd, -1); // two servers still pending
	EXPECT_TRUE(wait_until([] { return view("half.lan").fd == -1; }));
	// Three more tick lengths, in which a wrong second report would show up.
	usleep(300 * 1000);
	EXPECT_EQ(events_now().size(), 1u);
	EXPECT_EQ(view("half.lan").ip_count, 2u);
}

TEST_F(Time, FiveSecondTimeOutOnTheRealInterval)
{
	enter({});
	if (!entered)
		return;
	auto t0 = steady_clock::now();
	start("slow.lan");
	// The wait is longer than the upper bound below, so a late report fails on its time and not as
	// a missing event.
	std::vector<event> e = wait_events(1, 20000);
	long ms = elapsed_ms(t0);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0].code, DNS_ERR_TIMEOUT);
	EXPECT_GE(ms, 4900);
	EXPECT_LE(ms, 15000);
}

TEST_F(Time, TableIsUsedForLessThanAnHour)
{
	enter({});
	if (!entered)
		return;
	std::vector<query_seen> q = start("hour.lan");
	// With all three servers answered nothing is pending, so the socket closes without waiting for
	// the ticks.
	for (const query_seen &s : q)
		servers.send(s, reply_to(s, {"10.1.0.1", "10.1.0.2", "10.1.0.3"}));
	ASSERT_EQ(wait_events(1).size(), 1u);
	ASSERT_TRUE(wait_until([] { return view("hour.lan").fd == -1; }));

	// At 3599 s the table still answers inside the call: a second event at once and no datagram.
	advance_clock(3599);
	dns_query_start("hour.lan", on_ok, on_fail, 0);
	EXPECT_EQ(events_now().size(), 2u);
	EXPECT_TRUE(servers.collect_quiet(200).empty());

	// At 3600 s one of the three addresses is still unreported, so age alone causes the new
	// queries.
	advance_clock(1);
	dns_query_start("hour.lan", on_ok, on_fail, 0);
	EXPECT_EQ(events_now().size(), 2u);
	EXPECT_EQ(servers.collect(3).size(), 3u);
}

TEST_F(Time, SweepFreesIdleRecordsThatAreUsedUpOrOld)
{
	// With ticks of 1000 ms waiting.lan stays in progress for about five seconds, and the checks
	// below must finish within that time.
	enter({.tick_ms = 1000, .sweep_ms = 200});
	if (!entered)
		return;
	std::vector<query_seen> used = start("used.lan");
	std::vector<query_seen> held = start("held.lan");
	start("waiting.lan");
	dns_query_start("", on_ok, on_fail, 0); // an empty record after a failed send
	for (const query_seen &s : used)
		servers.send(s, reply_to(s, {"10.2.0.1"}));
	for (const query_seen &s : held)
		servers.send(s, reply_to(s, {"10.2.1.1", "10.2.1.2"}));
	// Two answers plus the send failure of the empty name. The report takes the only address of
	// used.lan but leaves held.lan one.
	ASSERT_EQ(wait_events(3).size(), 3u);

	EXPECT_TRUE(wait_until([] { return !view("used.lan").exists && !view("").exists; }));
	usleep(500 * 1000); // a few more sweeps
	EXPECT_TRUE(view("held.lan").exists);
	EXPECT_TRUE(view("waiting.lan").exists);

	advance_clock(3600);
	EXPECT_TRUE(wait_until([] { return !view("held.lan").exists; }));
	EXPECT_TRUE(view("waiting.lan").exists); // a lookup in progress is never swept
	// The record left is waiting.lan.
	EXPECT_EQ(record_count(), 1);
}

} // namespace
