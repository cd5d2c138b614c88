// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The two monotonic clocks: whole seconds since boot and microseconds.
#include <cambase/sysutil.h>

#include <sys/sysinfo.h>
#include <time.h>

extern "C" {

int get_sys_uptime(void)
{
	struct sysinfo info {
	};
	sysinfo(&info);
	return static_cast<int>(info.uptime);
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
