// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Finding and opening the RTC node, and its time record.
#include "time/rtc_node.h"

#include "time/systime_ops.h"

namespace
{

const struct {
	const char *path;
	// Matters just when flags let open create the file.
	mode_t mode;
} rtc_nodes[] = {
    {"/dev/rtc", 0},
    {"/dev/rtc0", 0},
    {"/dev/misc/rtc", 0666},
};

} // namespace

extern "C" int rtc_open(int flags)
{
	// Table order is search order, and an open that fails for whatever reason moves on to the next
	// node.
	for (const auto &node : rtc_nodes) {
		const int fd = cambase::systime().open_node(node.path, flags, node.mode);
		if (fd >= 0)
			return fd;
	}
	return -1;
}

namespace cambase
{

namespace
{

// struct rtc_time has the fields of struct tm, under the same names; what tm has beyond them
// (a zone on glibc) is left zero.
template <typename To, typename From> To calendar_fields_of(const From &from)
{
	To to = {};
	to.tm_sec = from.tm_sec;
	to.tm_min = from.tm_min;
	to.tm_hour = from.tm_hour;
	to.tm_mday = from.tm_mday;
	to.tm_mon = from.tm_mon;
	to.tm_year = from.tm_year;
	to.tm_wday = from.tm_wday;
	to.tm_yday = from.tm_yday;
	to.tm_isdst = from.tm_isdst;
	return to;
}

} // namespace

struct rtc_time rtc_time_from_tm(const struct tm &tm)
{
	return calendar_fields_of<struct rtc_time>(tm);
}

struct tm tm_from_rtc_time(const struct rtc_time &rtc)
{
	return calendar_fields_of<struct tm>(rtc);
}

} // namespace cambase
