/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The RTC device node and the conversion between its record and struct tm.
#ifndef CAMBASE_TIME_RTC_NODE_H
#define CAMBASE_TIME_RTC_NODE_H

// <linux/rtc.h> of older kernels (4.19) uses _IOR and _IOW without including the ioctl header.
#include <linux/ioctl.h>
#include <linux/rtc.h>
#include <time.h>

extern "C" {

// Opens the first of "/dev/rtc", "/dev/rtc0", "/dev/misc/rtc" that opens with flags; -1 if none.
int rtc_open(int flags);

} // extern "C"

namespace cambase
{

struct rtc_time rtc_time_from_tm(const struct tm &tm);
struct tm tm_from_rtc_time(const struct rtc_time &rtc);

} // namespace cambase

#endif
