/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Movement events: the per-axis wait queue that the end of a movement wakes,
 * and a queue of struct motor_event per open file.
 */
#ifndef PANSTEP_MOTOR_EVENT_H
#define PANSTEP_MOTOR_EVENT_H

#include "ktypes.h"
#include "kservices.h"
#include "../include/uapi/panstep.h"

#define MOTOR_EVENT_QUEUE_LEN 16

struct motor_dev;

/* One open file of an axis node. */
struct motor_file {
	struct motor_dev *dev;
	struct motor_file *next; /* on the axis's list of open files */
	struct motor_file *prev;
	struct motor_event queue[MOTOR_EVENT_QUEUE_LEN];
	ks_u32 head; /* oldest queued record */
	ks_u32 count;
};

/* The axis's side. */
struct motor_events {
	struct ks_spinlock *lock; /* the list, every file's queue, seq */
	struct ks_waitq *wq; /* woken by every event */
	struct motor_file *files;
	ks_u32 seq; /* of the last event made */
};

int motor_events_init(struct motor_events *ev);
void motor_events_free(struct motor_events *ev);
/* Makes an event: one record in every open file's queue, then the wake-up. */
void motor_event_post(struct motor_dev *dev, ks_u16 type);

#endif /* PANSTEP_MOTOR_EVENT_H */
