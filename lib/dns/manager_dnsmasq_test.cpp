// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// End to end through Debian's dnsmasq, serving a hosts file on the supplied and the built-in
// server addresses inside a private network namespace.
#include "dns/testing/manager_support.h"

#include <set>

using namespace cambase::test;

namespace
{

const char *hosts = "10.20.30.1 cam.example.lan\n"
		    "10.20.30.2 cam.example.lan\n"
		    "10.20.30.3 cam.example.lan\n"
		    "10.9.9.9 nvr.lan\n";

class Dnsmasq : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ENTER_RESOLVER_NETNS();
		std::string why;
		if (!server.start(hosts, {"192.0.2.1", "114.114.114.114", "8.8.8.8"}, why))
			GTEST_SKIP() << why;
		start_loop_once();
		supply(ipv4("192.0.2.1"));
		clear_events();
	}
	dnsmasq server;
};

TEST_F(Dnsmasq, NamesResolveAndTheTableServesTheRest)
{
	dns_query_start("cam.example.lan", on_ok, on_fail, 1);
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	ASSERT_TRUE(e[0].ok) << "code " << e[0].code;
	std::set<uint32_t> got = {e[0].address};
	for (int i = 0; i < 2; i++) {
		dns_query_start("cam.example.lan", on_ok, on_fail, 1);
		e = events_now();
		ASSERT_EQ(e.size(), static_cast<size_t>(i + 2));
		got.insert(e.back().address);
	}
	EXPECT_EQ(got,
		  (std::set<uint32_t>{ipv4("10.20.30.1"), ipv4("10.20.30.2"), ipv4("10.20.30.3")}));

	// A path behind the host is not queried.
	clear_events();
	dns_query_start("nvr.lan/stream/1", on_ok, on_fail, 2);
	e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_TRUE(e[0].ok);
	EXPECT_EQ(e[0].address, ipv4("10.9.9.9"));
}

TEST_F(Dnsmasq, UnknownNameFailsAtTheLastReply)
{
	dns_query_start("nowhere.lan", on_ok, on_fail, 3);
	std::vector<event> e = wait_events(1);
	ASSERT_EQ(e.size(), 1u);
	EXPECT_FALSE(e[0].ok);
	// dnsmasq without upstream servers answers with a non-zero RCODE.
	EXPECT_EQ(e[0].code, DNS_ERR_BAD_REPLY);
	EXPECT_EQ(view("nowhere.lan", on_ok, on_fail, 3).fd, -1);
}

} // namespace
