/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * System time and the real-time clock. The RTC keeps local time, not UTC. A device without an
 * RTC node ("/dev/rtc", "/dev/rtc0" or "/dev/misc/rtc") can supply its own clock through two
 * callbacks. date_mutex serialises every clock change; no message is printed.
 */
#ifndef CAMBASE_SYSTIME_H
#define CAMBASE_SYSTIME_H

#include <cambase/export.h>

#include <pthread.h>
#include <time.h>

CAMBASE_BEGIN_DECLS

/*
 * The device's own clock, used when no RTC node opens. Both take a broken-down local time:
 * set_rtc writes it to the clock; get_rtc fills it from the clock and returns 0 on success,
 * anything else on failure. Neither may call tolu_set_time or tolu_hwclock_s (they run with
 * date_mutex held, which is not recursive).
 */
typedef struct rtc_time_callback {
	void (*set_rtc)(struct tm *local_time);
	int (*get_rtc)(struct tm *local_time);
} rtc_time_callback;

/*
 * Held by tolu_set_time and tolu_hwclock_s for their whole run; a daemon may take it around
 * clock work of its own. Default (non-recursive) mutex, statically initialised.
 */
CAMBASE_API extern pthread_mutex_t date_mutex;

/*
 * Sets the system time to the second now (sub-second part zero), then writes the same moment
 * as local time to the RTC node, or hands it to set_rtc when no node opens. 0 on success
 * (also when there is neither node nor callback); -1 when the system time cannot be set (the
 * RTC is then left alone) or the RTC write fails (the system time has been set already).
 */
CAMBASE_API int tolu_set_time(time_t now);

/*
 * Sets the system time, and the kernel's time-zone offset from the process's `timezone`, from
 * the local time the RTC node (or get_rtc) holds; typically called at start-up. 0 on success,
 * and also when there is no clock to read or get_rtc fails (nothing changes then); -1 when
 * reading the node or setting the system time fails.
 */
CAMBASE_API int tolu_hwclock_s(void);

/*
 * Registers both callbacks (copied; the record may go away). -1, keeping the previous
 * registration, when callbacks or either function is NULL; a later call replaces an earlier
 * one. Takes no lock: call it once before the clock functions are used.
 */
CAMBASE_API int tolu_rtc_time_callback_init(const rtc_time_callback *callbacks);

CAMBASE_END_DECLS

#endif
