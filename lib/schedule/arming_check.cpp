// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Whether the current local time lies in one of today's arming sections.
#include "schedule/arming_internal.h"

#include <cstdio>

namespace
{

time_t system_wall_clock()
{
	return time(nullptr);
}

cambase::wall_clock_fn wall_clock = system_wall_clock;

bool covers(const rec_plan_section &section, int minute)
{
	return section.start <= minute && minute < section.end;
}

} // namespace

namespace cambase
{

void set_arming_clock(wall_clock_fn clock)
{
	wall_clock = clock ? clock : system_wall_clock;
}

} // namespace cambase

extern "C" int check_arming_schedule(const rec_plan *plan)
{
	if (!plan) {
		std::printf("Parameter p_ppd_arming_schedule should not be NULL.");
		return 0;
	}
	time_t now = wall_clock();
	struct tm local {
	};
	// tzset first so a TZ changed at run time counts, as it does for localtime(); the
	// reentrant form leaves the caller's own localtime() buffer alone.
	tzset();
	if (!localtime_r(&now, &local) || local.tm_wday < 0 ||
	    local.tm_wday >= ARMING_DAYS_PER_WEEK)
		return 0;
	const int minute = local.tm_hour * 60 + local.tm_min;
	for (const rec_plan_section &section : plan->days[local.tm_wday]) {
		if (covers(section, minute))
			return 1;
	}
	return 0;
}
