/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Kernel interfaces that differ between the device's Linux 4.19 and the newer kernels the
 * module is also built and tested against (Debian's 6.1). Only these wrappers look at
 * LINUX_VERSION_CODE; the rest of the binding calls them.
 */
#ifndef PANSTEP_KERNEL_COMPAT_H
#define PANSTEP_KERNEL_COMPAT_H

#include <linux/version.h>
#include <linux/uaccess.h>
#include <linux/device.h>
#include <linux/ktime.h>
#include <linux/hrtimer.h>

/* access_ok() lost its first argument (VERIFY_READ/VERIFY_WRITE) in 5.0. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0)
#define motor_access_ok(addr, size) access_ok(VERIFY_WRITE, addr, size)
#else
#define motor_access_ok(addr, size) access_ok(addr, size)
#endif

/* class_create() lost its owner argument in 6.4. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 4, 0)
#define motor_class_create(name) class_create(THIS_MODULE, name)
#else
#define motor_class_create(name) class_create(name)
#endif

/* hrtimer_setup(), which also binds the callback, replaces hrtimer_init() from 6.13. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 13, 0)
static inline void motor_hrtimer_setup(struct hrtimer *timer,
				       enum hrtimer_restart (*fn)(struct hrtimer *))
{
	hrtimer_init(timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	timer->function = fn;
}
#else
static inline void motor_hrtimer_setup(struct hrtimer *timer,
				       enum hrtimer_restart (*fn)(struct hrtimer *))
{
	hrtimer_setup(timer, fn, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
}
#endif

/*
 * device_add() of 4.19 leaks the class's directory under /sys/devices/virtual when
 * kobject_add() of the device fails (see ks_chrdev.c); 6.1's cleans it up itself.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 1, 0)
#define MOTOR_DEVICE_ADD_LEAKS_GLUE_DIR 1
#else
#define MOTOR_DEVICE_ADD_LEAKS_GLUE_DIR 0
#endif

/*
 * A line of a child node, held for the device's lifetime: 5.5 replaced
 * devm_fwnode_get_index_gpiod_from_child() with devm_fwnode_gpiod_get_index().
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 5, 0)
#define motor_devm_child_gpiod(dev, child, con_id, index, flags, label) \
	devm_fwnode_get_index_gpiod_from_child(dev, con_id, index, child, flags, label)
#else
#define motor_devm_child_gpiod(dev, child, con_id, index, flags, label) \
	devm_fwnode_gpiod_get_index(dev, child, con_id, index, flags, label)
#endif

#endif
