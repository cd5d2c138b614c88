// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The registry and the loop under faults: every allocation failing in turn, and the
// descriptor limit reached, each attempt in a child process (testing/faults/fault_run.h).
#include "eventloop/testing/test_support.h"
#include "testing/faults/fault_run.h"

#include <cambase/inet.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace
{

using namespace cambase::test;
using namespace inet_test;

std::atomic<int> other_ticks{0};
void other_tick(void *)
{
	other_ticks++;
}

// The registry with the loop running and another user's 10 ms timer on it.
void loop_with_another_user()
{
	init_registry();
	inet_add_high_precision_timer(other_tick, nullptr, 10, INET_TIMER_REPEAT);
	start_loop_thread();
}

bool other_user_served()
{
	int seen = other_ticks.load();
	return eventually([seen] { return other_ticks.load() > seen + 2; });
}

op_result handle_result(int handle)
{
	if (handle >= 0)
		return succeeded();
	return handle == -1 ? refused("-1") : wrong("handle " + std::to_string(handle));
}

int handle = -1;
int watched_fd = -1;
std::atomic<int> fired{0};
void on_timer(void *)
{
	fired++;
}
void on_ready(int) {}

void delete_timer()
{
	if (handle >= 0)
		inet_del_timer(handle);
	handle = -1;
}

fault_case init_case()
{
	fault_case c;
	c.operation = "inet_init";
	c.setup = remove_wake_path_at_exit;
	c.run = [] { return inet_init() == 0 ? succeeded() : refused("-1"); };
	c.once_per_process = true;
	c.descriptors_kept = 1; // the wake-up socket
	return c;
}

fault_case timer_case(const char *name, bool seconds)
{
	fault_case c;
	c.operation = name;
	c.setup = loop_with_another_user;
	c.run = [seconds] {
		handle = seconds ? inet_add_timer(on_timer, nullptr, 60, INET_TIMER_REPEAT)
				 : inet_add_high_precision_timer(on_timer, nullptr, 60000,
								 INET_TIMER_REPEAT);
		return handle_result(handle);
	};
	c.cleanup = delete_timer;
	c.still_serves = other_user_served;
	return c;
}

fault_case socket_case()
{
	fault_case c;
	c.operation = "inet_add_socket";
	c.setup = [] {
		loop_with_another_user();
		watched_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	};
	c.run = [] {
		handle = inet_add_socket(watched_fd, on_ready, nullptr, nullptr);
		return handle_result(handle);
	};
	c.cleanup = [] {
		if (handle >= 0)
			inet_del_socket(handle);
		handle = -1;
	};
	c.still_serves = other_user_served;
	return c;
}

// A one-shot timer added and served: the loop's own paths, freeing the entry included.
fault_case served_timer_case()
{
	fault_case c;
	c.operation = "one-shot timer added and served by the loop";
	c.setup = loop_with_another_user;
	c.run = [] {
		int before = fired.load();
		int h = inet_add_high_precision_timer(on_timer, nullptr, 1, INET_TIMER_ONCE);
		if (h < 0)
			return handle_result(h);
		if (!eventually([before] { return fired.load() > before; }))
			return wrong("the timer never fired");
		return succeeded();
	};
	c.still_serves = other_user_served;
	return c;
}

void expect_clean(const std::vector<fault_row> &rows)
{
	for (const auto &row : rows)
		EXPECT_TRUE(row.faults.empty()) << row.operation;
}

TEST(RegistryUnderFaults, EveryAllocationFailingInTurn)
{
	std::vector<fault_row> rows = {
	    run_alloc_faults(init_case()),
	    run_alloc_faults(timer_case("inet_add_high_precision_timer", false)),
	    run_alloc_faults(timer_case("inet_add_timer", true)),
	    run_alloc_faults(socket_case()),
	    run_alloc_faults(served_timer_case()),
	};
	print_alloc_table(rows);
	expect_clean(rows);
	// Each add allocates its entry: the failure must have been seen.
	for (size_t i = 1; i < 4; i++) {
		EXPECT_GE(rows[i].points, 1) << rows[i].operation;
		EXPECT_GE(rows[i].refused, 1) << rows[i].operation;
	}
}

TEST(RegistryUnderFaults, DescriptorLimitReached)
{
	std::vector<fault_row> rows = {
	    run_fd_limits(init_case()),
	    run_fd_limits(socket_case()),
	    run_fd_limits(timer_case("inet_add_timer", true)),
	};
	print_fd_table(rows);
	expect_clean(rows);
	// inet_init needs one descriptor for its wake-up socket.
	EXPECT_EQ(rows[0].results[0], "open+0 -1");
	EXPECT_EQ(rows[0].succeeded, 2);
	EXPECT_EQ(rows[1].succeeded, 3);
}

} // namespace
