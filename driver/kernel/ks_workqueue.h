/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* The driver's own work queue (ks_timer.c): made before the logic's init, freed after its exit. */
#ifndef PANSTEP_KERNEL_KS_WORKQUEUE_H
#define PANSTEP_KERNEL_KS_WORKQUEUE_H

/* 0 or -ENOMEM. */
int ks_workqueue_create(void);
void ks_workqueue_destroy(void);

#endif
