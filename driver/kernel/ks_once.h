/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Included before every file of the module (Kbuild): the motor logic's shared-access and
 * min/max helpers are the kernel's own (READ_ONCE, WRITE_ONCE, min_t, max_t), which the
 * kernel's checkers know.
 */
#ifndef PANSTEP_KERNEL_KS_ONCE_H
#define PANSTEP_KERNEL_KS_ONCE_H

#include <linux/compiler.h>
#include <linux/kernel.h>

#define KS_READ_ONCE(x) READ_ONCE(x)
#define KS_WRITE_ONCE(x, v) WRITE_ONCE(x, v)
#define KS_MIN_T(type, a, b) min_t(type, a, b)
#define KS_MAX_T(type, a, b) max_t(type, a, b)

#endif
