/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Internal pieces of the arming schedule: the day parser and the clock seam of the check.
#ifndef CAMBASE_SCHEDULE_ARMING_INTERNAL_H
#define CAMBASE_SCHEDULE_ARMING_INTERNAL_H

#include <cambase/arming.h>

#include <time.h>

extern "C" {

/*
 * Parses one NUL-terminated day text into sections[0..5]: every double-quoted string that
 * begins with a decimal digit is read as "%02d%02d-%02d%02d". Sections after the sixth are
 * not looked at. 1 on success, 0 (after a message) when a section gives fewer than four
 * numbers; the sections read before the error stay filled.
 */
int parse_rec_plan_section(const char *text, rec_plan_section *sections);

} // extern "C"

namespace cambase
{

// Where check_arming_schedule takes the current time from; nullptr restores time().
using wall_clock_fn = time_t (*)();
void set_arming_clock(wall_clock_fn clock);

} // namespace cambase

#endif
