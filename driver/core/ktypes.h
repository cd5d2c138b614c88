/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Fixed-width types, error numbers and shared-access helpers for the motor
 * logic. The logic is compiled both into the kernel module and into host
 * tests, so it includes no header at all: the types come from the
 * compiler's predefined macros (gcc and clang both provide them).
 */
#ifndef PANSTEP_KTYPES_H
#define PANSTEP_KTYPES_H

typedef __INT8_TYPE__ ks_s8;
typedef __UINT8_TYPE__ ks_u8;
typedef __INT16_TYPE__ ks_s16;
typedef __UINT16_TYPE__ ks_u16;
typedef __INT32_TYPE__ ks_s32;
typedef __UINT32_TYPE__ ks_u32;
typedef __INT64_TYPE__ ks_s64;
typedef __UINT64_TYPE__ ks_u64;
typedef __SIZE_TYPE__ ks_size_t;

/*
 * User addresses: the kernel's annotation, so that sparse checks every user
 * access in the logic too (the kernel's build defines it before any file);
 * nothing elsewhere.
 */
#ifndef __user
#define __user
#endif
/* Lock wrappers say what they take and give back, for sparse's context checks. */
#ifndef __acquires
#define __acquires(x)
#define __releases(x)
#endif
#ifndef __printf
#define __printf(a, b) __attribute__((format(printf, a, b)))
#endif

#ifndef NULL
#define NULL ((void *)0)
#endif

/* Error numbers the driver returns (same values on every Linux arch). */
#define KS_ENOENT 2
#define KS_EINTR 4
#define KS_EAGAIN 11
#define KS_ENODEV 19
#define KS_EACCES 13
#define KS_EFAULT 14
#define KS_EBUSY 16
#define KS_EINVAL 22
#define KS_ENOTTY 25
#define KS_ENOMEM 12
/* a read with nothing done yet: the kernel restarts it under SA_RESTART */
#define KS_ERESTARTSYS 512
#define KS_ENOIOCTLCMD 515
/* a line's controller has not probed yet: the probe is retried later */
#define KS_EPROBE_DEFER 517

/*
 * Fields shared between process context and the step timer's handler are
 * read and written whole, never torn or cached in a register.
 */
#ifndef KS_READ_ONCE /* the module's build gives the kernel's (kernel/ks_once.h) */
#define KS_READ_ONCE(x) (*(const volatile __typeof__(x) *)&(x))
#define KS_WRITE_ONCE(x, v) (*(volatile __typeof__(x) *)&(x) = (v))
#endif

/* Device numbers, encoded like the kernel's dev_t (12-bit major, 20-bit minor). */
typedef ks_u32 ks_dev_t;
#define KS_MINORBITS 20
#define KS_MINORMASK ((1U << KS_MINORBITS) - 1)
#define KS_MKDEV(ma, mi) (((ks_dev_t)(ma) << KS_MINORBITS) | (ks_dev_t)(mi))
#define KS_MAJOR(dev) ((unsigned int)((dev) >> KS_MINORBITS))
#define KS_MINOR(dev) ((unsigned int)((dev) & KS_MINORMASK))

#define KS_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

/* min_t and max_t; the module's build gives the kernel's (kernel/ks_once.h). */
#ifndef KS_MIN_T
#define KS_MIN_T(type, a, b) \
	({ type ks_a_ = (a), ks_b_ = (b); ks_a_ < ks_b_ ? ks_a_ : ks_b_; })
#define KS_MAX_T(type, a, b) \
	({ type ks_a_ = (a), ks_b_ = (b); ks_a_ > ks_b_ ? ks_a_ : ks_b_; })
#endif

#endif /* PANSTEP_KTYPES_H */
