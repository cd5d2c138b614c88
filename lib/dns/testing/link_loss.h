/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Test support: packet loss on the links of the current network namespace, with nftables
// (these kernels have no netem). Rules live in a table of their own and count what they see.
#pragma once

#include <stdint.h>

#include <string>

namespace cambase::test
{

struct loss_counts {
	uint64_t seen = 0;
	uint64_t dropped = 0;
};

// Drops percent % of the UDP datagrams to or from port 53 that arrive on any interface of
// this namespace (queries and replies each, independently). false with the reason when nft
// is missing or the kernel has no nf_tables.
bool drop_dns_datagrams(int percent, std::string &why);
// What the rules have counted so far.
loss_counts dns_loss_counts();

} // namespace cambase::test
