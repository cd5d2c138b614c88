// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// arpping under faults on a veth pair between the test's own namespaces, each attempt in a
// child process (testing/faults/fault_run.h): every allocation failing in turn, and the
// descriptor limit reached.
#include "net/testing/arp_netns_fixture.h"
#include "testing/faults/fault_run.h"

#include <cambase/arp.h>

namespace arptest
{
namespace
{

using namespace cambase::test;

class ArppingUnderFaults : public ArpNetns
{
protected:
	// A probe for an address nobody has: 1 after the time-out, -1 without a socket.
	fault_case probe_case()
	{
		fault_case c;
		c.operation = "arpping (no answer, 50 ms)";
		c.setup = [this] {
			if (!enter_netns(probe_ns))
				_exit(3);
		};
		c.run = [this] {
			int rc = arpping(ip(unused_addr), nullptr, ip(probe_addr), probe_mac.data(),
					 probe_if, 50);
			if (rc == 1)
				return succeeded();
			return rc == -1 ? refused("-1") : wrong("result " + std::to_string(rc));
		};
		return c;
	}
};

TEST_F(ArppingUnderFaults, EveryAllocationFailingInTurn)
{
	std::vector<fault_row> rows = {run_alloc_faults(probe_case())};
	print_alloc_table(rows);
	EXPECT_TRUE(rows[0].faults.empty());
}

TEST_F(ArppingUnderFaults, DescriptorLimitReached)
{
	std::vector<fault_row> rows = {run_fd_limits(probe_case())};
	print_fd_table(rows);
	EXPECT_TRUE(rows[0].faults.empty());
	EXPECT_EQ(rows[0].results[0], "open+0 -1"); // no packet socket
	EXPECT_EQ(rows[0].succeeded, 2);
}

} // namespace
} // namespace arptest
