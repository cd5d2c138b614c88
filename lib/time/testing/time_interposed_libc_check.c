// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The time family against its C library's clock calls, which this program provides itself:
 * the library calls stime and settimeofday through the C library's entry points (on uClibc
 * directly, on glibc stime where a program provides one), so these versions record what
 * reaches them and never touch the clock. The zone arithmetic (localtime_r, mktime, tzset,
 * `timezone`) is the C library's own. The right to set the clock is dropped first, so a call
 * that slipped past these versions would be refused by the kernel. No RTC node opens (a
 * private /dev): the device's clock is the callback pair of time/time_check_support.h.
 */
#include "time/testing/time_check_support.h"

/* ---- the C library's clock calls, as this program provides them ---- */

static struct {
	int stime_calls;
	time_t stime_seconds;
	int stime_errno; /* non-zero: refuse with this error */
	int settimeofday_calls;
	struct timeval tv;
	struct timezone tz;
	int had_zone;
	int settimeofday_errno;
} libc;

int stime(const time_t *seconds);
int stime(const time_t *seconds)
{
	libc.stime_calls++;
	libc.stime_seconds = *seconds;
	if (libc.stime_errno) {
		errno = libc.stime_errno;
		return -1;
	}
	return 0;
}

int settimeofday(const struct timeval *tv, const struct timezone *tz)
{
	libc.settimeofday_calls++;
	if (tv)
		libc.tv = *tv;
	libc.had_zone = tz != NULL;
	if (tz)
		libc.tz = *tz;
	if (libc.settimeofday_errno) {
		errno = libc.settimeofday_errno;
		return -1;
	}
	return 0;
}

static void in_zone(const char *tz)
{
	setenv("TZ", tz, 1);
	check_context = tz;
}

static void check_fields(const struct tm *got, const struct local_time_case *c)
{
	CHECK_EQ(got->tm_year + 1900, c->year);
	CHECK_EQ(got->tm_mon + 1, c->mon);
	CHECK_EQ(got->tm_mday, c->mday);
	CHECK_EQ(got->tm_hour, c->hour);
	CHECK_EQ(got->tm_min, c->min);
	CHECK_EQ(got->tm_sec, c->sec);
	CHECK_EQ(got->tm_wday, c->wday);
	CHECK_EQ(got->tm_yday, c->yday);
	CHECK_EQ(got->tm_isdst, c->isdst);
}

static void check_date_mutex_free(void)
{
	CHECK_EQ(device.unlocked, 0);
	CHECK_REQUIRE(pthread_mutex_trylock(&date_mutex) == 0);
	pthread_mutex_unlock(&date_mutex);
}

/* ---- cases ---- */

/* TZ changes between the rows without a tzset of this program: each call reads it anew. */
static void set_time_gives_stime_the_second_and_set_rtc_the_local_time(void)
{
	without_rtc_nodes();
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	for (size_t i = 0; i < LOCAL_TIME_CASES; i++) {
		const struct local_time_case *c = &local_time_cases[i];
		in_zone(c->tz);
		memset(&libc, 0, sizeof(libc));
		device.set_calls = 0;
		CHECK_EQ(tolu_set_time(c->moment), 0);
		CHECK_EQ(libc.stime_calls, 1);
		CHECK_EQ(libc.stime_seconds, c->moment);
		CHECK_EQ(libc.settimeofday_calls, 0);
		CHECK_EQ(device.set_calls, 1);
		check_fields(&device.written, c);
	}
	check_context = NULL;
	check_date_mutex_free();
}

static void set_time_stops_when_stime_is_refused(void)
{
	without_rtc_nodes();
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	libc.stime_errno = EPERM;
	const int result = tolu_set_time(JAN1_2024_UTC);
	const int error = errno;
	CHECK_EQ(result, -1);
	CHECK_EQ(error, EPERM);
	CHECK_EQ(libc.stime_calls, 1);
	CHECK_EQ(device.set_calls, 0);
	check_date_mutex_free();
}

/* The device clock's local time becomes the moment, handed over with the zone in one call. */
static void hwclock_gives_settimeofday_the_moment_and_the_zone(void)
{
	without_rtc_nodes();
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	for (size_t i = 0; i < LOCAL_TIME_CASES; i++) {
		const struct local_time_case *c = &local_time_cases[i];
		in_zone(c->tz);
		tzset();
		memset(&libc, 0, sizeof(libc));
		device.get_calls = 0;
		device.holds = local_time_of(c);
		/* the library asks for daylight saving from the zone, whatever the clock says */
		device.holds.tm_isdst = !c->isdst;
		CHECK_EQ(tolu_hwclock_s(), 0);
		CHECK_EQ(device.get_calls, 1);
		CHECK_EQ(libc.stime_calls, 0);
		CHECK_EQ(libc.settimeofday_calls, 1);
		CHECK_EQ(libc.tv.tv_sec, c->moment);
		CHECK_EQ(libc.tv.tv_usec, 0);
		CHECK_REQUIRE(libc.had_zone);
		CHECK_EQ(libc.tz.tz_minuteswest, c->minutes_west);
		CHECK_EQ(libc.tz.tz_dsttime, 0);
	}
	check_context = NULL;
	check_date_mutex_free();
}

/*
 * The zone record carries `timezone` as the process knew it when the call began; the
 * conversion then reads TZ again. Both C libraries update `timezone` only in tzset and in
 * their conversions.
 */
static void hwclock_takes_the_zone_offset_known_before_converting(void)
{
	without_rtc_nodes();
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	in_zone("CST-8");
	tzset();
	in_zone("UTC0");
	device.holds = local_time_of(&local_time_cases[0]); /* 2024-01-01 00:00:00 */
	CHECK_EQ(tolu_hwclock_s(), 0);
	CHECK_EQ(libc.tv.tv_sec, JAN1_2024_UTC);
	CHECK_EQ(libc.tz.tz_minuteswest, -480);
	/* the conversion has read UTC0 by now */
	CHECK_EQ(timezone, 0);
}

/*
 * A C library that refuses the time-and-zone pair with EINVAL (glibc 2.31 and later) gets
 * the pair handed to the kernel in one system call; the kernel then refuses it for want of
 * the right, and that is what the caller sees. (qemu-user hands the pair to the host's C
 * library, which may refuse it with EINVAL itself; the expected answer is taken from a direct
 * call, which cannot change the clock now.)
 */
static void hwclock_passes_a_refused_pair_to_the_kernel(void)
{
	without_rtc_nodes();
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	in_zone("CST-8");
	tzset();
	device.holds = local_time_of(&local_time_cases[1]);
	const int kernel = kernel_answer_to_a_pair();
	CHECK(kernel == EPERM || kernel == EINVAL);
	libc.settimeofday_errno = EINVAL;
	errno = 0;
	const int result = tolu_hwclock_s();
	const int error = errno;
	CHECK_EQ(result, -1);
	CHECK_EQ(libc.settimeofday_calls, 1);
	CHECK_EQ(error, kernel);
	check_date_mutex_free();
}

static void hwclock_without_a_device_clock_changes_nothing(void)
{
	without_rtc_nodes();
	CHECK_EQ(tolu_hwclock_s(), 0); /* nothing registered */
	CHECK_EQ(tolu_rtc_time_callback_init(NULL), -1);
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	const rtc_time_callback half[] = {{NULL, device_get}, {device_set, NULL}};
	for (size_t i = 0; i < 2; i++)
		CHECK_EQ(tolu_rtc_time_callback_init(&half[i]), -1);
	device.get_result = 1; /* the registration kept is the full one: it is asked, and fails */
	CHECK_EQ(tolu_hwclock_s(), 0);
	CHECK_EQ(device.get_calls, 1);
	CHECK_EQ(libc.settimeofday_calls, 0);
	CHECK_EQ(libc.stime_calls, 0);
	check_date_mutex_free();
}

static const struct check_case cases[] = {
    {"set_time_gives_stime_the_second_and_set_rtc_the_local_time",
     set_time_gives_stime_the_second_and_set_rtc_the_local_time},
    {"set_time_stops_when_stime_is_refused", set_time_stops_when_stime_is_refused},
    {"hwclock_gives_settimeofday_the_moment_and_the_zone",
     hwclock_gives_settimeofday_the_moment_and_the_zone},
    {"hwclock_takes_the_zone_offset_known_before_converting",
     hwclock_takes_the_zone_offset_known_before_converting},
    {"hwclock_passes_a_refused_pair_to_the_kernel", hwclock_passes_a_refused_pair_to_the_kernel},
    {"hwclock_without_a_device_clock_changes_nothing",
     hwclock_without_a_device_clock_changes_nothing},
};

int main(int argc, char **argv)
{
	if (give_up_the_clock_or_fail())
		return 1;
	return check_main(argc, argv, cases, sizeof(cases) / sizeof(cases[0]));
}
