// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The query manager under faults, in a private network namespace: every allocation failing in
// turn from dns_query_start through the reply to the end of the lookup, and the descriptor
// limit reached (testing/faults/fault_run.h). The servers and callbacks here allocate nothing,
// so that every allocation counted is the library's.
#include "dns/testing/manager_support.h"
#include "testing/faults/fault_run.h"

#include <arpa/inet.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace cambase::test;

namespace
{

constexpr const char *name = "camera.lan";
constexpr unsigned long key = 7;
const char *const server_addresses[] = {RESOLVER_ADDRESSES};
const uint32_t answer = ipv4("192.0.2.50");

std::atomic<int> oks{0}, fails{0}, last_code{0};
std::atomic<uint32_t> last_address{0};
void ok_cb(uint32_t address, unsigned long)
{
	last_address = address;
	oks++;
}
void fail_cb(unsigned long, int code)
{
	last_code = code;
	fails++;
}

// Answers every query with one A record, from port 53 of the address it was sent to.
void answer_queries(const int *fds, size_t count)
{
	for (;;) {
		pollfd p[8];
		for (size_t i = 0; i < count; i++)
			p[i] = {fds[i], POLLIN, 0};
		if (poll(p, count, -1) <= 0)
			continue;
		for (size_t i = 0; i < count; i++) {
			if (!(p[i].revents & POLLIN))
				continue;
			uint8_t buf[600];
			sockaddr_in from{};
			socklen_t len = sizeof from;
			ssize_t n = recvfrom(fds[i], buf, 512, 0,
					     reinterpret_cast<sockaddr *>(&from), &len);
			if (n < 12)
				continue;
			const uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
			buf[2] = 0x81;
			buf[3] = 0x80;
			buf[6] = 0;
			buf[7] = 1; // ANCOUNT
			memcpy(buf + n, record, sizeof record);
			memcpy(buf + n + sizeof record, &answer, 4);
			sendto(fds[i], buf, static_cast<size_t>(n) + sizeof record + 4, 0,
			       reinterpret_cast<sockaddr *>(&from), len);
		}
	}
}

std::atomic<int> other_ticks{0};
void other_tick(void *)
{
	other_ticks++;
}

template <typename Pred> bool within(int ms, Pred pred)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	while (!pred()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

bool other_user_served()
{
	int seen = other_ticks.load();
	return within(10000, [seen] { return other_ticks.load() > seen + 2; });
}

// The loop with the resolver, answering servers on every address and another user's timer.
void resolver_with_servers()
{
	start_loop_once({200, 300 * 1000});
	inet_add_high_precision_timer(other_tick, nullptr, 10, INET_TIMER_REPEAT);
	static int fds[5];
	for (size_t i = 0; i < 5; i++) {
		fds[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_port = htons(53);
		a.sin_addr.s_addr = ipv4(server_addresses[i]);
		bind(fds[i], reinterpret_cast<sockaddr *>(&a), sizeof a);
	}
	std::thread(answer_queries, fds, 5).detach();
	supply(S1, S2);
}

// One request to the end of its lookup: the first callback, then no lookup left running.
op_result lookup_to_the_end(std::initializer_list<int> documented)
{
	oks = 0;
	fails = 0;
	dns_query_start(name, ok_cb, fail_cb, key);
	if (!within(10000, [] { return oks + fails > 0; }))
		return wrong("no callback");
	if (!within(10000, [] { return view(name, ok_cb, fail_cb, key).fd == -1; }))
		return wrong("the lookup never ended");
	if (oks + fails != 1)
		return wrong(std::to_string(oks + fails) + " callbacks");
	if (oks == 1)
		return last_address == answer ? succeeded() : wrong("a wrong address");
	for (int code : documented) {
		if (last_code == code)
			return refused(std::to_string(code));
	}
	return wrong("failure code " + std::to_string(last_code));
}

fault_case query_case(std::initializer_list<int> documented)
{
	fault_case c;
	c.operation = "dns_query_start to the end of the lookup";
	c.setup = resolver_with_servers;
	c.run = [documented] { return lookup_to_the_end(documented); };
	c.cleanup = [] { dns_query_free(name, ok_cb, fail_cb, key); };
	c.still_serves = other_user_served;
	return c;
}

fault_case list_init_case()
{
	fault_case c;
	c.operation = "dns_list_init";
	c.setup = [] {
		inet_init();
		std::thread(inet_start_loop).detach();
	};
	c.run = [] { return zero_or_refused(dns_list_init()); };
	c.once_per_process = true;
	c.blocks_kept = 1; // the sweep timer's entry
	return c;
}

TEST(ManagerUnderFaults, EveryAllocationFailingInTurn)
{
	ENTER_RESOLVER_NETNS();
	std::vector<fault_row> rows = {
	    run_alloc_faults(list_init_case()),
	    // The registry refusing the lookup's socket or timer for want of memory shows as
	    // the codes of those refusals.
	    run_alloc_faults(query_case({DNS_ERR_NOMEM, DNS_ERR_ADD_SOCKET, DNS_ERR_ADD_TIMER})),
	};
	print_alloc_table(rows);
	for (const auto &row : rows) {
		EXPECT_TRUE(row.faults.empty()) << row.operation;
		EXPECT_GE(row.points, 1) << row.operation;
	}
	// Four servers answer (two supplied, two built in). A receive buffer failing costs no
	// reply: the datagram waits for the loop's next pass, also the last one, when no other
	// server is pending, and the lookup still succeeds.
	EXPECT_EQ(rows[1].succeeded, 4);
}

TEST(ManagerUnderFaults, DescriptorLimitReached)
{
	ENTER_RESOLVER_NETNS();
	std::vector<fault_row> rows = {run_fd_limits(query_case({DNS_ERR_SEND}))};
	print_fd_table(rows);
	EXPECT_TRUE(rows[0].faults.empty());
	// No socket for the queries: the request fails at once with the send error.
	EXPECT_EQ(rows[0].results[0], "open+0 " + std::to_string(DNS_ERR_SEND));
	EXPECT_EQ(rows[0].succeeded, 2);
}

} // namespace
