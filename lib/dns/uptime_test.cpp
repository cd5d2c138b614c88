// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// The resolver's clock gives the seconds of get_sys_uptime.
#include "dns/manager.h"

#include <cambase/sysutil.h>

#include <gtest/gtest.h>

TEST(ResolverClock, GivesTheSecondsOfTheSystemUptime)
{
	// Sampled between two readings of sysinfo: the same seconds, or the next one where a
	// second turned in between.
	int mismatches = 0;
	for (int i = 0; i < 2000; i++) {
		int before = get_sys_uptime();
		int ours = cambase::dns::boot_seconds();
		int after = get_sys_uptime();
		if (ours < before || ours > after)
			mismatches++;
	}
	EXPECT_EQ(mismatches, 0);
	EXPECT_EQ(cambase::dns::seams.uptime, cambase::dns::boot_seconds);
}
