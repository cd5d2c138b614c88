/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* Lock classes of the binding's locks and work items, by name (ks_basic.c). */
#ifndef PANSTEP_KERNEL_KS_LOCK_CLASS_H
#define PANSTEP_KERNEL_KS_LOCK_CLASS_H

#include <linux/lockdep.h>

/* The lock validator's class for a name; the same key for the same name. */
struct lock_class_key *ks_lock_class(const char *name);

#endif
