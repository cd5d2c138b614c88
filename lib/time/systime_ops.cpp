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

#if !defined(__UCLIBC__)
// Current glibc no longer lets programs link stime; a program (or a preloaded library) may
// still provide one of its own, and then it is the one to call.
extern "C" int stime(const time_t *seconds) __attribute__((weak));

// The stime glibc keeps for old binaries is clock_settime with a zero sub-second part; the
// direct call is the same and leaves a program's own clock_settime in charge.
bool stime_is_the_c_library_one()
{
	Dl_info stime_info = {}, libc_info = {};
	return dladdr(reinterpret_cast<void *>(stime), &stime_info) != 0 &&
	       dladdr(reinterpret_cast<void *>(clock_settime), &libc_info) != 0 &&
	       stime_info.dli_fbase == libc_info.dli_fbase;
}
#endif

int system_set_time(time_t seconds)
{
#if defined(__UCLIBC__)
	return stime(&seconds);
#else
	if (stime && !stime_is_the_c_library_one())
		return stime(&seconds);
	const struct timespec ts = {seconds, 0};
	return clock_settime(CLOCK_REALTIME, &ts);
#endif
}

int system_set_time_of_day(const struct timeval *tv, const struct timezone *tz)
{
	const int rc = settimeofday(tv, tz);
#if defined(SYS_settimeofday)
	if (rc == 0 || errno != EINVAL || !tv || !tz)
		return rc;
	// The kernel takes both records in one call, which is what uClibc's settimeofday does.
	// glibc 2.31 and later refuse the pair with EINVAL before doing anything, while two
	// separate calls would let the kernel warp the clock by the zone on its first zone call.
	struct {
		long tv_sec;
		long tv_usec;
	} kernel_tv = {static_cast<long>(tv->tv_sec), static_cast<long>(tv->tv_usec)};
	if (kernel_tv.tv_sec != tv->tv_sec) {
		errno = EOVERFLOW;
		return -1;
	}
	return static_cast<int>(syscall(SYS_settimeofday, &kernel_tv, tz));
#else
	return rc;
#endif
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
