// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/* Kernel services for the motor logic: log, memory, sleep, locks, local interrupts. */
#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/slab.h>
#include <linux/delay.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/irqflags.h>
#include <linux/string.h>
#include <linux/ratelimit.h>
#include <asm/barrier.h>

#include "kservices.h"
#include "ks_lock_class.h"

void ks_printk(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	vprintk(fmt, args);
	va_end(args);
}

/* One state a kind of message, each with the kernel's default interval and burst. */
static struct ratelimit_state ks_msg_rs[KS_MSG_KINDS] = {
	[0 ... KS_MSG_KINDS - 1] = RATELIMIT_STATE_INIT(ks_msg_rs, DEFAULT_RATELIMIT_INTERVAL,
							 DEFAULT_RATELIMIT_BURST),
};

int ks_msg_ratelimit(enum ks_msg_kind kind)
{
	return __ratelimit(&ks_msg_rs[kind]);
}

void *ks_kzalloc(ks_size_t size)
{
	return kzalloc(size, GFP_KERNEL);
}

void ks_kfree(const void *p)
{
	kfree(p);
}

void ks_msleep(unsigned int ms)
{
	msleep(ms);
}

struct ks_mutex {
	struct mutex lock; /* the lock itself: the logic holds a handle */
};

/*
 * Lock classes for the lock validator, one per name, so that the driver's locks and work
 * items are told apart as they would be with mutex_init(), spin_lock_init() and INIT_WORK()
 * at call sites of their own ("&cur_motor_dev->rotate_lock" is taken before
 * "&hw->timer_lock", and both before "&hw->cmd_lock"). The keys are static, as the 4.19
 * validator requires.
 */
#define KS_LOCK_CLASSES 8
static struct lock_class_key ks_lock_keys[KS_LOCK_CLASSES];
static const char *ks_lock_names[KS_LOCK_CLASSES];
static DEFINE_SPINLOCK(ks_lock_names_lock);

struct lock_class_key *ks_lock_class(const char *name)
{
	struct lock_class_key *key = &ks_lock_keys[KS_LOCK_CLASSES - 1];
	int i;

	spin_lock(&ks_lock_names_lock);
	for (i = 0; i < KS_LOCK_CLASSES; i++) {
		if (!ks_lock_names[i])
			ks_lock_names[i] = name;
		if (!strcmp(ks_lock_names[i], name)) {
			key = &ks_lock_keys[i];
			break;
		}
	}
	spin_unlock(&ks_lock_names_lock);
	return key;
}

struct ks_mutex *ks_mutex_create(const char *name)
{
	struct ks_mutex *m = kzalloc(sizeof(*m), GFP_KERNEL);

	if (m)
		__mutex_init(&m->lock, name, ks_lock_class(name));
	return m;
}

void ks_mutex_destroy(struct ks_mutex *m)
{
	if (m)
		mutex_destroy(&m->lock);
	kfree(m);
}

void ks_mutex_lock(struct ks_mutex *m)
{
	mutex_lock(&m->lock);
}

int ks_mutex_lock_interruptible(struct ks_mutex *m)
{
	/* -EINTR on a signal, as the callers' system calls must return it */
	return mutex_lock_interruptible(&m->lock);
}

void ks_mutex_unlock(struct ks_mutex *m)
{
	mutex_unlock(&m->lock);
}

struct ks_spinlock {
	spinlock_t lock; /* the lock itself: the logic holds a handle */
};

struct ks_spinlock *ks_spinlock_create(const char *name)
{
	struct ks_spinlock *s = kzalloc(sizeof(*s), GFP_KERNEL);

	if (s) {
		spin_lock_init(&s->lock);
		lockdep_set_class_and_name(&s->lock, ks_lock_class(name), name);
	}
	return s;
}

void ks_spinlock_destroy(struct ks_spinlock *s)
{
	kfree(s);
}

unsigned long ks_spin_lock_irqsave(struct ks_spinlock *s)
	__acquires(s)
{
	unsigned long flags;

	spin_lock_irqsave(&s->lock, flags);
	return flags;
}

void ks_spin_unlock_irqrestore(struct ks_spinlock *s, unsigned long flags)
	__releases(s)
{
	spin_unlock_irqrestore(&s->lock, flags);
}

unsigned long ks_local_irq_save(void)
{
	unsigned long flags;

	local_irq_save(flags);
	return flags;
}

void ks_local_irq_restore(unsigned long flags)
{
	local_irq_restore(flags);
}

void ks_smp_mb(void)
{
	/* pairs with the reader's polling of the flag the caller sets next */
	smp_mb();
}
