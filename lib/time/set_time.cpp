// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Setting the system time and writing the same moment, as local time, to the RTC.
#include "time/date_lock.h"
#include "time/rtc_node.h"
#include "time/systime_ops.h"

#include <fcntl.h>

extern "C" int tolu_set_time(time_t now)
{
	const cambase::systime_ops &ops = cambase::systime();
	cambase::date_lock lock;
	if (ops.set_time(now) != 0)
		return -1;

	// tzset first so a TZ changed at run time counts; glibc's localtime_r alone keeps the
	// zone it read first.
	tzset();
	struct tm local = {};
	const bool converted = localtime_r(&now, &local) != nullptr;

	const int fd = rtc_open(O_WRONLY);
	if (fd >= 0) {
		int result = -1;
		if (converted) {
			local.tm_isdst = 0;
			struct rtc_time rtc = cambase::rtc_time_from_tm(local);
			result = ops.rtc_ioctl(fd, RTC_SET_TIME, &rtc) == 0 ? 0 : -1;
		}
		ops.close_node(fd);
		return result;
	}

	const rtc_time_callback &callbacks = cambase::rtc_callbacks();
	if (!callbacks.set_rtc)
		return 0;
	if (!converted)
		return -1;
	callbacks.set_rtc(&local);
	return 0;
}
