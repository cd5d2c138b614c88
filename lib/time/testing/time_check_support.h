/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * What the two time check programs share: a device clock behind the RTC callbacks that records
 * what it is given (and whether date_mutex was held), the wait for no RTC node, and the
 * kernel's own answer to a time-and-zone pair.
 */
#ifndef CAMBASE_TIME_TIME_CHECK_SUPPORT_H
#define CAMBASE_TIME_TIME_CHECK_SUPPORT_H

#include "testing/libc_check/check.h"
#include "testing/libc_check/sandbox.h"
#include "time/testing/local_time_cases.h"

#include <cambase/systime.h>

#include <errno.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

static struct {
	int set_calls;
	struct tm written;
	int get_calls;
	int get_result;
	struct tm holds;
	int unlocked; /* a callback ran without date_mutex held */
} device;

static void note_lock(void)
{
	if (pthread_mutex_trylock(&date_mutex) == 0) {
		device.unlocked = 1;
		pthread_mutex_unlock(&date_mutex);
	}
}

static void device_set(struct tm *t)
{
	note_lock();
	device.set_calls++;
	device.written = *t;
}

static int device_get(struct tm *t)
{
	note_lock();
	device.get_calls++;
	if (device.get_result == 0)
		*t = device.holds;
	return device.get_result;
}

static const rtc_time_callback device_clock = {device_set, device_get};

static void without_rtc_nodes(void)
{
	const char *why = sandbox_without_rtc_nodes();
	if (why)
		check_skip("%s", why);
}

/*
 * Gives up the right to set the clock and proves the kernel refuses; 0, or 1 after printing a
 * failed run (no case may run while the clock could change).
 */
static int give_up_the_clock_or_fail(void)
{
	const char *why = sandbox_drop_sys_time();
	if (!why)
		return 0;
	printf("not run: cannot give up the right to set the clock (%s)\n", why);
	printf("0 passed, 1 failed\n");
	return 1;
}

/* The kernel's answer to the time-and-zone pair in one system call: 0 or the error number. */
static int kernel_answer_to_a_pair(void)
{
	struct {
		long tv_sec;
		long tv_usec;
	} tv = {(long)JAN1_2024_UTC, 0};
	const struct timezone tz = {-480, 0};
	errno = 0;
	return syscall(SYS_settimeofday, &tv, &tz) == 0 ? 0 : errno;
}

#endif
