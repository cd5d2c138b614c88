/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Test helper: removes the right to set the clock from the calling thread, so a clock call
// that reaches the kernel fails with EPERM instead of changing the machine's time.
#ifndef CAMBASE_TIME_DROP_SYS_TIME_H
#define CAMBASE_TIME_DROP_SYS_TIME_H

#include <linux/capability.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

inline bool drop_sys_time()
{
	struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
	struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
	if (syscall(SYS_capget, &header, data) != 0)
		return false;
	const uint32_t bit = 1u << (CAP_SYS_TIME % 32);
	auto &word = data[CAP_SYS_TIME / 32];
	word.effective &= ~bit;
	word.permitted &= ~bit;
	word.inheritable &= ~bit;
	return syscall(SYS_capset, &header, data) == 0;
}

#endif
