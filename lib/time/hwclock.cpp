// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Setting the system time and the kernel's zone offset from the RTC's local time.
#include "time/date_lock.h"
#include "time/rtc_node.h"
#include "time/systime_ops.h"

#include <fcntl.h>

namespace
{

enum class rtc_read { ok, failed, no_clock };

// Fills local from the RTC node, else from get_rtc.
rtc_read read_rtc(struct tm *local)
{
	const cambase::systime_ops &ops = cambase::systime();
	const int fd = rtc_open(O_RDONLY);
	if (fd >= 0) {
		struct rtc_time rtc = {};
		const int rc = ops.rtc_ioctl(fd, RTC_RD_TIME, &rtc);
		ops.close_node(fd);
		if (rc != 0)
			return rtc_read::failed;
		*local = cambase::tm_from_rtc_time(rtc);
		return rtc_read::ok;
	}
	const rtc_time_callback &callbacks = cambase::rtc_callbacks();
	if (!callbacks.get_rtc || callbacks.get_rtc(local) != 0)
		return rtc_read::no_clock;
	return rtc_read::ok;
}

} // namespace

extern "C" int tolu_hwclock_s(void)
{
	struct tm local = {};
	struct timeval tv = {};
	struct timezone tz = {};
	cambase::date_lock lock;

	// The zone as the process knows it now, before mktime below looks at TZ again.
	tz.tz_minuteswest = static_cast<int>(::timezone / 60);
	tz.tz_dsttime = 0;

	switch (read_rtc(&local)) {
	case rtc_read::failed:
		return -1;
	case rtc_read::no_clock:
		return 0;
	case rtc_read::ok:
		break;
	}

	local.tm_isdst = -1;
	const time_t seconds = mktime(&local);
	// An RTC time that is no representable moment cannot become the system time.
	if (seconds == static_cast<time_t>(-1))
		return -1;
	tv.tv_sec = seconds;
	tv.tv_usec = 0;
	return cambase::systime().set_time_of_day(&tv, &tz) == 0 ? 0 : -1;
}
