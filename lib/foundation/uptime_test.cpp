// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// get_sys_uptime gives the seconds of sysinfo's uptime.
#include <cambase/sysutil.h>

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

namespace
{

int sysinfo_uptime()
{
	struct sysinfo info {
	};
	EXPECT_EQ(sysinfo(&info), 0);
	return static_cast<int>(info.uptime);
}

TEST(Uptime, GivesTheSecondsOfSysinfo)
{
	// Sampled between two readings of sysinfo: the same seconds, or the next one where a
	// second turned in between.
	int mismatches = 0;
	for (int i = 0; i < 2000; i++) {
		int before = sysinfo_uptime();
		int ours = get_sys_uptime();
		int after = sysinfo_uptime();
		if (ours < before || ours > after)
			mismatches++;
	}
	EXPECT_EQ(mismatches, 0);
}

} // namespace
