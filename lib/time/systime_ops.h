/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The system calls behind the clock functions, behind one replaceable table so the unit
// tests can run every path without touching the machine's clock or its RTC.
#ifndef CAMBASE_TIME_SYSTIME_OPS_H
#define CAMBASE_TIME_SYSTIME_OPS_H

#include <cambase/systime.h>

#include <sys/time.h>
#include <sys/types.h>
#include <time.h>

struct rtc_time;

namespace cambase
{

struct systime_ops {
	// Sets the system time to a whole second (stime).
	int (*set_time)(time_t seconds);
	// settimeofday with both records, handed to the kernel in one call.
	int (*set_time_of_day)(const struct timeval *tv, const struct timezone *tz);
	int (*open_node)(const char *path, int flags, mode_t mode);
	int (*close_node)(int fd);
	// RTC_SET_TIME or RTC_RD_TIME on an RTC node.
	int (*rtc_ioctl)(int fd, unsigned long request, struct rtc_time *time);
};

// The table in use; set_systime_ops(nullptr) restores the real system calls.
const systime_ops &systime();
void set_systime_ops(const systime_ops *ops);

// The registered RTC callbacks (all null until tolu_rtc_time_callback_init succeeds).
const rtc_time_callback &rtc_callbacks();
// Forgets the registration, for tests only.
void forget_rtc_callbacks();

} // namespace cambase

#endif
