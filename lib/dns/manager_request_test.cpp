// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Requests: answers given inside dns_query_start, and the queries a lookup sends.
#include "dns/testing/manager_support.h"

#include <set>

using namespace cambase::test;

namespace
{

// Checks what a request does before any reply: which ones are answered inside dns_query_start, and
// which queries the others send to the fake servers. Every test begins without a supplier and
// registers the one it needs. Record counts are compared with a value taken at the start of the
// test, because records of earlier tests may still exist.
class Requests : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ENTER_RESOLVER_NETNS();
		start_loop_once();
		ASSERT_TRUE(servers.open({RESOLVER_ADDRESSES}));
		register_get_dns_server_handle(nullptr);
		clear_events();
	}
	fake_servers servers;
};

TEST_F(Requests, AnswersGivenAtOnceWithoutTraffic)
{
	struct row {
		const char *what;
		const char *name;
		dns_ok_cb ok;
		// Rows with a supplier show that a literal address or a bad parameter is settled before
		// the supplier is asked.
		bool with_supplier;
		bool ok_expected;
		uint32_t address;
		int code;
	} rows[] = {
	    {"no supplier", "host.lan", on_ok, false, false, 0, DNS_ERR_NO_SERVER},
	    {"literal address, no supplier", "192.168.1.10", on_ok, false, true,
	     ipv4("192.168.1.10"), 0},
	    {"literal address", "10.1.2.3", on_ok, true, true, ipv4("10.1.2.3"), 0},
	    {"null name", nullptr, on_ok, true, false, 0, DNS_ERR_PARAM},
	    {"null success callback", "host.lan", nullptr, true, false, 0, DNS_ERR_PARAM},
	};
	// Raised for each row, so the user data in an event shows that it belongs to that row's
	// request.
	unsigned long ud = 100;
	const int records_before = record_count();
	for (const row &r : rows) {
		if (r.with_supplier)
			supply(S1);
		else
			register_get_dns_server_handle(nullptr);
		clear_events();
		int calls_before = supplier_calls();
		// The return value is 0 even for a refused request; the outcome is told through the
		// callbacks alone.
		EXPECT_EQ(dns_query_start(r.name, r.ok, on_fail, ++ud), 0) << r.what;
		std::vector<event> e = events_now();
		ASSERT_EQ(e.size(), 1u) << r.what;
		EXPECT_EQ(e[0].ok, r.ok_expected) << r.what;
		EXPECT_EQ(e[0].address, r.address) << r.what;
		EXPECT_EQ(e[0].code, r.code) << r.what;
		EXPECT_EQ(e[0].user_data, ud) << r.what;
		EXPECT_EQ(e[0].thread, std::this_thread::get_id()) << r.what;
		EXPECT_EQ(supplier_calls(), calls_before) << r.what;
		// None of these requests may leave a record, whether it succeeded or failed.
		EXPECT_EQ(record_count(), records_before) << r.what;
	}
	EXPECT_TRUE(servers.collect_quiet(300).empty());
	// A null failure callback silences the failure.
	register_get_dns_server_handle(nullptr);
	clear_events();
	EXPECT_EQ(dns_query_start("host.lan", on_ok, nullptr, 1), 0);
	EXPECT_TRUE(events_now().empty());
}

TEST_F(Requests, NamesOfAFullRecordFieldAreRefused)
{
	supply(S1);
	const int records_before = record_count();
	// 63 + 1 + 63 = 127 characters, with both labels at the DNS limit of 63. This is the longest
	// name accepted; one more character makes 128, which is refused.
	std::string longest = std::string(63, 'a') + "." + std::string(63, 'b');
	std::string too_long = longest + "c";
	EXPECT_EQ(dns_query_start(too_long.c_str(), on_ok, on_fail, 1), 0);
	std::vector<event> e = events_now();
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0].code, DNS_ERR_PARAM);
	// The refused name left no record, so there is nothing to stop.
	EXPECT_EQ(dns_query_stop(too_long.c_str(), on_ok, on_fail, 1), -1);
	EXPECT_EQ(record_count(), records_before);

	EXPECT_EQ(dns_query_start(longest.c_str(), on_ok, on_fail, 1), 0);
	std::vector<query_seen> q = servers.collect(3);
	ASSERT_EQ(q.size(), 3u);
	EXPECT_EQ(q[0].name, longest);
	EXPECT_TRUE(view(longest.c_str(), on_ok, on_fail, 1).exists);
}

TEST_F(Requests, SupplierWithoutServersFailsAndClearsTheSet)
{
	supply(S1);
	// Fills the server set and leaves a lookup waiting, so the rows below have both to replace.
	dns_query_start("first.lan", on_ok, on_fail, 1);
	EXPECT_EQ(servers.collect(3).size(), 3u);
	EXPECT_EQ(cambase::dns::dns_list.servers[0], S1);

	struct row {
		const char *what;
		int result;
	} rows[] = {{"three zero slots", 0}, {"supplier failed", -1}, {"supplier returned 1", 1}};
	for (const row &r : rows) {
		// The failing rows offer S2 along with their bad result, so a set stored without checking
		// the result would show up as S2 in the first slot.
		supply(r.result == 0 ? 0 : S2, 0, 0, r.result);
		clear_events();
		dns_query_start("first.lan", on_ok, on_fail, 1);
		std::vector<event> e = events_now();
		ASSERT_EQ(e.size(), 1u) << r.what;
		EXPECT_EQ(e[0].code, DNS_ERR_NO_SERVER) << r.what;
		for (uint32_t s : cambase::dns::dns_list.servers)
			EXPECT_EQ(s, 0u) << r.what;
	}
	EXPECT_TRUE(servers.collect_quiet(300).empty());
}

TEST_F(Requests, EmptyNameFailsToSendAndLeavesAnEmptyRecord)
{
	supply(S1);
	int calls_before = supplier_calls();
	dns_query_start("", on_ok, on_fail, 7);
	std::vector<event> e = events_now();
	ASSERT_EQ(e.size(), 1u);
	EXPECT_EQ(e[0].code, DNS_ERR_SEND);
	// Unlike a null name, this one passes the parameter check: the supplier is asked once and a
	// record is made before sending fails.
	EXPECT_EQ(supplier_calls(), calls_before + 1);
	record_view v = view("", on_ok, on_fail, 7);
	EXPECT_TRUE(v.exists);
	EXPECT_EQ(v.fd, -1);
	EXPECT_EQ(v.ip_count, 0u);
	EXPECT_TRUE(servers.collect_quiet(300).empty());
}

TEST_F(Requests, QueriesGoToSuppliedThenBuiltInServersFromOneSocket)
{
	// The slots are what the supplier gives, order is what must be queried. Zero slots are skipped
	// and supplied servers keep their order and repeats; then CN and G8 follow unless already
	// supplied. So {G8, 0, 0} gives G8, CN, while {S1, S1, 0} gives four queries.
	struct row {
		uint32_t slots[3];
		std::vector<uint32_t> order;
	} rows[] = {
	    {{S1, 0, 0}, {S1, CN, G8}},	     {{G8, 0, 0}, {G8, CN}},
	    {{0, CN, 0}, {CN, G8}},	     {{S1, S1, 0}, {S1, S1, CN, G8}},
	    {{0, S2, S3}, {S2, S3, CN, G8}}, {{S1, S2, S3}, {S1, S2, S3, CN, G8}},
	};
	int i = 0;
	for (const row &r : rows) {
		std::string name = "fanout" + std::to_string(i++) + ".lan";
		supply(r.slots[0], r.slots[1], r.slots[2]);
		dns_query_start(name.c_str(), on_ok, on_fail, 0);
		std::vector<query_seen> q = servers.collect(r.order.size());
		q.resize(r.order.size());
		// Only the expected number was collected above, so a surplus query would show up here.
		EXPECT_TRUE(servers.collect_quiet(200).empty()) << name;
		std::set<uint16_t> ports;
		for (size_t k = 0; k < r.order.size(); k++) {
			EXPECT_EQ(q[k].server, r.order[k]) << name << " query " << k;
			EXPECT_EQ(q[k].name, name);
			// IDs count up from the first one; the cast lets them wrap from 65535 to 0.
			EXPECT_EQ(q[k].id, static_cast<uint16_t>(q[0].id + k));
			EXPECT_EQ(q[k].client.sin_addr.s_addr != 0, true);
			ports.insert(q[k].client.sin_port);
		}
		// One source port for all the queries means that they left from one socket.
		EXPECT_EQ(ports.size(), 1u) << name;
		record_view v = view(name.c_str());
		EXPECT_EQ(v.pending, static_cast<int>(r.order.size())) << name;
		EXPECT_NE(v.fd, -1) << name;
		// Ends the unanswered lookup, so it cannot add queries or a late failure to the following
		// rows.
		EXPECT_EQ(dns_query_free(name.c_str(), on_ok, on_fail, 0), 0);
	}
	EXPECT_TRUE(events_now().empty());
}

TEST_F(Requests, DottedQuadsOutsideTheAddressRuleAreQueriedAsNames)
{
	supply(S1);
	const int records_before = record_count();
	for (const char *name : {"127.0.0.1", "0.0.0.0", "240.0.0.1", "1.2.3"}) {
		dns_query_start(name, on_ok, on_fail, 0);
		std::vector<query_seen> q = servers.collect(3);
		ASSERT_EQ(q.size(), 3u) << name;
		for (const query_seen &s : q)
			EXPECT_EQ(s.name, name);
	}
	EXPECT_EQ(record_count(), records_before + 4);
	EXPECT_TRUE(events_now().empty());
}

TEST_F(Requests, EachKeyGetsItsOwnRecordAndLookup)
{
	supply(S1);
	const int records_before = record_count();
	dns_query_start("same.lan", on_ok, on_fail, 1);
	dns_query_start("same.lan", on_ok, on_fail, 2);
	dns_query_start("same.lan", on_ok_other, on_fail_other, 1);
	dns_query_start("same.lan", on_ok, nullptr, 1);
	// The part from the slash on belongs to the key but not to the query, which asks for same.lan
	// like the others.
	dns_query_start("same.lan/path", on_ok, on_fail, 1);
	// Five keys with three queries each; the five different ports below show that no two share a
	// lookup.
	std::vector<query_seen> q = servers.collect(15);
	ASSERT_EQ(q.size(), 15u);
	std::set<uint16_t> ports;
	for (const query_seen &s : q) {
		ports.insert(s.client.sin_port);
		EXPECT_EQ(s.name, "same.lan");
	}
	EXPECT_EQ(ports.size(), 5u);
	EXPECT_EQ(record_count(), records_before + 5);
	// Keys compare whole: the stop of one leaves the others running.
	EXPECT_EQ(dns_query_stop("same.lan", on_ok, on_fail, 2), 0);
	EXPECT_EQ(view("same.lan", on_ok, on_fail, 2).fd, -1);
	EXPECT_NE(view("same.lan", on_ok, on_fail, 1).fd, -1);
	EXPECT_NE(view("same.lan/path", on_ok, on_fail, 1).fd, -1);
	// One differing part is enough for no match: here the user data, in the next call the success
	// callback.
	EXPECT_EQ(dns_query_stop("same.lan", on_ok, on_fail, 3), -1);
	EXPECT_EQ(dns_query_free("same.lan", on_ok_other, on_fail, 1), -1);
	EXPECT_EQ(dns_query_stop(nullptr, on_ok, on_fail, 1), -1);
	EXPECT_EQ(dns_query_free("same.lan", on_ok, on_fail, 1), 0);
	EXPECT_EQ(dns_query_free("same.lan", on_ok, on_fail, 1), -1);
	// The stopped record still counts and only the freed one is gone: 5 - 1 = 4.
	EXPECT_EQ(record_count(), records_before + 4);
}

} // namespace
