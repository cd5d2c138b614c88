// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Arming schedule section: the weekly recording plan arrives as seven day texts (monday
 * first); the daemon parses them once and asks whether recording is armed at this minute.
 */
#include "camd.h"

#include <cambase/arming.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

/* Parsed plans are indexed like struct tm's tm_wday: sunday first. */
static const char *const weekdays[ARMING_DAYS_PER_WEEK] = {
    "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
};

/* The text form, monday first: office hours on weekdays, all of saturday, nothing on sunday. */
static void fill_week(ppd_arming_schedule *text)
{
	int day;

	memset(text, 0, sizeof(*text));
	for (day = 0; day < 5; day++)
		strcpy(text->day[day], "{\"time_section\":[\"0800-1200\",\"1330-1800\"]}");
	strcpy(text->day[5], "{\"time_section\":[\"0000-2400\"]}");
	strcpy(text->day[6], "{\"time_section\":[]}");
}

static void print_plan(const rec_plan *plan)
{
	int day, i;

	for (day = 0; day < ARMING_DAYS_PER_WEEK; day++) {
		const int wday = (day + 1) % ARMING_DAYS_PER_WEEK; /* monday first, like the text */
		int any = 0;

		printf("  %-9s", weekdays[wday]);
		for (i = 0; i < ARMING_SECTIONS_PER_DAY; i++) {
			const rec_plan_section *s = &plan->days[wday][i];
			if (s->start == 0 && s->end == 0)
				continue;
			printf(" %02d:%02d-%02d:%02d", s->start / 60, s->start % 60, s->end / 60,
			       s->end % 60);
			any = 1;
		}
		printf("%s\n", any ? "" : " (not armed)");
	}
}

int camd_schedule(void)
{
	static ppd_arming_schedule text; /* 2,366 bytes: not on the stack */
	rec_plan plan;
	time_t now = time(NULL);
	struct tm local;
	int armed, ok;

	camd_section("Arming schedule: is recording armed at this minute?");
	fill_week(&text);
	ok = transform_arming_schedule(&text, &plan) == 0 && plan.days[1][0].start == 8 * 60 &&
	     plan.days[1][1].end == 18 * 60 && plan.days[6][0].end == 24 * 60;
	printf("the week as parsed from its seven day texts:\n");
	print_plan(&plan);

	armed = check_arming_schedule(&plan);
	localtime_r(&now, &local);
	printf("now, %s %02d:%02d local time: %s\n", weekdays[local.tm_wday], local.tm_hour,
	       local.tm_min, armed ? "armed, recording" : "not armed");

	/* A section written as "08:00-12:00" does not read as four numbers. */
	strcpy(text.day[2], "{\"time_section\":[\"08:00-12:00\"]}");
	printf("a plan with wednesday written \"08:00-12:00\" is refused; the library reports it "
	       "with these two lines of its own:\n");
	fflush(stdout);
	ok &= transform_arming_schedule(&text, &plan) == -1;
	return ok ? 0 : -1;
}
