/*
 * Shows the arming schedule, region rotation and clock callback functions, one helper each, and
 * combines their results so that any nonzero one fails the section. The schedule text is parsed
 * into a plan, printed and checked against the current time, then given a malformed day to show
 * the refusal. Region values are turned and partly turned back. The clock part registers callbacks
 * without changing the machine's clock.
 */
#include "demo.h"

#include <cambase/arming.h>
#include <cambase/region.h>
#include <cambase/systime.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

/* Sunday first, matching tm_wday and the day index of the plan, unlike the text slots. */
static const char *const weekday_names[ARMING_DAYS_PER_WEEK] = {
	"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
};

static int show_arming(void)
{
	static ppd_arming_schedule text;
	rec_plan plan;
	time_t now = time(NULL);
	struct tm local;
	int slot, day, i, armed;

	memset(&text, 0, sizeof(text));
	/* Text slots run monday to sunday. */
	for (slot = 0; slot < 5; slot++)
		strcpy(text.day[slot], "{\"time_section\":[\"0800-1200\",\"1330-1800\"]}");
	strcpy(text.day[5], "[{\"start_end\":\"0000-2400\"}]");
	strcpy(text.day[6], "{\"time_section\":[]}");
	if (transform_arming_schedule(&text, &plan) != 0)
		return 1;
	for (day = 0; day < ARMING_DAYS_PER_WEEK; day++) {
		printf("%-9s:", weekday_names[day]);
		for (i = 0; i < ARMING_SECTIONS_PER_DAY; i++) {
			const rec_plan_section *s = &plan.days[day][i];
			/* Times are minutes since midnight, so 810 prints as 13:30; a section with both ends 0
			   is taken as unused. */
			if (s->start || s->end)
				printf(" %02d:%02d-%02d:%02d", s->start / 60, s->start % 60, s->end / 60,
				       s->end % 60);
		}
		printf("\n");
	}
	armed = check_arming_schedule(&plan);
	localtime_r(&now, &local);
	printf("now %s %02d:%02d local: %s\n", weekday_names[local.tm_wday], local.tm_hour,
	       local.tm_min, armed ? "armed" : "not armed");

	/* A malformed section is reported with the day it is in. */
	printf("wednesday written 08:00-12:00:\n");
	strcpy(text.day[2], "[\"08:00-12:00\"]");
	return transform_arming_schedule(&text, &plan) == -1 ? 0 : 1;
}

static int show_region(void)
{
	int x = 1000, y = 2000, w = 3000, h = 4000;
	int xs[3] = {1000, 9000, 5000}, ys[3] = {2000, 2000, 8000};
	int failed = 0;

	rotate_xy_width_height(0, &x, &y, &w, &h, 0);
	printf("rect (1000, 2000, 3000, 4000) after a quarter turn: (%d, %d, %d, %d)\n", x, y, w, h);
	rotate_xy_width_height(0, &x, &y, &w, &h, 1);
	/* Turning back with the last argument 1 must restore the rectangle exactly. */
	failed |= x != 1000 || y != 2000 || w != 3000 || h != 4000;
	rotate_points(2, xs, ys, 3, 3, 0);
	printf("triangle after a half turn: (%d, %d) (%d, %d) (%d, %d)\n", xs[0], ys[0], xs[1],
	       ys[1], xs[2], ys[2]);
	/* The last corner's y of 10001 lies one past the 10000 used by the other corners; the answer
	   is printed but not counted in the result. */
	printf("corners (0,0) (10000,0) (10000,10000) (0,10001) valid: %d\n",
	       is_valid_quadrangle(0, 0, 10000, 0, 10000, 10000, 0, 10001));
	return failed;
}

static void demo_set_rtc(struct tm *local_time) { (void)local_time; }

static int demo_get_rtc(struct tm *local_time)
{
	(void)local_time;
	return 1;
}

static int show_clock_callbacks(void)
{
	/* get_rtc is left null first, and that registration must return -1. */
	rtc_time_callback callbacks = {demo_set_rtc, NULL};
	int refused = tolu_rtc_time_callback_init(&callbacks);

	callbacks.get_rtc = demo_get_rtc;
	printf("callbacks without get_rtc: %d, with both: %d\n", refused,
	       tolu_rtc_time_callback_init(&callbacks));
	/* tolu_set_time and tolu_hwclock_s change the machine's clock: not run here. */
	if (pthread_mutex_trylock(&date_mutex) != 0)
		return 1;
	pthread_mutex_unlock(&date_mutex);
	return refused == -1 ? 0 : 1;
}

int demo_schedule(void)
{
	return show_arming() | show_region() | show_clock_callbacks();
}
