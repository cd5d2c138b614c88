// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// libcambase's clock functions for real against the guest's RTC (/dev/rtc0; there is no
// /dev/rtc): local time, with a zone 8 hours east of UTC, goes to the RTC, and the system time
// and the kernel's time-zone offset come back from it.
#include <cambase/systime.h>

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace
{

class Clock : public ::testing::Test
{
protected:
	void SetUp() override
	{
		struct stat st;
		ASSERT_NE(stat("/dev/rtc", &st), 0) << "the guest should have no /dev/rtc";
		ASSERT_EQ(stat("/dev/rtc0", &st), 0);
		setenv("TZ", "CST-8", 1); // 8 hours east of UTC, no daylight saving
		tzset();
	}

	static rtc_time read_rtc()
	{
		rtc_time t = {};
		int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
		EXPECT_GE(fd, 0);
		EXPECT_EQ(ioctl(fd, RTC_RD_TIME, &t), 0);
		close(fd);
		return t;
	}

	static void write_rtc(rtc_time t)
	{
		int fd = open("/dev/rtc0", O_WRONLY | O_CLOEXEC);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(ioctl(fd, RTC_SET_TIME, &t), 0);
		close(fd);
	}

	// The kernel's zone offset. Asked of the kernel itself: glibc's gettimeofday fills the
	// zone with zeros where it does not go through the vDSO (32-bit ARM).
	static struct timezone kernel_zone()
	{
		struct {
			long tv_sec, tv_usec;
		} tv;
		struct timezone tz = {};
		EXPECT_EQ(syscall(SYS_gettimeofday, &tv, &tz), 0);
		return tz;
	}

	static void set_system_time(time_t t)
	{
		timespec ts = {t, 0};
		ASSERT_EQ(clock_settime(CLOCK_REALTIME, &ts), 0);
	}
};

TEST_F(Clock, SetTimeSetsTheSystemTimeAndWritesLocalTimeToTheRtc)
{
	const time_t midnight_utc = 1709251200; // 2024-03-01 00:00:00 UTC
	ASSERT_EQ(tolu_set_time(midnight_utc), 0);
	EXPECT_NEAR(double(time(nullptr)), double(midnight_utc), 2);
	rtc_time r = read_rtc();
	EXPECT_EQ(r.tm_year, 124);
	EXPECT_EQ(r.tm_mon, 2);
	EXPECT_EQ(r.tm_mday, 1);
	EXPECT_EQ(r.tm_hour, 8); // local time, 8 hours east
	EXPECT_EQ(r.tm_min, 0);
	EXPECT_LE(r.tm_sec, 2);
}

TEST_F(Clock, HwclockSetsSystemTimeAndZoneFromTheRtc)
{
	rtc_time r = {};
	r.tm_year = 130; // 2030-06-15 12:34:56 local = 04:34:56 UTC
	r.tm_mon = 5;
	r.tm_mday = 15;
	r.tm_hour = 12;
	r.tm_min = 34;
	r.tm_sec = 56;
	write_rtc(r);
	set_system_time(978307200); // 2001-01-01, far from it
	ASSERT_EQ(tolu_hwclock_s(), 0);
	const time_t want = 1907728496; // 2030-06-15 04:34:56 UTC
	EXPECT_NEAR(double(time(nullptr)), double(want), 2);
	EXPECT_EQ(kernel_zone().tz_minuteswest, -480);
}

TEST_F(Clock, SetTimeThenHwclockRoundTripsThroughTheRtc)
{
	const time_t t = 1767225600; // 2026-01-01 00:00:00 UTC
	ASSERT_EQ(tolu_set_time(t), 0);
	set_system_time(t - 86400 * 365);
	ASSERT_EQ(tolu_hwclock_s(), 0);
	EXPECT_NEAR(double(time(nullptr)), double(t), 3);
}

} // namespace
