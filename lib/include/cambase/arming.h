/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Weekly arming (recording plan) schedules: the seven day texts the daemons pass around and
 * the parsed table of up to six sections a day in minutes, with the check of the current
 * local time against today's sections. Nothing here allocates or keeps state.
 */
#ifndef CAMBASE_ARMING_H
#define CAMBASE_ARMING_H

#include <cambase/export.h>

#include <stdint.h>

CAMBASE_BEGIN_DECLS

/* Size of one day slot of the text form, terminating NUL included. */
#define ARMING_DAY_TEXT_SIZE 338
#define ARMING_DAYS_PER_WEEK 7
#define ARMING_SECTIONS_PER_DAY 6

/*
 * Text form: one NUL-terminated day text per slot, monday first and sunday last. A day text
 * holds its sections as double-quoted strings "HHMM-HHMM" (start, end); anything outside the
 * quotes and every quoted string that does not begin with a digit is ignored, for instance
 * {"time":["0800-1200","1330-1800"]}. Only the first six sections of a day count. A slot
 * that fills all 338 bytes without a NUL is read up to its end and no further.
 */
typedef struct ppd_arming_schedule {
	char day[ARMING_DAYS_PER_WEEK][ARMING_DAY_TEXT_SIZE];
} ppd_arming_schedule;

/* Minutes of the day: covers start <= minute < end; {0, 0} (or start >= end) never matches. */
typedef struct rec_plan_section {
	int32_t start;
	int32_t end;
} rec_plan_section;

/*
 * Parsed form, indexed by weekday as struct tm counts them: days[0] is sunday, days[1]
 * monday, ..., days[6] saturday. Sections keep the order of the text; unused ones are {0, 0}.
 * reserved belongs to the caller (a plan number or flag of its own): transform zeroes it with
 * the rest of the record and nothing here reads it.
 */
typedef struct rec_plan {
	int32_t reserved;
	rec_plan_section days[ARMING_DAYS_PER_WEEK][ARMING_SECTIONS_PER_DAY];
} rec_plan;

/*
 * Zeroes plan, then parses the seven day texts of p_ppd_arming_schedule into it (monday into
 * days[1], ..., sunday into days[0]). Returns 0, or -1 when the text is NULL or a section does
 * not read as four numbers; in that case a message names the day, the days before it stay
 * filled, the failing day keeps the sections read before the error and later days stay zero.
 * A NULL plan is refused (-1) without a message.
 */
CAMBASE_API int transform_arming_schedule(const ppd_arming_schedule *p_ppd_arming_schedule,
					  rec_plan *plan);

/*
 * 1 when the current local time (hour and minute; seconds do not count) lies in one of
 * today's sections, else 0 (also for NULL). Sections never extend past midnight.
 */
CAMBASE_API int check_arming_schedule(const rec_plan *plan);

CAMBASE_END_DECLS

#endif
