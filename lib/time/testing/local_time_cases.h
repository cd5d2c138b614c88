/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Moments and the local time they are in various zones, for the C check programs of the time
 * family: the local time tolu_set_time hands to the RTC, and the moment tolu_hwclock_s makes of
 * the RTC's local time. The zones are POSIX TZ strings, which every C library reads without
 * time-zone files.
 */
#ifndef CAMBASE_TIME_LOCAL_TIME_CASES_H
#define CAMBASE_TIME_LOCAL_TIME_CASES_H

#include <string.h>
#include <time.h>

#define JAN1_2024_UTC ((time_t)1704067200) /* a monday */
#define JUL1_2024_UTC ((time_t)1719792000) /* a monday */

struct local_time_case {
	const char *tz;
	time_t moment;
	/* the local time: year, month 1-12, day, hour, minute, second, then tm_wday,
	 * tm_yday, tm_isdst as localtime_r gives them */
	int year, mon, mday, hour, min, sec, wday, yday, isdst;
	/* the zone's standard offset as tzset leaves it in `timezone`, in minutes west */
	long minutes_west;
};

static const struct local_time_case local_time_cases[] = {
    {"UTC0", JAN1_2024_UTC, 2024, 1, 1, 0, 0, 0, 1, 0, 0, 0},
    {"CST-8", JAN1_2024_UTC, 2024, 1, 1, 8, 0, 0, 1, 0, 0, -480},
    {"<+0530>-5:30", JAN1_2024_UTC, 2024, 1, 1, 5, 30, 0, 1, 0, 0, -330},
    {"<-03>3", JAN1_2024_UTC, 2023, 12, 31, 21, 0, 0, 0, 364, 0, 180},
    {"EST5EDT,M3.2.0,M11.1.0", JUL1_2024_UTC, 2024, 6, 30, 20, 0, 0, 0, 181, 1, 300},
    {"CET-1CEST,M3.5.0,M10.5.0/3", JUL1_2024_UTC, 2024, 7, 1, 2, 0, 0, 1, 182, 1, -60},
    {"CET-1CEST,M3.5.0,M10.5.0/3", JAN1_2024_UTC, 2024, 1, 1, 1, 0, 0, 1, 0, 0, -60},
};

#define LOCAL_TIME_CASES (sizeof(local_time_cases) / sizeof(local_time_cases[0]))

static inline struct tm local_time_of(const struct local_time_case *c)
{
	struct tm t;
	memset(&t, 0, sizeof(t));
	t.tm_year = c->year - 1900;
	t.tm_mon = c->mon - 1;
	t.tm_mday = c->mday;
	t.tm_hour = c->hour;
	t.tm_min = c->min;
	t.tm_sec = c->sec;
	t.tm_wday = c->wday;
	t.tm_yday = c->yday;
	t.tm_isdst = c->isdst;
	return t;
}

#endif
