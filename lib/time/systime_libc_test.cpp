// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The default system calls reach the C library's entry points that a program may replace,
// stime and settimeofday, so a program's own versions (test doubles, preloaded shims) are the
// ones that run. This program provides both. CAP_SYS_TIME is dropped first, so a call that
// slipped past them could not change the machine's clock: it would fail with EPERM.
#include "time/systime_ops.h"
#include "time/testing/drop_sys_time.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

struct calls {
	int stime_calls = 0;
	time_t stime_seconds = 0;
	int settimeofday_calls = 0;
	struct timeval tv = {};
	struct timezone tz = {};
	bool had_zone = false;
	// Answer a time together with a zone as glibc 2.31 and later do.
	bool refuse_pair = false;
} seen;

} // namespace

extern "C" int stime(const time_t *seconds)
{
	seen.stime_calls++;
	seen.stime_seconds = *seconds;
	return 0;
}

extern "C" int settimeofday(const struct timeval *tv, const struct timezone *tz)
{
	seen.settimeofday_calls++;
	if (tv)
		seen.tv = *tv;
	seen.had_zone = tz != nullptr;
	if (tz)
		seen.tz = *tz;
	if (seen.refuse_pair && tv && tz) {
		errno = EINVAL;
		return -1;
	}
	return 0;
}

namespace
{

class SystimeLibc : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(drop_sys_time()) << "cannot drop CAP_SYS_TIME";
		seen = {};
	}
};

TEST_F(SystimeLibc, SetTimeCallsTheProgramsStime)
{
	EXPECT_EQ(cambase::systime().set_time(1704067200), 0);
	EXPECT_EQ(seen.stime_calls, 1);
	EXPECT_EQ(seen.stime_seconds, 1704067200);
}

TEST_F(SystimeLibc, TimeAndZoneGoToSettimeofdayInOneCall)
{
	const struct timeval tv = {1704067200, 0};
	const struct timezone tz = {-480, 0};
	EXPECT_EQ(cambase::systime().set_time_of_day(&tv, &tz), 0);
	EXPECT_EQ(seen.settimeofday_calls, 1);
	EXPECT_EQ(seen.tv.tv_sec, 1704067200);
	EXPECT_EQ(seen.tv.tv_usec, 0);
	ASSERT_TRUE(seen.had_zone);
	EXPECT_EQ(seen.tz.tz_minuteswest, -480);
	EXPECT_EQ(seen.tz.tz_dsttime, 0);
}

TEST_F(SystimeLibc, ARefusedPairGoesToTheKernelInOneCall)
{
	// The kernel then checks the right to set the time, which this process no longer has;
	// the library's refusal (EINVAL) is not what the caller sees.
	const struct timeval tv = {1704067200, 0};
	const struct timezone tz = {-480, 0};
	struct {
		long tv_sec;
		long tv_usec;
	} kernel_tv = {1704067200, 0};
	if (syscall(SYS_settimeofday, &kernel_tv, &tz) != 0 && errno == EINVAL)
		GTEST_SKIP()
		    << "the kernel call does not reach a kernel here (qemu-user passes the "
		       "pair to the host's C library, which refuses it)";
	seen.refuse_pair = true;
	errno = 0;
	EXPECT_EQ(cambase::systime().set_time_of_day(&tv, &tz), -1);
	EXPECT_EQ(errno, EPERM);
	EXPECT_EQ(seen.settimeofday_calls, 1);
}

} // namespace
