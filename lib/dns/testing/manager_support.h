/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Test support for the query manager: a running loop inside a private network namespace,
// scripted fake servers on port 53, a recorder for the callbacks, a configurable supplier and
// a real dnsmasq.
#pragma once

#include "dns/manager.h"
#include "dns/testing/dnsmasq_runner.h"
#include "dns/testing/netns_support.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

namespace cambase::test
{

using bytes = std::vector<uint8_t>;

// Seams to set before the loop starts (the sweep interval is read by dns_list_init).
struct start_options {
	uint64_t tick_ms = 1000;
	uint64_t sweep_ms = 300 * 1000;
};

// inet_init, dns_list_init and the loop thread, once per process; call after entering the
// namespace. Also installs the adjustable clock below.
void start_loop_once(const start_options &options = {});

// The manager's uptime: the real one plus this many seconds.
void advance_clock(int seconds);

// ---- callbacks ----
struct event {
	bool ok;
	uint32_t address;
	int code;
	unsigned long user_data;
	std::thread::id thread;
	bool other; // from the second pair of callbacks
};
void on_ok(uint32_t address, unsigned long user_data);
void on_fail(unsigned long user_data, int code);
// A second pair of callbacks: another key for the same name and user data.
void on_ok_other(uint32_t address, unsigned long user_data);
void on_fail_other(unsigned long user_data, int code);
// Waits (bounded) until at least n events were recorded; returns all of them.
std::vector<event> wait_events(size_t n, int wait_ms = 10000);
std::vector<event> events_now();
void clear_events();

// ---- supplier ----
void supply(uint32_t first, uint32_t second = 0, uint32_t third = 0, int result = 0);
int supplier(uint32_t *first, uint32_t *second, uint32_t *third);
int supplier_calls();

// ---- fake servers ----
struct query_seen {
	uint32_t server;
	sockaddr_in client;
	uint16_t id;
	bytes packet;
	std::string name; // the QNAME in dotted form
};

class fake_servers
{
public:
	fake_servers() = default;
	~fake_servers();
	// Binds UDP port 53 on each address.
	bool open(std::initializer_list<const char *> addresses);
	// Waits (bounded) until n queries arrived in total; returns them ordered by ID.
	std::vector<query_seen> collect(size_t n, int wait_ms = 5000);
	// Whatever arrives within quiet_ms.
	std::vector<query_seen> collect_quiet(int quiet_ms = 300);
	// Sends a datagram from server's socket (port 53), or from another port of its address.
	void send(const query_seen &to, const bytes &datagram, uint16_t from_port = 53);

private:
	struct server {
		uint32_t address;
		int fd;
	};
	std::vector<server> servers_;
};

// A reply to the query: QR set, the given RCODE, the question copied, one A per address.
bytes reply_to(const query_seen &q, std::initializer_list<const char *> addresses, int rcode = 0);
bytes reply_with_id(const query_seen &q, uint16_t id, std::initializer_list<const char *> addrs);

// Manager state, read under its lock.
struct record_view {
	bool exists = false;
	int fd = -1;
	int pending = 0;
	unsigned ip_count = 0;
	unsigned next_index = 0;
};
record_view view(const char *name, dns_ok_cb ok = on_ok, dns_fail_cb fail = on_fail,
		 unsigned long user_data = 0);
int record_count();
// Lookups stopped but not yet freed by the loop.
int retired_left();
// Bytes of heap in use (the sanitizer's count under ASan, which replaces malloc).
size_t allocated_bytes();

// The same addresses as values (network order).
inline const uint32_t CN = ipv4("114.114.114.114");
inline const uint32_t G8 = ipv4("8.8.8.8");
inline const uint32_t S1 = ipv4("192.0.2.1");
inline const uint32_t S2 = ipv4("192.0.2.2");
inline const uint32_t S3 = ipv4("192.0.2.3");

} // namespace cambase::test

// The resolver namespace's addresses: the two built-in resolvers, then three supplied servers.
#define RESOLVER_ADDRESSES "114.114.114.114", "8.8.8.8", "192.0.2.1", "192.0.2.2", "192.0.2.3"
#define ENTER_RESOLVER_NETNS() ENTER_PRIVATE_NETNS(RESOLVER_ADDRESSES)
