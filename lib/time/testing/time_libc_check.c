// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The time family through the C library's real clock calls (stime and settimeofday on uClibc,
 * clock_settime and settimeofday on glibc) down to the kernel.
 *
 * Anywhere but the test guest the right to set the clock is dropped before any case runs and
 * the kernel's refusal is proven (sandbox_drop_sys_time): the cases then see the failure paths,
 * and neither the machine's clock nor its RTC can change. Only in the test guest of the
 * device's kernel (sandbox_in_clock_guest) do the guest_ cases set the clock and write the
 * real RTC, /dev/rtc0; they put both back afterwards.
 */
#include "time/testing/time_check_support.h"

#include <linux/ioctl.h>
#include <linux/rtc.h>
#include <sys/stat.h>

static int in_guest;

/* The call returns -1 and sets errno to the error expected. */
#define CHECK_FAILS_WITH(call, expected)                                                           \
	do {                                                                                       \
		errno = 0;                                                                         \
		const int result = (call);                                                         \
		const int error = errno;                                                           \
		CHECK_EQ(result, -1);                                                              \
		CHECK_EQ(error, (expected));                                                       \
	} while (0)

static void without_the_right_to_set_the_clock(void)
{
	const char *why = sandbox_drop_sys_time();
	if (why)
		check_skip("%s", why); /* not reached outside the guest: main dropped it */
}

/* ---- without the right to set the clock ---- */

static void set_time_without_the_right_fails_before_the_device_clock(void)
{
	without_rtc_nodes();
	without_the_right_to_set_the_clock();
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	CHECK_FAILS_WITH(tolu_set_time(JAN1_2024_UTC), EPERM);
	CHECK_EQ(device.set_calls, 0);
}

/*
 * settimeofday with a zone is refused for want of the right. (Under qemu-user the pair goes
 * to the host's C library, which may refuse it with EINVAL first; the library's answer is
 * then the same as a direct system call's.)
 */
static void hwclock_without_the_right_fails(void)
{
	without_rtc_nodes();
	without_the_right_to_set_the_clock();
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	setenv("TZ", "CST-8", 1);
	tzset();
	device.holds = local_time_of(&local_time_cases[1]);
	const int kernel = kernel_answer_to_a_pair();
	CHECK(kernel == EPERM || kernel == EINVAL);
	CHECK_FAILS_WITH(tolu_hwclock_s(), kernel);
	CHECK_EQ(device.get_calls, 1);
}

static void hwclock_with_a_failing_or_no_device_clock_changes_nothing(void)
{
	without_rtc_nodes();
	without_the_right_to_set_the_clock();
	CHECK_EQ(tolu_hwclock_s(), 0); /* no callbacks: settimeofday would fail */
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	device.get_result = 1;
	CHECK_EQ(tolu_hwclock_s(), 0);
	CHECK_EQ(device.get_calls, 1);
}

/*
 * Each RTC node alone, as a file that opens but is no RTC: the read fails in the kernel's
 * ioctl (ENOTTY) and tolu_hwclock_s reports it without asking the device clock.
 */
static void hwclock_reports_a_failed_read_of_each_rtc_node(void)
{
	without_the_right_to_set_the_clock();
	const char *why = sandbox_empty_dev();
	if (why)
		check_skip("%s", why);
	CHECK_REQUIRE(mkdir("/dev/misc", 0755) == 0);
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	for (size_t i = 0; i < sizeof(sandbox_rtc_nodes) / sizeof(sandbox_rtc_nodes[0]); i++) {
		const char *node = sandbox_rtc_nodes[i];
		check_context = node;
		const int fd = open(node, O_WRONLY | O_CREAT | O_EXCL, 0600);
		CHECK_REQUIRE(fd >= 0);
		close(fd);
		device.get_calls = 0;
		CHECK_FAILS_WITH(tolu_hwclock_s(), ENOTTY);
		CHECK_EQ(device.get_calls, 0);
		/* and tolu_set_time stops at the refused clock before the node */
		CHECK_EQ(tolu_set_time(JAN1_2024_UTC), -1);
		CHECK_EQ(device.set_calls, 0);
		unlink(node);
	}
	check_context = NULL;
}

/* ---- in the test guest: the real clock and RTC ---- */

static struct {
	struct timespec wall;
	struct timespec mono;
	struct rtc_time rtc;
	int have_rtc;
} saved;

/* One ioctl on /dev/rtc0 opened with flags: whether the node opened and the ioctl worked. */
static int rtc0_ioctl(int flags, unsigned long request, struct rtc_time *r)
{
	const int fd = open("/dev/rtc0", flags);
	const int ok = fd >= 0 && ioctl(fd, request, r) == 0;
	if (fd >= 0)
		close(fd);
	return ok;
}

static void guest_only(void)
{
	if (!in_guest)
		check_skip("sets the real clock: only in the test guest (CAMBASE_GUEST_CLOCK=1 and "
			   "cambase.guest_clock=1 on the kernel command line)");
	clock_gettime(CLOCK_REALTIME, &saved.wall);
	clock_gettime(CLOCK_MONOTONIC, &saved.mono);
	saved.have_rtc = rtc0_ioctl(O_RDONLY, RTC_RD_TIME, &saved.rtc);
}

/*
 * Puts the clock, the kernel's zone and (when the case wrote it) the RTC back where they
 * were, the time passed since included.
 */
static void guest_restore(int rtc_written)
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	struct timespec wall = saved.wall;
	wall.tv_sec += now.tv_sec - saved.mono.tv_sec + 1;
	/* the kernel refuses a wall clock before boot (a guest that never read its RTC runs
	 * about that close to it): a second later than it was is close enough */
	if (wall.tv_sec < now.tv_sec + 1)
		wall.tv_sec = now.tv_sec + 1;
	CHECK(clock_settime(CLOCK_REALTIME, &wall) == 0);
	const struct timezone utc = {0, 0};
	CHECK(syscall(SYS_settimeofday, NULL, &utc) == 0);
	if (rtc_written && saved.have_rtc) {
		struct tm t;
		memset(&t, 0, sizeof(t));
		memcpy(&t, &saved.rtc, sizeof(saved.rtc));
		const time_t rtc_then = timegm(&t) + (now.tv_sec - saved.mono.tv_sec);
		gmtime_r(&rtc_then, &t);
		struct rtc_time back;
		memcpy(&back, &t, sizeof(back));
		CHECK(rtc0_ioctl(O_WRONLY, RTC_SET_TIME, &back));
	}
}

/* The RTC's reading as seconds of its own (local) calendar. */
static time_t rtc_seconds(void)
{
	struct rtc_time r;
	memset(&r, 0, sizeof(r));
	if (!CHECK(rtc0_ioctl(O_RDONLY, RTC_RD_TIME, &r)))
		return -1;
	CHECK_EQ(r.tm_isdst, 0);
	struct tm t;
	memset(&t, 0, sizeof(t));
	memcpy(&t, &r, sizeof(r));
	return timegm(&t);
}

/* The same calendar fields read as UTC: what the RTC holds when it keeps this local time. */
static time_t local_calendar_seconds(const struct local_time_case *c)
{
	struct tm t = local_time_of(c);
	t.tm_isdst = 0;
	return timegm(&t);
}

/* Within a few seconds after: the clock runs on between the call and the reading. */
static int soon_after(time_t got, time_t expected)
{
	return got >= expected && got <= expected + 5;
}

/* A zone without daylight saving and one in its summer time. */
static const struct local_time_case *const guest_rows[] = {&local_time_cases[1],
							   &local_time_cases[5]};

static void guest_set_time_sets_the_clock_and_writes_local_time_to_the_rtc(void)
{
	guest_only();
	CHECK_REQUIRE(access("/dev/rtc0", F_OK) == 0);
	for (size_t i = 0; i < sizeof(guest_rows) / sizeof(guest_rows[0]); i++) {
		const struct local_time_case *c = guest_rows[i];
		check_context = c->tz;
		setenv("TZ", c->tz, 1);
		CHECK_EQ(tolu_set_time(c->moment), 0);
		const time_t now = time(NULL);
		CHECK(soon_after(now, c->moment));
		/* the RTC holds the local time, daylight saving included (tm_isdst itself is 0) */
		const time_t rtc = rtc_seconds();
		CHECK(soon_after(rtc, local_calendar_seconds(c)));
	}
	check_context = NULL;
	guest_restore(1);
}

static void guest_hwclock_sets_the_clock_and_zone_from_the_rtc(void)
{
	guest_only();
	CHECK_REQUIRE(access("/dev/rtc0", F_OK) == 0);
	for (size_t i = 0; i < sizeof(guest_rows) / sizeof(guest_rows[0]); i++) {
		const struct local_time_case *c = guest_rows[i];
		check_context = c->tz;
		setenv("TZ", c->tz, 1);
		tzset();
		struct tm t = local_time_of(c);
		struct rtc_time r;
		memcpy(&r, &t, sizeof(r));
		r.tm_isdst = 0;
		CHECK_REQUIRE(rtc0_ioctl(O_WRONLY, RTC_SET_TIME, &r));
		CHECK_EQ(tolu_hwclock_s(), 0);
		CHECK(soon_after(time(NULL), c->moment));
		struct {
			long tv_sec;
			long tv_usec;
		} tv;
		struct timezone tz = {1, 1};
		CHECK_REQUIRE(syscall(SYS_gettimeofday, &tv, &tz) == 0);
		CHECK_EQ(tz.tz_minuteswest, c->minutes_west);
		CHECK_EQ(tz.tz_dsttime, 0);
	}
	check_context = NULL;
	guest_restore(1);
}

/* No RTC node: the moment still becomes the system time, the local time goes to set_rtc. */
static void guest_set_time_without_a_node_uses_set_rtc(void)
{
	guest_only();
	without_rtc_nodes();
	const struct local_time_case *c = &local_time_cases[5]; /* summer time */
	setenv("TZ", c->tz, 1);
	CHECK_EQ(tolu_set_time(c->moment), 0); /* nothing registered yet */
	CHECK(soon_after(time(NULL), c->moment));
	CHECK_REQUIRE(tolu_rtc_time_callback_init(&device_clock) == 0);
	CHECK_EQ(tolu_set_time(c->moment), 0);
	CHECK(soon_after(time(NULL), c->moment));
	CHECK_EQ(device.set_calls, 1);
	CHECK_EQ(device.written.tm_hour, c->hour);
	CHECK_EQ(device.written.tm_isdst, 1);
	device.holds = local_time_of(&local_time_cases[6]); /* winter, an hour east */
	CHECK_EQ(tolu_hwclock_s(), 0);
	CHECK(soon_after(time(NULL), JAN1_2024_UTC));
	guest_restore(0);
}

static const struct check_case cases[] = {
    {"set_time_without_the_right_fails_before_the_device_clock",
     set_time_without_the_right_fails_before_the_device_clock},
    {"hwclock_without_the_right_fails", hwclock_without_the_right_fails},
    {"hwclock_with_a_failing_or_no_device_clock_changes_nothing",
     hwclock_with_a_failing_or_no_device_clock_changes_nothing},
    {"hwclock_reports_a_failed_read_of_each_rtc_node",
     hwclock_reports_a_failed_read_of_each_rtc_node},
    {"guest_set_time_sets_the_clock_and_writes_local_time_to_the_rtc",
     guest_set_time_sets_the_clock_and_writes_local_time_to_the_rtc},
    {"guest_hwclock_sets_the_clock_and_zone_from_the_rtc",
     guest_hwclock_sets_the_clock_and_zone_from_the_rtc},
    {"guest_set_time_without_a_node_uses_set_rtc", guest_set_time_without_a_node_uses_set_rtc},
};

int main(int argc, char **argv)
{
	in_guest = sandbox_in_clock_guest();
	if (!in_guest && give_up_the_clock_or_fail())
		return 1;
	return check_main(argc, argv, cases, sizeof(cases) / sizeof(cases[0]));
}
