// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The two monotonic clocks: whole seconds since boot and microseconds.
#include <cambase/sysutil.h>

#include <time.h>

extern "C" {

// sysinfo's uptime is CLOCK_BOOTTIME rounded up to the next whole second; the clock read is a
// vDSO call where the kernel has one, instead of a system call that also gathers memory and
// load figures (the DNS manager reads it once per reply and per record).
int get_sys_uptime(void)
{
	struct timespec ts;
	if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
		return 0;
	return static_cast<int>(ts.tv_sec + (ts.tv_nsec != 0 ? 1 : 0));
}

uint64_t tolu_get_us(void)
{
	struct timespec ts {
	};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<uint64_t>(ts.tv_sec) * 1000000u +
	       static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

} // extern "C"
