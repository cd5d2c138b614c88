// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/* Kernel services for the motor logic: wait queues, interruptible waits, poll, the clock. */
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/wait.h>
#include <linux/sched/signal.h>
#include <linux/jiffies.h>
#include <linux/poll.h>
#include <linux/timekeeping.h>

#include "kservices.h"
#include "ks_poll.h"

struct ks_waitq {
	wait_queue_head_t wq;
};

struct ks_waitq *ks_waitq_create(void)
{
	struct ks_waitq *q = kzalloc(sizeof(*q), GFP_KERNEL);

	if (q)
		init_waitqueue_head(&q->wq);
	return q;
}

void ks_waitq_destroy(struct ks_waitq *q)
{
	kfree(q);
}

void ks_wake_up(struct ks_waitq *q)
{
	wake_up_all(&q->wq);
}

void ks_wait_event_uninterruptible(struct ks_waitq *q, int (*cond)(void *arg),
				   void *arg)
{
	wait_event(q->wq, cond(arg));
}

/*
 * The wait_event macros return -ERESTARTSYS on a signal; the callers' system
 * calls have side effects (a movement posted), so a restart would repeat
 * them: -EINTR instead.
 */
int ks_wait_event(struct ks_waitq *q, int (*cond)(void *arg), void *arg,
		  int timeout_ms)
{
	long r;

	if (timeout_ms < 0)
		return wait_event_interruptible(q->wq, cond(arg)) ? -EINTR : 1;
	r = wait_event_interruptible_timeout(q->wq, cond(arg),
					     msecs_to_jiffies(timeout_ms));
	if (r < 0)
		return -EINTR;
	return r > 0;
}

void ks_poll_wait(struct ks_poll *p, struct ks_waitq *q)
{
	poll_wait(p->file, &q->wq, p->table);
}

ks_u64 ks_ktime_get_ns(void)
{
	return ktime_get_ns();
}
