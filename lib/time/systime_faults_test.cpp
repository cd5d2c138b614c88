// The clock and RTC helpers under faults, each attempt in a child process
// (testing/faults/fault_run.h), without the right to set the clock: every allocation failing
// in turn, and the descriptor limit reached. Without the right both end in -1 (the system
// time cannot be set); a fault must not change that, crash, or leave a descriptor open.
#include "testing/faults/fault_run.h"
#include "time/testing/drop_sys_time.h"

#include <cambase/systime.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

namespace
{

using namespace cambase::test;

void set_rtc(struct tm *) {}
int get_rtc(struct tm *t)
{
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

std::vector<fault_case> cases()
{
	fault_case set_time;
	set_time.operation = "tolu_set_time (no right)";
	set_time.setup = with_callbacks;
	set_time.run = [] { return refused_for_want_of_the_right(tolu_set_time(1717243200)); };
	fault_case hwclock;
	hwclock.operation = "tolu_hwclock_s (no right)";
	hwclock.setup = with_callbacks;
	hwclock.run = [] { return refused_for_want_of_the_right(tolu_hwclock_s()); };
	return {set_time, hwclock};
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
