/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * The kernel services the motor logic calls, as a thin interface of our own.
 *
 * The motor logic (driver/core) includes no kernel header; it reaches the
 * kernel only through the functions declared here. Two implementations
 * exist: the kernel binding (driver/kernel) and the host simulation used by
 * the tests (driver/sim). Kernel objects are opaque handles created and
 * destroyed through this interface, so the logic never needs their layout.
 *
 * Stability: additive changes only. History:
 *   v1 - first version.
 *   v2 - ks_smp_mb().
 *   v3 - ks_work_create() takes the work item's name: one lock class per
 *        name, so that one item may flush another.
 *   v4 - wait queues, interruptible waits and mutex lock, poll, the
 *        monotonic clock; the file operations gain read and poll.
 *   v5 - rate limits for the messages a caller can trigger; whether a
 *        line's controller can sleep; user addresses as void __user *;
 *        work items on the driver's own work queue; ks_spinlock_create()
 *        takes the lock's name.
 *   v6 - firmware nodes (the device tree): child nodes, single-cell and
 *        string properties, and lines taken from a node as descriptors,
 *        which the GPIO line services accept by the numbers they get.
 *   v7 - uninterruptible waits (ks_wake_up wakes them too); the character
 *        device holds its priv until its last open file is closed, then
 *        calls motor_cdev_release(); poll's POLLERR and POLLHUP; lines
 *        requested initially high; ks_node_get_lines takes the lines'
 *        initial level.
 */
#ifndef PANSTEP_KSERVICES_H
#define PANSTEP_KSERVICES_H

#include "ktypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Log -------------------------------------------------------------- */

/*
 * printk: the format may start with a level prefix, byte 0x01 then a digit
 * (KS_KERN_ERR, KS_KERN_INFO); no prefix is the default level. The kernel
 * binding is vprintk(); "%s" with a null pointer prints "(null)".
 */
#define KS_SOH "\001"
#define KS_KERN_ERR KS_SOH "3"
#define KS_KERN_INFO KS_SOH "6"

__printf(1, 2) void ks_printk(const char *fmt, ...);

/*
 * Messages a caller can trigger (a bad command, a movement whose lines are
 * taken, a dump) are rate-limited, each kind on its own: __ratelimit() with
 * the kernel's defaults (10 in 5 s, then one line counting those
 * suppressed). Nonzero when a message of that kind may be logged now; from
 * any context.
 */
enum ks_msg_kind {
	KS_MSG_IOCTL,	/* a command the device does not know */
	KS_MSG_ACTION,	/* an action the device refuses */
	KS_MSG_OPEN,	/* an open the device refuses */
	KS_MSG_LINES,	/* lines a movement could not have */
	KS_MSG_STEP,	/* the step handler's complaints */
	KS_MSG_DUMP,	/* a dump (all of its lines, or none) */
	KS_MSG_KINDS
};

int ks_msg_ratelimit(enum ks_msg_kind kind);

#define ks_printk_ratelimited(kind, ...)				\
	do {								\
		if (ks_msg_ratelimit(kind))				\
			ks_printk(__VA_ARGS__);				\
	} while (0)

/* ---- Memory ----------------------------------------------------------- */

/* kmalloc(GFP_KERNEL) + memset 0; null on exhaustion. May sleep. */
void *ks_kzalloc(ks_size_t size);
void ks_kfree(const void *p);

/* ---- Sleep ------------------------------------------------------------ */

void ks_msleep(unsigned int ms);

/* ---- Mutex (sleeping, uninterruptible lock) --------------------------- */

struct ks_mutex;
/* mutex_init with the given lock name; null on exhaustion. */
struct ks_mutex *ks_mutex_create(const char *name);
void ks_mutex_destroy(struct ks_mutex *m);
void ks_mutex_lock(struct ks_mutex *m);
void ks_mutex_unlock(struct ks_mutex *m);

/*
 * mutex_lock_interruptible: 0 with the lock held, or -KS_EINTR when a
 * signal came first.
 */
int ks_mutex_lock_interruptible(struct ks_mutex *m);

/* ---- Wait queues and interruptible waits ------------------------------ */

struct ks_waitq;
/* init_waitqueue_head; null on exhaustion. */
struct ks_waitq *ks_waitq_create(void);
void ks_waitq_destroy(struct ks_waitq *q);
/* wake_up_all; from any context. */
void ks_wake_up(struct ks_waitq *q);
/*
 * wait_event_interruptible_timeout(q, cond(arg), timeout_ms), or without a
 * bound when timeout_ms is negative: 1 once cond holds, 0 when the time ran
 * out, -KS_EINTR when a signal came (never a restart: the callers' calls
 * have side effects).
 */
int ks_wait_event(struct ks_waitq *q, int (*cond)(void *arg), void *arg,
		  int timeout_ms);

/*
 * wait_event(q, cond(arg)): asleep until cond holds, deaf to signals; only for waits that
 * end soon on their own (a teardown waiting for the calls it has woken).
 */
void ks_wait_event_uninterruptible(struct ks_waitq *q, int (*cond)(void *arg),
				   void *arg);

/* poll_wait(file, q, table) of the poll call the table belongs to. */
struct ks_poll;
void ks_poll_wait(struct ks_poll *p, struct ks_waitq *q);
#define KS_POLLIN 0x0001U
#define KS_POLLRDNORM 0x0040U
#define KS_POLLERR 0x0008U
#define KS_POLLHUP 0x0010U

/* ktime_get_ns(): CLOCK_MONOTONIC in nanoseconds. */
ks_u64 ks_ktime_get_ns(void);

/* ---- Spinlock taken with local interrupts saved ----------------------- */

struct ks_spinlock;
/* spin_lock_init with the given lock name (a lock class per name); null on exhaustion. */
struct ks_spinlock *ks_spinlock_create(const char *name);
void ks_spinlock_destroy(struct ks_spinlock *s);
/* spin_lock_irqsave / spin_unlock_irqrestore; usable in hard-irq context. */
unsigned long ks_spin_lock_irqsave(struct ks_spinlock *s) __acquires(s);
void ks_spin_unlock_irqrestore(struct ks_spinlock *s, unsigned long flags)
	__releases(s);

/*
 * smp_mb(): orders the handler's updates of the motion state before its
 * clearing of the running flag, as seen from another processor.
 */
void ks_smp_mb(void);

/* local_irq_save / local_irq_restore on the calling processor. */
unsigned long ks_local_irq_save(void);
void ks_local_irq_restore(unsigned long flags);

/* ---- High-resolution timer (CLOCK_MONOTONIC, relative mode) ----------- */

#define KS_TIMER_NORESTART 0
#define KS_TIMER_RESTART 1

struct ks_timer;
/*
 * hrtimer_init(CLOCK_MONOTONIC, HRTIMER_MODE_REL). fn runs in hard-irq
 * context with arg and returns KS_TIMER_RESTART (after calling
 * ks_timer_forward_now) or KS_TIMER_NORESTART. Null on exhaustion.
 */
struct ks_timer *ks_timer_create(int (*fn)(void *arg), void *arg);
/* Cancels (waiting for a running callback) and frees. */
void ks_timer_destroy(struct ks_timer *t);
/* hrtimer_start_range_ns(t, 0, 0, REL): the callback comes at once. */
void ks_timer_start_now(struct ks_timer *t);
/*
 * From inside the callback only: hrtimer_forward_now(t, period_ns), i.e.
 * the expiry advances by whole periods until it lies after the callback's
 * current time.
 */
void ks_timer_forward_now(struct ks_timer *t, ks_u64 period_ns);
/* hrtimer_cancel: stops the timer and waits for a running callback. */
void ks_timer_cancel(struct ks_timer *t);

/* ---- Work items on the driver's own work queue ------------------------ */

struct ks_work;
/*
 * INIT_WORK bound to fn(arg); null on exhaustion. Work items of one name
 * share a lock class for the lock validator, as INIT_WORK at one call site
 * does: an item may flush an item of another name from its function, never
 * one of its own name (the validator takes that for a recursive lock).
 */
struct ks_work *ks_work_create(const char *name, void (*fn)(void *arg),
			       void *arg);
/* Waits for the item (cancel_work_sync) and frees. */
void ks_work_destroy(struct ks_work *w);
/*
 * queue_work() on the driver's work queue (alloc_workqueue() at load, not
 * the shared system one, on which a movement would hold a worker): nonzero
 * if queued, 0 if already pending.
 */
int ks_work_queue(struct ks_work *w);
/* flush_work: waits until the last queueing has finished running. */
void ks_work_flush(struct ks_work *w);

/* ---- GPIO lines by number --------------------------------------------- */

/* Same meaning as the kernel's struct gpio. */
struct ks_gpio {
	unsigned int gpio;
	unsigned long flags; /* 0: output, initially low; or KS_GPIOF_OUT_INIT_HIGH */
	const char *label;
};

/* GPIOF_OUT_INIT_HIGH: an output, initially high. */
#define KS_GPIOF_OUT_INIT_HIGH 2UL

/* gpio_request_array: 0 or a negative error number. */
int ks_gpio_request_array(const struct ks_gpio *array, ks_size_t num);
void ks_gpio_free_array(const struct ks_gpio *array, ks_size_t num);
/* gpiod_set_raw_value(gpio_to_desc(gpio), value); safe in hard-irq context. */
void ks_gpio_set_raw(unsigned int gpio, int value);
/*
 * 1 when the line exists and its controller can sleep (gpiod_cansleep: an
 * I2C or SPI expander), so that it cannot be driven from the step timer.
 */
int ks_gpio_cansleep(unsigned int gpio);

/* ---- Firmware nodes (the device tree) ---------------------------------- */

/* A node of the device's firmware description (the kernel's fwnode_handle). */
struct ks_node;

/*
 * Lines taken from a node are not numbers of the GPIO space: they are
 * KS_GPIO_NODE_LINE + n, which ks_gpio_* accept like numbers. Requesting or
 * freeing them does nothing (the device holds them for its lifetime), and a
 * write is a logical one: a line flagged GPIO_ACTIVE_LOW is inverted.
 */
#define KS_GPIO_NODE_LINE 0x40000000u
#define KS_GPIO_IS_NODE_LINE(gpio) ((gpio) >= KS_GPIO_NODE_LINE)

/* The child named name (a reference, dropped with ks_node_put), or NULL. */
struct ks_node *ks_node_child(struct ks_node *node, const char *name);
void ks_node_put(struct ks_node *node);
/*
 * A property of exactly one 32-bit cell: 1 and *val, 0 when absent,
 * -KS_EINVAL when it has another size.
 */
int ks_node_read_u32(struct ks_node *node, const char *prop, ks_u32 *val);
/* A string property: 1 and *val (the node's own), 0 when absent, -KS_EINVAL. */
int ks_node_read_string(struct ks_node *node, const char *prop,
			const char **val);
/*
 * Takes the n lines of the node's property "<con_id>-gpios" as outputs at
 * the logical level given (0 low, 1 high; a GPIO_ACTIVE_LOW line inverted),
 * held until the device goes (devm), and stores their numbers in lines[].
 * 0, or a negative error number (-KS_EINVAL when the property has another
 * count of lines, -KS_ENOENT when absent).
 */
int ks_node_get_lines(struct ks_node *node, const char *con_id,
		      const char *label, unsigned int *lines, int n,
		      int level);

/* ---- User memory ------------------------------------------------------ */

/*
 * access_ok + copy_{to,from}_user of n bytes at the user address uaddr.
 * 0 on success, nonzero when the check or the copy fails.
 */
unsigned long ks_copy_to_user(void __user *uaddr, const void *src,
			      unsigned long n);
unsigned long ks_copy_from_user(void *dst, const void __user *uaddr,
				unsigned long n);

/* ---- Device numbers, character devices, classes, devices -------------- */

int ks_register_chrdev_region(ks_dev_t from, unsigned int count,
			      const char *name);
int ks_alloc_chrdev_region(ks_dev_t *dev, unsigned int baseminor,
			   unsigned int count, const char *name);
void ks_unregister_chrdev_region(ks_dev_t from, unsigned int count);

struct ks_cdev;
/*
 * cdev_init with the driver's file operations (the binding's open, release,
 * read, poll and unlocked_ioctl, which call motor_open, motor_release,
 * motor_read, motor_poll and motor_ioctl of driver/core/motor_module.h;
 * open gets priv, the others the file that open made), owner this module,
 * then cdev_add
 * for count numbers from devno. 0 and *out set, or a negative error number
 * (then nothing stays allocated). The device holds a reference to priv that
 * the caller gave it: after ks_cdev_del, once the last file opened on it is
 * closed (at once when none is open), it calls motor_cdev_release(priv).
 */
int ks_cdev_add(struct ks_cdev **out, void *priv, ks_dev_t devno,
		unsigned int count);
void ks_cdev_del(struct ks_cdev *c);

struct ks_class;
struct ks_device;
/* class_create(THIS_MODULE, name); null on failure (IS_ERR in the kernel). */
struct ks_class *ks_class_create(const char *name);
void ks_class_destroy(struct ks_class *cls);
/* device_create(cls, NULL, devno, NULL, "%s", name); null on failure. */
struct ks_device *ks_device_create(struct ks_class *cls, ks_dev_t devno,
				   const char *name);
void ks_device_destroy(struct ks_class *cls, ks_dev_t devno);

#ifdef __cplusplus
}
#endif

#endif /* PANSTEP_KSERVICES_H */
