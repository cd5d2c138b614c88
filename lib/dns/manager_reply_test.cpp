// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Replies: acceptance, outcomes, the address table, restarts, stop and re-entrant callbacks.
#include "dns/testing/manager_support.h"

#include <arpa/inet.h>
#include <stdlib.h>

#include <atomic>
#include <set>

using namespace cambase::test;

namespace
{

// Drives whole lookups against fake servers: a test starts a lookup, takes the queries it sent,
// answers them by hand, then checks the events recorded by on_ok and on_fail and the record's
// state through view(). Replies are handled on the loop thread, so a result that must come is
// waited for, while one that must not come is checked after a fixed sleep. Each test uses host
// names of its own, so a record left behind by one is not picked up by another.
class Replies : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// An ASSERT that fails in SetUp keeps the test body from running, so no test goes on
		// without its servers.
		ENTER_RESOLVER_NETNS();
		start_loop_once();
		ASSERT_TRUE(servers.open({RESOLVER_ADDRESSES}));
		supply(S1);
		clear_events();
	}

	// Starts a lookup and returns its three queries (S1, 114.114.114.114, 8.8.8.8).
	std::vector<query_seen> start(const char *name, unsigned long ud = 0)
	{
		dns_query_start(name, on_ok, on_fail, ud);
		std::vector<query_seen> q = servers.collect(3);
		EXPECT_EQ(q.size(), 3u) << name;
		// EXPECT_EQ does not end the test, so a short result is padded here; callers can index
		// q[0] to q[2] either way.
		q.resize(3);
		return q;
	}

	// Waits for the pending count of a record to reach a value (replies arrive on the loop).
	void wait_pending(const char *name, int pending, unsigned long ud = 0)
	{
		// Polls for at most 500 x 10 ms, about 5 s. The check after the loop reads the count
		// afresh, so a timeout fails with the value that was really there.
		for (int i = 0; i < 500 && view(name, on_ok, on_fail, ud).pending != pending; i++)
			usleep(10 * 1000);
		EXPECT_EQ(view(name, on_ok, on_fail, ud).pending, pending) << name;
	}

	fake_servers servers;
};

std::set<uint32_t> as_set(std::initializer_list<const char *> dotted)
{
	// Comparing sets leaves out the order of the addresses, which is random when they are handed
	// out.
	std::set<uint32_t> s;
	for (const char *d : dotted)
		s.insert(ipv4(d));
	return s;
}

TEST_F(Replies, ThreeAddressesAreHandedOutOneByOneThenALookupRestarts)
{
	std::vector<query_seen> q = start("three.lan");
	// Only one of three queries is answered. The other two stay pending, and the table must serve
	// requests all the same.
	servers.send(q[0], reply_to(q[0], {"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_TRUE(e[0].ok);
	EXPECT_NE(e[0].thread, std::this_thread::get_id()); // on the loop thread
	// The address given to the callback counts as handed out, so three addresses last for this
	// report and two more requests.
	std::set<uint32_t> handed = {e[0].address};

	// The next two requests are answered inside the call, without traffic.
	for (int i = 0; i < 2; i++) {
		// events_now() returns everything since the last clear, so one more entry right after the
		// call proves that the answer came inside it.
		size_t before = events_now().size();
		dns_query_start("three.lan", on_ok, on_fail, 0);
		e = events_now();
		ASSERT_EQ(e.size(), before + 1);
		EXPECT_TRUE(e.back().ok);
		EXPECT_EQ(e.back().thread, std::this_thread::get_id());
		handed.insert(e.back().address);
	}
	EXPECT_EQ(handed, as_set({"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
	EXPECT_TRUE(servers.collect_quiet(200).empty());

	// The fourth finds the table used up and starts a new lookup.
	size_t before = events_now().size();
	std::vector<query_seen> again = start("three.lan");
	EXPECT_EQ(events_now().size(), before);
	EXPECT_EQ(view("three.lan").ip_count, 0u);
	// A different source port shows that the restart opened a new socket instead of reusing the
	// one still waiting for two replies.
	EXPECT_NE(again[0].client.sin_port, q[0].client.sin_port);
}

TEST_F(Replies, FirstAddressIsChosenAtRandom)
{
	// Over many lookups each of three addresses comes first at least once.
	std::set<uint32_t> firsts;
	// With an even choice, the chance that one of three addresses is still missing after 60 rounds
	// is about 3 x (2/3)^60, below one in a billion. The loop ends as soon as all three were seen.
	for (int i = 0; i < 60 && firsts.size() < 3; i++) {
		// A new name each round gives a new record, so the reported address is the first one taken
		// from a fresh table.
		std::string name = "random" + std::to_string(i) + ".lan";
		std::vector<query_seen> q = start(name.c_str());
		clear_events();
		servers.send(q[1], reply_to(q[1], {"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
		std::vector<event> e = wait_events(1);
		ASSERT_EQ(e.size(), 1u);
		firsts.insert(e[0].address);
		dns_query_free(name.c_str(), on_ok, on_fail, 0);
	}
	EXPECT_EQ(firsts, as_set({"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
}

TEST_F(Replies, RepliesMergeIntoATableOfEight)
{
	std::vector<query_seen> q = start("merge.lan");
	servers.send(q[0], reply_to(q[0], {"10.0.0.1", "10.0.0.2", "0.0.0.0", "10.0.0.3"}));
	wait_events(1);
	servers.send(q[1], reply_to(q[1], {"10.0.0.3", "10.0.0.4", "10.0.0.4", "10.0.0.5"}));
	// The second good reply raises no event, so the pending count, 3 - 2 = 1, is the sign that it
	// was merged.
	wait_pending("merge.lan", 1);
	// Repeats within one reply are both taken; known ones and zeros are not.
	EXPECT_EQ(view("merge.lan").ip_count, 6u);
	// Four new addresses meet a table with room for two: it stops at 8, not 10.
	servers.send(q[2], reply_to(q[2], {"10.0.0.6", "10.0.0.7", "10.0.0.8", "10.0.0.9"}));
	for (int i = 0; i < 500 && view("merge.lan").fd != -1; i++)
		usleep(10 * 1000);
	record_view v = view("merge.lan");
	EXPECT_EQ(v.fd, -1); // the last reply ended the lookup
	EXPECT_EQ(v.ip_count, 8u);
	EXPECT_EQ(events_now().size(), 1u); // later good replies only add addresses
}

TEST_F(Replies, FailedRepliesReportOnlyWhenTheLastOneFails)
{
	struct row {
		const char *name;
		int rcode;
		// Selects a reply with no error code and no addresses, which has a failure code of its
		// own.
		bool empty_answer;
		int code;
	} rows[] = {
	    {"nx.lan", 3, false, DNS_ERR_BAD_REPLY},
	    {"servfail.lan", 2, false, DNS_ERR_BAD_REPLY},
	    {"noaddr.lan", 0, true, DNS_ERR_NO_ADDRESS},
	};
	for (const row &r : rows) {
		clear_events();
		std::vector<query_seen> q = start(r.name);
		for (int k = 0; k < 3; k++) {
			bytes reply =
			    r.empty_answer ? reply_to(q[k], {}) : reply_to(q[k], {}, r.rcode);
			servers.send(q[k], reply);
			if (k == 0)
				servers.send(q[k], reply); // a repeated copy does not count again
			if (k < 2) {
				// Pending goes 3, 2, 1. Had the repeated copy counted, the second round would end
				// at 0 and report the failure too early.
				wait_pending(r.name, 2 - k);
				EXPECT_TRUE(events_now().empty()) << r.name;
			}
		}
		std::vector<event> e = wait_events(1);
		ASSERT_EQ(e.size(), 1u) << r.name;
		EXPECT_FALSE(e[0].ok);
		EXPECT_EQ(e[0].code, r.code) << r.name;
		EXPECT_EQ(view(r.name).fd, -1);
	}
}

TEST_F(Replies, NotAResponseIsABadReply)
{
	supply(S1, ipv4("8.8.8.8")); // two queries: S1 and 8.8.8.8, the built-in 114 after
	dns_query_start("qr.lan", on_ok, on_fail, 0);
	std::vector<query_seen> q = servers.collect(3);
	ASSERT_EQ(q.size(), 3u);
	for (const query_seen &s : q)
		servers.send(s, s.packet); // the query itself echoed: QR 0
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0].code, DNS_ERR_BAD_REPLY);
}

TEST_F(Replies, OneGoodReplyMakesTheLookupASuccess)
{
	std::vector<query_seen> q = start("mixed.lan");
	// The good reply is sent between two failing ones, so neither an earlier nor a later failure
	// may change the outcome.
	servers.send(q[0], reply_to(q[0], {}, 3));
	servers.send(q[2], reply_to(q[2], {"10.5.5.5"}));
	servers.send(q[1], reply_to(q[1], {}, 2));
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_TRUE(e[0].ok);
	EXPECT_EQ(e[0].address, ipv4("10.5.5.5"));
	// The event comes with the good reply, while the last failure may still be on its way. Waiting
	// for the socket to close makes the final event count meaningful.
	for (int i = 0; i < 500 && view("mixed.lan").fd != -1; i++)
		usleep(10 * 1000);
	EXPECT_EQ(view("mixed.lan").fd, -1);
	EXPECT_EQ(events_now().size(), 1u);
}

TEST_F(Replies, DatagramsFromElsewhereOrWithOtherIdsChangeNothing)
{
	std::vector<query_seen> q = start("strict.lan");
	// A copy of the first query with another server address, so that a reply whose content is
	// right is sent from an address the lookup never asked.
	query_seen unqueried = q[0];
	unqueried.server = ipv4("192.0.2.3");
	// Each row breaks one property of an otherwise acceptable reply. IDs of a lookup are
	// consecutive, so q[2].id + 1 is the first one not sent; the cast wraps 65535 to 0. The via
	// references stay valid because q and unqueried outlive the table.
	struct row {
		const char *what;
		const query_seen &via;
		bytes datagram;
		uint16_t port;
	} rows[] = {
	    {"wrong source port", q[0], reply_to(q[0], {"10.6.6.6"}), 5353},
	    {"server not queried", unqueried, reply_to(q[0], {"10.6.6.6"}), 53},
	    {"ID not sent", q[0], reply_with_id(q[0], uint16_t(q[2].id + 1), {"10.6.6.6"}), 53},
	    {"ID sent to another server", q[0], reply_with_id(q[0], q[1].id, {"10.6.6.6"}), 53},
	    {"one byte", q[0], bytes{0x01}, 53},
	};
	for (const row &r : rows)
		servers.send(r.via, r.datagram, r.port);
	// An ignored datagram gives no signal to wait for, so the test allows a fixed time for a wrong
	// reaction to show.
	usleep(300 * 1000);
	EXPECT_TRUE(events_now().empty());
	record_view v = view("strict.lan");
	EXPECT_EQ(v.pending, 3);
	EXPECT_EQ(v.ip_count, 0u);

	// A proper reply still works, which shows that the bad datagrams did reach a live lookup and
	// cost it none of its three pending queries.
	servers.send(q[1], reply_to(q[1], {"10.7.7.7"}));
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0].address, ipv4("10.7.7.7"));
	EXPECT_EQ(view("strict.lan").pending, 2);
}

TEST_F(Replies, AReadinessReportWithNothingToReadCountsNoReply)
{
	// What the loop does when a select over a closed socket reported its descriptor, since
	// taken by this lookup's socket: the callback finds nothing queued.
	std::vector<query_seen> q = start("spurious.lan");
	const int fd = view("spurious.lan").fd;
	ASSERT_NE(fd, -1);
	// The callback is called here as the loop would call it, with the resolver's lock held.
	cambase::dns::resolver_lock();
	// Three calls match the three pending queries: if each counted as a failed reply, pending
	// would reach 0 and a failure would be reported.
	for (int i = 0; i < 3; i++)
		cambase::dns::lookup_readable_cb(fd);
	cambase::dns::resolver_unlock();
	EXPECT_TRUE(events_now().empty());
	EXPECT_EQ(view("spurious.lan").pending, 3);

	servers.send(q[1], reply_to(q[1], {"10.15.0.1"}));
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_TRUE(e[0].ok);
}

TEST_F(Replies, ARequestWhileWaitingRestartsAndOneReportFollows)
{
	std::vector<query_seen> old = start("twice.lan");
	std::vector<query_seen> fresh = start("twice.lan");
	EXPECT_NE(fresh[0].id, old[0].id);
	// The stale reply carries the first lookup's ID and goes to its port; its address must not
	// reach the record.
	servers.send(old[0], reply_to(old[0], {"10.8.8.1"}));
	servers.send(fresh[2], reply_to(fresh[2], {"10.8.8.2"}));
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0].address, ipv4("10.8.8.2"));
	// Leaves time for a second report, which would mean that the replaced lookup was still alive.
	usleep(300 * 1000);
	EXPECT_EQ(events_now().size(), 1u);
	EXPECT_EQ(view("twice.lan").ip_count, 1u);
}

TEST_F(Replies, StopSilencesTheLookupAndKeepsTheTable)
{
	std::vector<query_seen> q = start("stop.lan");
	servers.send(q[0], reply_to(q[0], {"10.9.0.1", "10.9.0.2"}));
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(dns_query_stop("stop.lan", on_ok, on_fail, 0), 0);
	record_view v = view("stop.lan");
	EXPECT_EQ(v.fd, -1);
	// The count stays 2 although one address was already handed out: it tells how many were
	// received, not how many are left.
	EXPECT_EQ(v.ip_count, 2u);
	servers.send(q[1], reply_to(q[1], {"10.9.0.3"}));
	usleep(300 * 1000);
	EXPECT_EQ(events_now().size(), 1u);
	EXPECT_EQ(view("stop.lan").ip_count, 2u);

	// The server set is unchanged and one address is unused, so the stopped record answers inside
	// the call and the two events together cover the table.
	dns_query_start("stop.lan", on_ok, on_fail, 0);
	e = events_now();
	ASSERT_EQ(e.size(), 2u);
	EXPECT_EQ(std::set<uint32_t>({e[0].address, e[1].address}),
		  as_set({"10.9.0.1", "10.9.0.2"}));

	// Stopped while still waiting: the late answer is never seen.
	clear_events();
	std::vector<query_seen> w = start("stopwait.lan");
	EXPECT_EQ(dns_query_stop("stopwait.lan", on_ok, on_fail, 0), 0);
	for (const query_seen &s : w)
		servers.send(s, reply_to(s, {"10.9.1.1"}));
	usleep(300 * 1000);
	EXPECT_TRUE(events_now().empty());
	EXPECT_EQ(view("stopwait.lan").ip_count, 0u);
}

TEST_F(Replies, FreeEndsTheLookupAndForgetsTheRecord)
{
	std::vector<query_seen> q = start("free.lan");
	EXPECT_EQ(dns_query_free("free.lan", on_ok, on_fail, 0), 0);
	EXPECT_FALSE(view("free.lan").exists);
	servers.send(q[0], reply_to(q[0], {"10.10.0.1"}));
	usleep(300 * 1000);
	EXPECT_TRUE(events_now().empty());
	// With the record gone, both free and stop find no match and return -1.
	EXPECT_EQ(dns_query_free("free.lan", on_ok, on_fail, 0), -1);
	EXPECT_EQ(dns_query_stop("free.lan", on_ok, on_fail, 0), -1);
}

TEST_F(Replies, ChangedServerSetRestartsOnlyTheRequestedRecord)
{
	std::vector<query_seen> a = start("set.lan", 1);
	servers.send(a[0], reply_to(a[0], {"10.11.0.1", "10.11.0.2", "10.11.0.3"}));
	wait_events(1);
	// Same name and callbacks, but other user data: this is a second record with a lookup and a
	// table of its own.
	std::vector<query_seen> b = start("set.lan", 2);
	servers.send(b[0], reply_to(b[0], {"10.12.0.1", "10.12.0.2"}));
	// Events add up since SetUp, so 2 means one for each record.
	wait_events(2);

	supply(S2);
	clear_events();
	// Two of this record's three addresses are unused, yet the new set makes it query again
	// instead of answering from them.
	dns_query_start("set.lan", on_ok, on_fail, 1);
	std::vector<query_seen> restarted = servers.collect(3);
	ASSERT_EQ(restarted.size(), 3u);
	EXPECT_EQ(restarted[0].server, S2);
	EXPECT_TRUE(events_now().empty());
	EXPECT_EQ(view("set.lan", on_ok, on_fail, 1).ip_count, 0u);

	// The set is now unchanged for the other record, which answers from its table.
	dns_query_start("set.lan", on_ok, on_fail, 2);
	std::vector<event> e = events_now();
	ASSERT_EQ(e.size(), 1u);
	EXPECT_TRUE(e[0].ok);
	EXPECT_TRUE(as_set({"10.12.0.1", "10.12.0.2"}).count(e[0].address));
	EXPECT_TRUE(servers.collect_quiet(200).empty());
}

// Callbacks run under the resolver's lock; they may call it again.
void free_own_key(uint32_t address, unsigned long ud)
{
	on_ok(address, ud);
	// The callback is part of the key, so the function passes itself. The record disappears while
	// its own report is still running.
	EXPECT_EQ(dns_query_free("reenter.lan", free_own_key, on_fail, ud), 0);
}

void retry_once(unsigned long ud, int code)
{
	on_fail(ud, code);
	// The retry uses user data 2, which gives it a record of its own and ends the chain: a second
	// failure would not start a third lookup.
	if (ud == 1)
		dns_query_start("retry.lan", on_ok, retry_once, 2);
}

TEST_F(Replies, CallbacksMayCallTheResolverAgain)
{
	dns_query_start("reenter.lan", free_own_key, on_fail, 5);
	std::vector<query_seen> q = servers.collect(3);
	ASSERT_EQ(q.size(), 3u);
	servers.send(q[0], reply_to(q[0], {"10.13.0.1"}));
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_FALSE(view("reenter.lan", free_own_key, on_fail, 5).exists);

	// A failure callback on the loop thread starts a new lookup, which registers and runs.
	clear_events();
	dns_query_start("retry.lan", on_ok, retry_once, 1);
	q = servers.collect(3);
	ASSERT_EQ(q.size(), 3u);
	for (const query_seen &s : q)
		servers.send(s, reply_to(s, {}, 3));
	std::vector<query_seen> second = servers.collect(3);
	ASSERT_EQ(second.size(), 3u);
	servers.send(second[1], reply_to(second[1], {"10.13.0.2"}));
	// One event is the failure of lookup 1, the other the success of the lookup started from its
	// callback.
	e = wait_events(2);
	ASSERT_EQ(e.size(), 2u);
	EXPECT_EQ(e[0].code, DNS_ERR_BAD_REPLY);
	EXPECT_TRUE(e[1].ok);
	EXPECT_EQ(e[1].address, ipv4("10.13.0.2"));
}

// Failing replacements for the hooks in seams: the two that register with the loop return -1, the
// allocator returns null.
int refuse_socket(int, inet_sock_cb, inet_fdset_cb, inet_post_select_cb)
{
	return -1;
}
int refuse_timer(inet_timer_cb, void *, uint64_t, int)
{
	return -1;
}
void *no_memory(size_t)
{
	return nullptr;
}

TEST_F(Replies, StartFailuresLeaveAnEmptyIdleRecord)
{
	struct row {
		const char *name;
		void (*arrange)();
		int code;
		// False for the allocation row alone: without memory there is no record to leave behind.
		bool record_left;
	} rows[] = {
	    {"nosock.lan", [] { cambase::dns::seams.add_socket = refuse_socket; },
	     DNS_ERR_ADD_SOCKET, true},
	    {"notimer.lan", [] { cambase::dns::seams.add_timer = refuse_timer; }, DNS_ERR_ADD_TIMER,
	     true},
	    {"nomem.lan", [] { cambase::dns::seams.allocate = no_memory; }, DNS_ERR_NOMEM, false},
	};
	auto defaults = cambase::dns::seams;
	for (const row &r : rows) {
		clear_events();
		r.arrange();
		dns_query_start(r.name, on_ok, on_fail, 0);
		// Put back before the first ASSERT, which returns from the test on failure and would leave
		// the broken hook to later tests.
		cambase::dns::seams = defaults;
		std::vector<event> e = events_now();
		ASSERT_EQ(e.size(), 1u) << r.name;
		EXPECT_EQ(e[0].code, r.code) << r.name;
		record_view v = view(r.name);
		EXPECT_EQ(v.exists, r.record_left) << r.name;
		EXPECT_EQ(v.fd, -1) << r.name;
		// Takes away any query the failed start may have sent, so that start() below counts only
		// its own three.
		servers.collect_quiet(100);
		// The next request restarts it normally.
		start(r.name);
		EXPECT_NE(view(r.name).fd, -1) << r.name;
	}
}

// Only the 1512-byte receive buffers fail while this is set.
std::atomic<bool> receive_buffers_fail{false};
void *fail_receive_buffers(size_t size)
{
	// Matching the size spares other allocations. The flag is atomic because the test thread
	// changes it while the loop thread may be allocating.
	if (size == DNS_PACKET_MAX && receive_buffers_fail.load())
		return nullptr;
	return malloc(size);
}

TEST_F(Replies, AReceiveBufferThatCannotBeAllocatedLeavesTheDatagramQueued)
{
	auto defaults = cambase::dns::seams;
	std::vector<query_seen> q = start("norecvmem.lan");
	// The lookup is already running, so the loop thread may use the hooks at any moment; they are
	// swapped under the lock.
	cambase::dns::resolver_lock();
	receive_buffers_fail = true;
	cambase::dns::seams.allocate = fail_receive_buffers;
	cambase::dns::resolver_unlock();

	servers.send(q[0], reply_to(q[0], {"10.14.0.1"}));
	usleep(300 * 1000);
	EXPECT_TRUE(events_now().empty());
	record_view v = view("norecvmem.lan");
	EXPECT_EQ(v.pending, 3); // nothing read, nothing counted
	EXPECT_EQ(v.ip_count, 0u);

	// Memory again: the datagram that waited is read and answers the lookup.
	receive_buffers_fail = false;
	// No second reply is sent, so this event can only come from the datagram left in the socket's
	// queue.
	std::vector<event> e = wait_events(1);
	// The hooks are restored before the assertions, since a failed ASSERT would skip the rest of
	// the test.
	cambase::dns::resolver_lock();
	cambase::dns::seams = defaults;
	cambase::dns::resolver_unlock();
	ASSERT_EQ(e.size(), 1u);
	EXPECT_TRUE(e[0].ok);
	EXPECT_EQ(e[0].address, ipv4("10.14.0.1"));
	EXPECT_EQ(view("norecvmem.lan").pending, 2);
}

} // namespace
