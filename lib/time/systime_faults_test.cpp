// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The clock and RTC helpers under faults, each attempt in a child process
// (testing/faults/fault_run.h), without the right to set the clock: every allocation failing
// in turn, and the descriptor limit reached. With the real system calls both end in -1 (the
// system time cannot be set). With an RTC node (/dev/null behind the node seam, the clock
// calls simulated) both succeed; at the descriptor limit no node opens and the callbacks
// serve instead. A fault must not change these results, crash, or leave a descriptor open.
#include "testing/faults/fault_run.h"
#include "time/systime_ops.h"
#include "time/testing/drop_sys_time.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <unistd.h>

#include <cambase/systime.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

namespace
{

using namespace cambase::test;

// Which clock an attempt used: the node (opened) or the callbacks.
int node_opens = 0;
int callback_calls = 0;

void set_rtc(struct tm *)
{
	callback_calls++;
}
int get_rtc(struct tm *t)
{
	callback_calls++;
	memset(t, 0, sizeof *t);
	t->tm_year = 124;
	t->tm_mon = 5;
	t->tm_mday = 1;
	t->tm_hour = 12;
	return 0;
}

void with_callbacks()
{
	// A zone of its own: with TZ unset glibc's mktime renews a cached block of its zone data
	// at every call (one freed, one kept), which would count as a block left behind.
	setenv("TZ", "CST-8", 1);
	rtc_time_callback cb = {set_rtc, get_rtc};
	tolu_rtc_time_callback_init(&cb);
}

op_result refused_for_want_of_the_right(int rc)
{
	return rc == -1 ? succeeded() : wrong("result " + std::to_string(rc));
}

int simulated_set_time(time_t)
{
	return 0;
}
int simulated_set_time_of_day(const struct timeval *, const struct timezone *)
{
	return 0;
}
int null_node(const char *, int flags, mode_t)
{
	int fd = open("/dev/null", (flags & O_ACCMODE) | O_CLOEXEC);
	node_opens += fd >= 0 ? 1 : 0;
	return fd;
}
int node_ioctl(int, unsigned long request, struct rtc_time *time)
{
	if (request == RTC_RD_TIME) {
		*time = {};
		time->tm_year = 124;
		time->tm_mday = 1;
	}
	return 0;
}
const cambase::systime_ops with_node = {simulated_set_time, simulated_set_time_of_day, null_node,
					close, node_ioctl};

// 0, with the node when it opens and the callbacks otherwise.
op_result one_clock_used(int rc)
{
	int used = node_opens + callback_calls;
	node_opens = callback_calls = 0;
	if (rc != 0)
		return wrong("result " + std::to_string(rc));
	return used == 1 ? succeeded() : wrong(std::to_string(used) + " clocks used");
}

void with_node_and_callbacks()
{
	with_callbacks();
	cambase::set_systime_ops(&with_node);
}

int set_time_now()
{
	return tolu_set_time(1717243200);
}

std::vector<fault_case> cases()
{
	const struct {
		const char *operation;
		void (*setup)();
		int (*call)();
		op_result (*judge)(int);
	} rows[] = {
	    {"tolu_set_time (no right)", with_callbacks, set_time_now,
	     refused_for_want_of_the_right},
	    {"tolu_hwclock_s (no right)", with_callbacks, tolu_hwclock_s,
	     refused_for_want_of_the_right},
	    {"tolu_set_time (RTC node)", with_node_and_callbacks, set_time_now, one_clock_used},
	    {"tolu_hwclock_s (RTC node)", with_node_and_callbacks, tolu_hwclock_s, one_clock_used},
	};
	std::vector<fault_case> out;
	for (const auto &r : rows) {
		fault_case c;
		c.operation = r.operation;
		c.setup = r.setup;
		c.run = [r] { return r.judge(r.call()); };
		out.push_back(c);
	}
	return out;
}

TEST(SystimeUnderFaults, EveryAllocationAndTheDescriptorLimit)
{
	// Inherited by every attempt's process: nothing here can change the machine's clock.
	ASSERT_TRUE(drop_sys_time()) << "cannot drop the right to set the clock";
	std::vector<fault_row> alloc_rows, fd_rows;
	for (const fault_case &c : cases()) {
		alloc_rows.push_back(run_alloc_faults(c));
		fd_rows.push_back(run_fd_limits(c));
	}
	print_alloc_table(alloc_rows);
	print_fd_table(fd_rows);
	for (const auto &row : alloc_rows)
		EXPECT_TRUE(row.faults.empty()) << row.operation;
	for (const auto &row : fd_rows)
		EXPECT_TRUE(row.faults.empty()) << row.operation;
}

} // namespace
