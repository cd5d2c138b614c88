// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Finding and opening the RTC node, and its time record.
#include "time/rtc_node.h"

#include "time/systime_ops.h"

namespace
{

const struct {
	const char *path;
	mode_t mode;
} rtc_nodes[] = {
    {"/dev/rtc", 0},
    {"/dev/rtc0", 0},
    {"/dev/misc/rtc", 0666},
};

} // namespace

extern "C" int rtc_open(int flags)
{
	for (const auto &node : rtc_nodes) {
		const int fd = cambase::systime().open_node(node.path, flags, node.mode);
		if (fd >= 0)
			return fd;
	}
	return -1;
}

namespace cambase
{

struct rtc_time rtc_time_from_tm(const struct tm &tm)
{
	struct rtc_time rtc = {};
	rtc.tm_sec = tm.tm_sec;
	rtc.tm_min = tm.tm_min;
	rtc.tm_hour = tm.tm_hour;
	rtc.tm_mday = tm.tm_mday;
	rtc.tm_mon = tm.tm_mon;
	rtc.tm_year = tm.tm_year;
	rtc.tm_wday = tm.tm_wday;
	rtc.tm_yday = tm.tm_yday;
	rtc.tm_isdst = tm.tm_isdst;
	return rtc;
}

struct tm tm_from_rtc_time(const struct rtc_time &rtc)
{
	struct tm tm = {};
	tm.tm_sec = rtc.tm_sec;
	tm.tm_min = rtc.tm_min;
	tm.tm_hour = rtc.tm_hour;
	tm.tm_mday = rtc.tm_mday;
	tm.tm_mon = rtc.tm_mon;
	tm.tm_year = rtc.tm_year;
	tm.tm_wday = rtc.tm_wday;
	tm.tm_yday = rtc.tm_yday;
	tm.tm_isdst = rtc.tm_isdst;
	return tm;
}

} // namespace cambase
