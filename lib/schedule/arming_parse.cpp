// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Day texts of the weekly arming schedule into sections in minutes of the day.
#include "schedule/arming_internal.h"

#include <cstdio>
#include <cstring>

namespace
{

bool is_decimal_digit(char c)
{
	return c >= '0' && c <= '9';
}

// Text slots run monday to sunday; the parsed days are indexed like tm_wday (sunday = 0).
constexpr const char *slot_day_names[ARMING_DAYS_PER_WEEK] = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
};

int weekday_of_slot(int slot)
{
	return (slot + 1) % ARMING_DAYS_PER_WEEK;
}

} // namespace

extern "C" {

int parse_rec_plan_section(const char *text, rec_plan_section *sections)
{
	const char *p = text;
	int n = 0;
	while (n < ARMING_SECTIONS_PER_DAY) {
		const char *quote = std::strchr(p, '"');
		if (!quote)
			return 1;
		// Searching on from here passes over closing quotes and quoted key names.
		p = quote + 1;
		if (!is_decimal_digit(*p))
			continue;
		int start_hour, start_minute, end_hour, end_minute;
		if (std::sscanf(p, "%02d%02d-%02d%02d", &start_hour, &start_minute, &end_hour,
				&end_minute) < 4) {
			std::printf("arming_schedule parse error\n");
			return 0;
		}
		sections[n].start = start_hour * 60 + start_minute;
		sections[n].end = end_hour * 60 + end_minute;
		n++;
	}
	return 1;
}

int transform_arming_schedule(const ppd_arming_schedule *p_ppd_arming_schedule, rec_plan *plan)
{
	if (!p_ppd_arming_schedule) {
		std::printf("Parameter p_ppd_arming_schedule should not be NULL.\n");
		return -1;
	}
	if (!plan)
		return -1;
	std::memset(plan, 0, sizeof(*plan));
	for (int slot = 0; slot < ARMING_DAYS_PER_WEEK; slot++) {
		// A slot that fills all its bytes without a NUL ends at the slot's end, not in the
		// next day's text (or past the record).
		char text[ARMING_DAY_TEXT_SIZE + 1];
		std::memcpy(text, p_ppd_arming_schedule->day[slot], ARMING_DAY_TEXT_SIZE);
		text[ARMING_DAY_TEXT_SIZE] = '\0';
		if (!parse_rec_plan_section(text, plan->days[weekday_of_slot(slot)])) {
			std::printf("parse_rec_plan_section day %s failed\n", slot_day_names[slot]);
			return -1;
		}
	}
	return 0;
}

} // extern "C"
