// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The command runner and the file-cache helpers under faults, each attempt in a child process
// (testing/faults/fault_run.h): every allocation failing in turn, and the descriptor limit
// reached.
#include "testing/faults/fault_run.h"

#include <cambase/sysutil.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace
{

using namespace cambase::test;

fault_case system_case()
{
	fault_case c;
	c.operation = "tolu_system";
	c.run = [] { return zero_or_refused(tolu_system("exit 3")); };
	return c;
}

int file = -1;

fault_case file_cache_case()
{
	fault_case c;
	c.operation = "drop_file_cache (synced)";
	c.setup = [] {
		char path[] = "/tmp/cambase-faults-XXXXXX";
		file = mkstemp(path);
		unlink(path);
		(void)!write(file, "data", 4);
	};
	c.run = [] { return zero_or_refused(drop_file_cache(file, 1)); };
	return c;
}

TEST(SysutilUnderFaults, EveryAllocationFailingInTurn)
{
	std::vector<fault_row> rows = {run_alloc_faults(system_case()),
				       run_alloc_faults(file_cache_case())};
	print_alloc_table(rows);
	for (const auto &row : rows)
		EXPECT_TRUE(row.faults.empty()) << row.operation;
}

TEST(SysutilUnderFaults, DescriptorLimitReached)
{
	std::vector<fault_row> rows = {run_fd_limits(system_case())};
	print_fd_table(rows);
	EXPECT_TRUE(rows[0].faults.empty());
	// The runner needs no descriptor of its own.
	EXPECT_EQ(rows[0].succeeded, 3);
}

} // namespace
