// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Schedules and regions against their C library: the sections read by sscanf's
 * "%02d%02d-%02d%02d" (field widths, signs, white space), the local time of the process's TZ
 * read anew on every check, and the messages printed with printf.
 */
#include "testing/libc_check/check.h"

#include <cambase/arming.h>
#include <cambase/region.h>

#include <time.h>

static ppd_arming_schedule text;
static rec_plan plan;
static int transform_result;

static void transform(void)
{
	transform_result = transform_arming_schedule(&text, &plan);
}

/* One monday text: what sscanf makes of the section, or the refusal. */
static void sections_as_sscanf_reads_them(void)
{
	static const struct {
		const char *section;
		int result, start, end;
	} rows[] = {
	    {"0800-1200", 0, 480, 720},	       /* the usual form */
	    {"0000-2400", 0, 0, 1440},	       /* the whole day */
	    {"800-1200", 0, 80 * 60 + 0, 720}, /* two digits, then one up to the '-' */
	    {"08 00-12 00", 0, 480, 720},      /* %d passes over white space first */
	    {"0800-12005", 0, 480, 720},       /* the rest is not read */
	    {"0800--1200", 0, 480, -60 + 20},  /* the sign counts in the width of 2 */
	    {"08+0-1200", 0, 480, 720},	       /* so does a plus */
	    {"0800-1", -1, 0, 0},	       /* three numbers */
	    {"08:00-12:00", -1, 0, 0},	       /* one number */
	    {"0800 -1200", -1, 0, 0},	       /* the '-' must follow at once */
	};
	for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
		check_context = rows[i].section;
		memset(&text, 0, sizeof(text));
		snprintf(text.day[0], sizeof(text.day[0]), "{\"time\":[\"%s\"]}", rows[i].section);
		char out[160];
		check_output(1, transform, out, sizeof(out));
		CHECK_EQ(transform_result, rows[i].result);
		CHECK_EQ(plan.days[1][0].start, rows[i].start);
		CHECK_EQ(plan.days[1][0].end, rows[i].end);
		CHECK_STR(out, rows[i].result == 0 ? ""
						   : "arming_schedule parse error\n"
						     "parse_rec_plan_section day monday failed\n");
	}
	check_context = NULL;
}

static void a_week_with_an_error_on_saturday(void)
{
	memset(&text, 0, sizeof(text));
	strcpy(text.day[0], "{\"time_section\":[\"0800-1200\",\"1330-1800\"]}");
	strcpy(text.day[1], "\"0000-2400\"");
	for (int d = 2; d < 5; d++)
		strcpy(text.day[d], "[{\"start_end\":\"0900-1000\"}]");
	strcpy(text.day[5], "\"0100-0200\" \"08:00-12:00\"");
	strcpy(text.day[6], "\"0300-0400\"");
	char out[160];
	check_output(1, transform, out, sizeof(out));
	CHECK_EQ(transform_result, -1);
	CHECK_STR(out, "arming_schedule parse error\nparse_rec_plan_section day saturday failed\n");
	CHECK_EQ(plan.days[1][1].start, 13 * 60 + 30); /* monday, second section */
	CHECK_EQ(plan.days[2][0].end, 1440);	       /* tuesday */
	CHECK_EQ(plan.days[6][0].start, 60);	       /* saturday kept what it read */
	CHECK_EQ(plan.days[6][1].start, 0);
	CHECK_EQ(plan.days[0][0].start, 0); /* sunday never read */
}

/* ---- the local time ---- */

static const rec_plan *checked_plan;
static int check_result;
static void check_plan(void)
{
	check_result = check_arming_schedule(checked_plan);
}

/* A TZ whose local time now is hour + the UTC minutes, e.g. "LCL-5" for five hours east. */
static void zone_for_local_hour(int hour, char *tz, size_t size)
{
	const time_t now = time(NULL);
	struct tm utc;
	gmtime_r(&now, &utc);
	int east = hour - utc.tm_hour;
	if (east > 12)
		east -= 24;
	if (east < -12)
		east += 24;
	snprintf(tz, size, "LCL%c%d", east >= 0 ? '-' : '+', east >= 0 ? east : -east);
}

static void the_check_reads_the_zone_on_every_call(void)
{
	static rec_plan noon;
	for (int d = 0; d < ARMING_DAYS_PER_WEEK; d++) {
		noon.days[d][0].start = 10 * 60; /* two hours on each side of noon */
		noon.days[d][0].end = 14 * 60;
	}
	checked_plan = &noon;
	char tz[16];
	const time_t now = time(NULL);
	struct tm *mine = localtime(&now);
	const struct tm before = *mine;

	zone_for_local_hour(12, tz, sizeof(tz));
	setenv("TZ", tz, 1);
	check_context = tz;
	CHECK_EQ(check_arming_schedule(&noon), 1);
	zone_for_local_hour(18, tz, sizeof(tz)); /* no tzset of this program in between */
	setenv("TZ", tz, 1);
	CHECK_EQ(check_arming_schedule(&noon), 0);
	zone_for_local_hour(6, tz, sizeof(tz));
	setenv("TZ", tz, 1);
	CHECK_EQ(check_arming_schedule(&noon), 0);
	check_context = NULL;
	/* localtime()'s own buffer is the caller's */
	CHECK_MEM(mine, &before, sizeof(before));

	char out[80];
	checked_plan = NULL;
	CHECK_STR(check_output(1, check_plan, out, sizeof(out)),
		  "Parameter p_ppd_arming_schedule should not be NULL.");
	CHECK_EQ(check_result, 0);
}

/* ---- regions ---- */

static int rotate_result;
static void rotate_nothing(void)
{
	rotate_result = rotate_points(0, NULL, NULL, 4, 4, 0);
}
static void rotate_too_few(void)
{
	int xs[2] = {0}, ys[2] = {0};
	rotate_result = rotate_points(0, xs, ys, 2, 3, 0);
}

static void regions_turn_and_complain(void)
{
	int x = 1000, y = 2000, w = 3000, h = 4000;
	CHECK_EQ(rotate_xy_width_height(0, &x, &y, &w, &h, 0), 0);
	CHECK_EQ(x, 4000);
	CHECK_EQ(y, 1000);
	CHECK_EQ(w, 4000);
	CHECK_EQ(h, 3000);
	CHECK_EQ(rotate_xy_width_height(0, &x, &y, &w, &h, 1), 0);
	CHECK_EQ(x, 1000);
	CHECK_EQ(h, 4000);
	char out[80];
	CHECK_STR(check_output(1, rotate_nothing, out, sizeof(out)),
		  "rotate_points: x or y is NULL\n");
	CHECK_EQ(rotate_result, -1);
	CHECK_STR(check_output(1, rotate_too_few, out, sizeof(out)),
		  "rotate_points: the points size is too small!");
	CHECK_EQ(rotate_result, -1);
}

CHECK_CASES({"sections_as_sscanf_reads_them", sections_as_sscanf_reads_them},
	    {"a_week_with_an_error_on_saturday", a_week_with_an_error_on_saturday},
	    {"the_check_reads_the_zone_on_every_call", the_check_reads_the_zone_on_every_call},
	    {"regions_turn_and_complain", regions_turn_and_complain})
