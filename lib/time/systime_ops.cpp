// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The real system calls behind the clock functions, and the seam that replaces them.
#include "time/systime_ops.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Whether fn is the C library's own function rather than one that the program (or a preloaded
// library) provides: it lies in the object that holds clock_settime.
bool from_the_c_library(void *fn)
{
	Dl_info fn_info = {}, libc_info = {};
	return dladdr(fn, &fn_info) != 0 &&
	       dladdr(reinterpret_cast<void *>(clock_settime), &libc_info) != 0 &&
	       fn_info.dli_fbase == libc_info.dli_fbase;
}

#if !defined(__UCLIBC__)
// Current glibc no longer lets programs link stime; a program (or a preloaded library) may
// still provide one of its own, and then it is the one to call.
extern "C" int stime(const time_t *seconds) __attribute__((weak));
#endif

int system_set_time(time_t seconds)
{
#if defined(__UCLIBC__)
	return stime(&seconds);
#else
	// The stime glibc keeps for old binaries is clock_settime with a zero sub-second part;
	// the direct call is the same and leaves a program's own clock_settime in charge.
	if (stime && !from_the_c_library(reinterpret_cast<void *>(stime)))
		return stime(&seconds);
	const struct timespec ts = {seconds, 0};
	return clock_settime(CLOCK_REALTIME, &ts);
#endif
}

#if defined(SYS_settimeofday)
// Both records in one system call, with the kernel's own time record.
int kernel_set_time_of_day(const struct timeval *tv, const struct timezone *tz)
{
	struct {
		long tv_sec;
		long tv_usec;
	} kernel_tv = {static_cast<long>(tv->tv_sec), static_cast<long>(tv->tv_usec)};
	if (kernel_tv.tv_sec != tv->tv_sec) {
		errno = EOVERFLOW;
		return -1;
	}
	return static_cast<int>(syscall(SYS_settimeofday, &kernel_tv, tz));
}
#endif

int system_set_time_of_day(const struct timeval *tv, const struct timezone *tz)
{
#if defined(SYS_settimeofday)
	// The kernel takes a time and a zone in one call; two separate calls would let it warp
	// the clock by the zone on its first zone-only call. The C libraries' own settimeofday
	// do not pass such a pair on: glibc 2.31 and later refuse it with EINVAL before doing
	// anything, and uClibc-ng (1.0.58) sets the time with clock_settime and drops the zone
	// without a word. So the pair goes to the kernel directly, unless the program provides
	// a settimeofday of its own; one that refuses the pair as glibc does is passed over.
	if (tv && tz) {
		if (from_the_c_library(reinterpret_cast<void *>(settimeofday)))
			return kernel_set_time_of_day(tv, tz);
		if (settimeofday(tv, tz) == 0)
			return 0;
		if (errno != EINVAL)
			return -1;
		return kernel_set_time_of_day(tv, tz);
	}
#endif
	return settimeofday(tv, tz);
}

int system_open(const char *path, int flags, mode_t mode)
{
	return open(path, flags, mode);
}

int system_close(int fd)
{
	return close(fd);
}

int system_rtc_ioctl(int fd, unsigned long request, struct rtc_time *time)
{
	return ioctl(fd, request, time);
}

constexpr cambase::systime_ops system_ops = {
    system_set_time, system_set_time_of_day, system_open, system_close, system_rtc_ioctl,
};

const cambase::systime_ops *current_ops = &system_ops;

} // namespace

namespace cambase
{

const systime_ops &systime()
{
	return *current_ops;
}

void set_systime_ops(const systime_ops *ops)
{
	current_ops = ops ? ops : &system_ops;
}

} // namespace cambase
