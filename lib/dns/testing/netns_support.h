/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Test support: a private network namespace that has nothing but loopback, so that queries to
// any address (the built-in public resolvers included) stay on this machine.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>

namespace cambase::test
{

enum class netns_status { ready, unavailable, broken };

struct netns_result {
	netns_status status;
	std::string reason;
};

// Moves the calling process, while it still has a single thread, into a new network
// namespace, brings lo up, puts each address (/32) on lo and checks that lo is the only
// interface. The namespace goes away with the process. Once per process: later calls with the
// same addresses return the first call's result, so the cases of a suite can share a process.
netns_result enter_private_netns(std::initializer_list<const char *> addresses);

// Network-order address of a dotted quad.
uint32_t ipv4(const char *dotted);

// A non-blocking UDP socket bound to the address (network order) and port; -1 on failure.
int bound_udp(uint32_t address, uint16_t port);

} // namespace cambase::test

// Enters the namespace or skips/fails the current test with the reason.
#define ENTER_PRIVATE_NETNS(...)                                                                   \
	do {                                                                                       \
		auto ns_ = cambase::test::enter_private_netns({__VA_ARGS__});                      \
		if (ns_.status == cambase::test::netns_status::unavailable)                        \
			GTEST_SKIP() << ns_.reason;                                                \
		ASSERT_EQ(ns_.status, cambase::test::netns_status::ready) << ns_.reason;           \
	} while (0)
