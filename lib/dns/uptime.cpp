// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// The resolver's clock: the seconds get_sys_uptime gives, read without a sysinfo call.
#include "manager.h"

#include <time.h>

namespace cambase::dns
{

// sysinfo's uptime is CLOCK_BOOTTIME rounded up to the next whole second; the clock read is a
// vDSO call where the kernel has one, instead of a system call that also gathers memory and
// load figures, once per reply and per record.
int boot_seconds()
{
	struct timespec ts;
	if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
		return 0;
	return static_cast<int>(ts.tv_sec + (ts.tv_nsec != 0 ? 1 : 0));
}

} // namespace cambase::dns
