/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* The poll call as the motor logic's ks_poll_wait sees it (ks_chrdev.c, ks_wait.c). */
#ifndef PANSTEP_KERNEL_KS_POLL_H
#define PANSTEP_KERNEL_KS_POLL_H

#include <linux/fs.h>
#include <linux/poll.h>

struct ks_poll {
	struct file *file;
	poll_table *table;
};

#endif
