// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Movement events and the axis node's read and poll. Events are made in
 * process context (the movement runner, the calibration, the stop slot),
 * never in the step timer's handler; each open file has its own queue.
 */
#include "motor_dev.h"
#include "motor_event.h"
#include "motor_module.h"

int motor_events_init(struct motor_events *ev)
{
	ev->files = NULL;
	ev->seq = 0;
	ev->lock = ks_spinlock_create("&ev->lock");
	ev->wq = ks_waitq_create();
	if (!ev->lock || !ev->wq) {
		motor_events_free(ev);
		return -KS_ENOMEM;
	}
	return 0;
}

void motor_events_free(struct motor_events *ev)
{
	if (ev->wq)
		ks_waitq_destroy(ev->wq);
	if (ev->lock)
		ks_spinlock_destroy(ev->lock);
	ev->wq = NULL;
	ev->lock = NULL;
}

static void motor_file_push(struct motor_file *f, const struct motor_event *e)
{
	if (f->count == MOTOR_EVENT_QUEUE_LEN) {
		/* full: the oldest goes, the gap in seq tells the reader */
		f->head = (f->head + 1) % MOTOR_EVENT_QUEUE_LEN;
		f->count--;
	}
	f->queue[(f->head + f->count) % MOTOR_EVENT_QUEUE_LEN] = *e;
	f->count++;
}

void motor_event_post(struct motor_dev *dev, ks_u16 type)
{
	struct motor_events *ev = &dev->events;
	struct motor_event e;
	struct motor_file *f;
	unsigned long flags;

	e.type = type;
	e.steps = KS_READ_ONCE(dev->steps);
	e.time_ns = ks_ktime_get_ns();
	flags = ks_spin_lock_irqsave(ev->lock);
	e.seq = ++ev->seq;
	for (f = ev->files; f; f = f->next)
		motor_file_push(f, &e);
	ks_spin_unlock_irqrestore(ev->lock, flags);
	ks_wake_up(ev->wq);
}

int motor_open(struct motor_dev *dev, int write_access,
	       struct motor_file **out)
{
	struct motor_events *ev = &dev->events;
	struct motor_file *f;
	unsigned long flags;

	if (write_access) {
		ks_printk_ratelimited(KS_MSG_OPEN,
				      "You can't open the RO devices RW!\n");
		return -KS_EACCES;
	}
	f = ks_kzalloc(sizeof(*f));
	if (!f)
		return -KS_ENOMEM;
	f->dev = dev;
	flags = ks_spin_lock_irqsave(ev->lock);
	if (dev->gone) {
		/* an open that found the device just before its unbind */
		ks_spin_unlock_irqrestore(ev->lock, flags);
		ks_kfree(f);
		return -KS_ENODEV;
	}
	f->next = ev->files;
	if (ev->files)
		ev->files->prev = f;
	ev->files = f;
	ks_spin_unlock_irqrestore(ev->lock, flags);
	*out = f;
	return 0;
}

int motor_release(struct motor_file *file)
{
	struct motor_dev *dev = file->dev;
	struct motor_events *ev = &dev->events;
	unsigned long flags;

	flags = ks_spin_lock_irqsave(ev->lock);
	if (file->prev)
		file->prev->next = file->next;
	else
		ev->files = file->next;
	if (file->next)
		file->next->prev = file->prev;
	ks_spin_unlock_irqrestore(ev->lock, flags);
	ks_kfree(file);

	/* the lines of an axis taken down may be another's now */
	if (motor_dev_enter(dev))
		return 0;
	if (dev->power_off)
		dev->power_off(dev);
	motor_dev_leave(dev);
	return 0;
}

struct motor_dev *motor_file_dev(const struct motor_file *file)
{
	return file->dev;
}

static int motor_file_has_event(void *arg)
{
	const struct motor_file *f = arg;

	return KS_READ_ONCE(f->count) != 0;
}

static int motor_file_readable(void *arg)
{
	const struct motor_file *f = arg;

	return motor_file_has_event(arg) || motor_dev_gone(f->dev);
}

/* Moves up to max records out of the file's queue; the number moved. */
static ks_u32 motor_file_take(struct motor_file *f, struct motor_event *out,
			      ks_u32 max)
{
	struct motor_events *ev = &f->dev->events;
	unsigned long flags;
	ks_u32 n = 0;

	flags = ks_spin_lock_irqsave(ev->lock);
	while (n < max && f->count) {
		out[n++] = f->queue[f->head];
		f->head = (f->head + 1) % MOTOR_EVENT_QUEUE_LEN;
		f->count--;
	}
	ks_spin_unlock_irqrestore(ev->lock, flags);
	return n;
}

/*
 * Puts records back at the front of the queue after a failed copy, oldest
 * last; what no longer fits is what a full queue would have dropped.
 */
static void motor_file_unget(struct motor_file *f,
			     const struct motor_event *recs, ks_u32 n)
{
	struct motor_events *ev = &f->dev->events;
	unsigned long flags;

	flags = ks_spin_lock_irqsave(ev->lock);
	while (n && f->count < MOTOR_EVENT_QUEUE_LEN) {
		f->head = (f->head + MOTOR_EVENT_QUEUE_LEN - 1) %
			  MOTOR_EVENT_QUEUE_LEN;
		f->queue[f->head] = recs[--n];
		f->count++;
	}
	ks_spin_unlock_irqrestore(ev->lock, flags);
}

long motor_read(struct motor_file *file, void __user *ubuf, unsigned long n,
		int nonblock)
{
	struct motor_event recs[MOTOR_EVENT_QUEUE_LEN];
	ks_u32 max, got;
	int r;

	if (n < sizeof(struct motor_event))
		return -KS_EINVAL;
	max = n / sizeof(struct motor_event) < MOTOR_EVENT_QUEUE_LEN ?
	      (ks_u32)(n / sizeof(struct motor_event)) : MOTOR_EVENT_QUEUE_LEN;
	for (;;) {
		if (motor_dev_gone(file->dev))
			return -KS_ENODEV;
		got = motor_file_take(file, recs, max);
		if (got)
			break;
		if (nonblock)
			return -KS_EAGAIN;
		/*
		 * Nothing is done yet, so unlike the WAIT flag's wait a
		 * signal may restart the read, as signal(7) expects of a
		 * slow device.
		 */
		r = ks_wait_event(file->dev->events.wq, motor_file_readable,
				  file, -1);
		if (r < 0)
			return -KS_ERESTARTSYS;
	}
	if (ks_copy_to_user(ubuf, recs, got * sizeof(struct motor_event))) {
		motor_file_unget(file, recs, got);
		return -KS_EFAULT;
	}
	return (long)(got * sizeof(struct motor_event));
}

unsigned int motor_poll(struct motor_file *file, struct ks_poll *wait)
{
	ks_poll_wait(wait, file->dev->events.wq);
	if (motor_dev_gone(file->dev))
		return KS_POLLERR | KS_POLLHUP;
	return motor_file_has_event(file) ? KS_POLLIN | KS_POLLRDNORM : 0;
}
