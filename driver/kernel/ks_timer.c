// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/* Kernel services for the motor logic: the step timer and work items on the driver's queue. */
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/hrtimer.h>
#include <linux/ktime.h>
#include <linux/workqueue.h>

#include "kservices.h"
#include "ks_lock_class.h"
#include "ks_workqueue.h"
#include "compat.h"

struct ks_timer {
	struct hrtimer timer;
	int (*fn)(void *arg);
	void *arg;
};

static enum hrtimer_restart ks_timer_expired(struct hrtimer *timer)
{
	// The hrtimer is embedded, so its address leads back to the wrapper. A callback that wants a
	// restart has to move the expiry on first, with ks_timer_forward_now(), or the timer is due
	// again at once.
	struct ks_timer *t = container_of(timer, struct ks_timer, timer);

	return t->fn(t->arg) == KS_TIMER_RESTART ? HRTIMER_RESTART :
						    HRTIMER_NORESTART;
}

struct ks_timer *ks_timer_create(int (*fn)(void *arg), void *arg)
{
	struct ks_timer *t = kzalloc(sizeof(*t), GFP_KERNEL);

	if (!t)
		return NULL;
	t->fn = fn;
	t->arg = arg;
	motor_hrtimer_setup(&t->timer, ks_timer_expired);
	return t;
}

void ks_timer_destroy(struct ks_timer *t)
{
	if (!t)
		return;
	// Waits for a callback in progress, which still reads t, before the memory goes. Called from
	// that callback it would wait for itself.
	hrtimer_cancel(&t->timer);
	kfree(t);
}

void ks_timer_start_now(struct ks_timer *t)
{
	hrtimer_start_range_ns(&t->timer, 0, 0, HRTIMER_MODE_REL);
}

void ks_timer_forward_now(struct ks_timer *t, ks_u64 period_ns)
{
	// Whole periods are added to the old expiry, not to the current time, so a late callback does
	// not shift the later steps: due at 100 with period 50 and run at 170, the next expiry is 200.
	hrtimer_forward_now(&t->timer, ns_to_ktime(period_ns));
}

void ks_timer_cancel(struct ks_timer *t)
{
	hrtimer_cancel(&t->timer);
}

/*
 * The driver's work queue: a movement or a calibration runs for as long as it takes, which is
 * no job for a worker of the shared system queue. The calibration's item waits for the
 * runner's, so the queue must run both at once (max_active 0: the default, many).
 */
static struct workqueue_struct *ks_wq;

int ks_workqueue_create(void)
{
	ks_wq = alloc_workqueue("panstep", 0, 0);
	return ks_wq ? 0 : -ENOMEM;
}

void ks_workqueue_destroy(void)
{
	destroy_workqueue(ks_wq);
	ks_wq = NULL;
}

struct ks_work {
	struct work_struct work;
	void (*fn)(void *arg);
	void *arg;
};

static void ks_work_run(struct work_struct *work)
{
	struct ks_work *w = container_of(work, struct ks_work, work);

	w->fn(w->arg);
}

struct ks_work *ks_work_create(const char *name, void (*fn)(void *arg),
			       void *arg)
{
	struct ks_work *w = kzalloc(sizeof(*w), GFP_KERNEL);

	if (!w)
		return NULL;
	w->fn = fn;
	w->arg = arg;
	INIT_WORK(&w->work, ks_work_run);
#ifdef CONFIG_LOCKDEP
	/* INIT_WORK's class is that of this one call site: every item would share it */
	lockdep_init_map(&w->work.lockdep_map, name, ks_lock_class(name), 0);
#endif
	return w;
}

void ks_work_destroy(struct ks_work *w)
{
	if (!w)
		return;
	// Takes the item off the queue or waits for its run to end, since ks_work_run() reads w.
	cancel_work_sync(&w->work);
	kfree(w);
}

int ks_work_queue(struct ks_work *w)
{
	return queue_work(ks_wq, &w->work);
}

void ks_work_flush(struct ks_work *w)
{
	flush_work(&w->work);
}
