/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * What the kernel binding needs from the motor logic: the module parameters
 * as plain records, the init and exit routines, and the three file
 * operations of an axis device.
 *
 * Stability: additive changes only. History:
 *   v1 - first version.
 *   v2 - a record per open file: open makes it, release, read and poll
 *        take it; read and poll for the events.
 *   v3 - the axes from a device-tree node; init from given records.
 *   v4 - an axis taken down with files open: their calls fail with -ENODEV;
 *        motor_cdev_release() when the last of them is closed.
 */
#ifndef PANSTEP_MOTOR_MODULE_H
#define PANSTEP_MOTOR_MODULE_H

#include "ktypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MOTOR_AXES 2 /* 0: "x-motor" (pan), 1: "y-motor" (tilt) */

/* One axis's module parameters; read only by motor_module_init(). */
struct motor_params {
	int support;
	char *model;
	int gpio_a;
	int gpio_b;
	int gpio_c;
	int gpio_d;
	int gpio_opp;
	int pwm_set;
	int interface;
	unsigned short max_speed;
	int direction;
	int forward_direction;
	short start_angle;
	short end_angle;
	short phy_start_angle;
	short phy_end_angle;
	unsigned short construct_master_teeth;
	unsigned short construct_slave_teeth;
	int acc_dec_disable;
};

/* [0] feeds CONFIG_X_MOTOR_*, [1] CONFIG_Y_MOTOR_*; holds the defaults. */
extern struct motor_params motor_params[MOTOR_AXES];

/*
 * The parameters as data: X(SUFFIX, field, type, description) for each,
 * in declaration order. The full name is CONFIG_X_MOTOR_<SUFFIX> for axis 0
 * and CONFIG_Y_MOTOR_<SUFFIX> for axis 1; type is the module_param type
 * name; every parameter has permission 0644. The binding can write
 *   #define P(s, f, t, d) module_param_named(CONFIG_X_MOTOR_##s, \
 *                             motor_params[0].f, t, 0644);
 *   MOTOR_PARAM_LIST(P)
 */
#define MOTOR_PARAM_LIST(X) \
	X(SUPPORT, support, int, "nonzero: the axis exists") \
	X(MODEL, model, charp, "motor model name") \
	X(GPIO_A, gpio_a, int, "GPIO line number of coil A") \
	X(GPIO_B, gpio_b, int, "GPIO line number of coil B") \
	X(GPIO_C, gpio_c, int, "GPIO line number of coil C") \
	X(GPIO_D, gpio_d, int, "GPIO line number of coil D") \
	X(GPIO_OPP, gpio_opp, int, "nonzero: lines driven inverted") \
	X(PWM_SET, pwm_set, int, "accepted and not used") \
	X(INTERFACE, interface, int, "driver interface, 0: four GPIO lines") \
	X(MAX_SPEED, max_speed, ushort, "speed limit, 0.1 degree/s") \
	X(DIRECTION, direction, int, "phase-table entries per step, signed") \
	X(FORWARD_DIRECTION, forward_direction, int, \
	  "1: step positions grow with the angle") \
	X(START_ANGLE, start_angle, short, "low end of the user range, degrees") \
	X(END_ANGLE, end_angle, short, "high end of the user range, degrees") \
	X(PHY_START_ANGLE, phy_start_angle, short, "low mechanical end, degrees") \
	X(PHY_END_ANGLE, phy_end_angle, short, "high mechanical end, degrees") \
	X(CONSTRUCT_MASTER_TEETH, construct_master_teeth, ushort, \
	  "teeth of the motor-side gear") \
	X(CONSTRUCT_SLAVE_TEETH, construct_slave_teeth, ushort, \
	  "teeth of the axis-side gear") \
	X(ACC_AND_DEC_DISABLE, acc_dec_disable, int, \
	  "nonzero: no speed ramp")

/* 0, or -KS_EINVAL when a supported axis has an unknown model or invalid angles. */
int motor_module_init(void);
/* The same from the given records (the parameters' layout) instead of the parameters. */
int motor_module_start(const struct motor_params *params);
/*
 * The same from a "cambase,panstep" device-tree node; the module parameters are not used.
 * -KS_EBUSY when the axes are taken (a second node), -KS_EPROBE_DEFER when a line's
 * controller is not there yet, the lines' own errors, or -KS_EINVAL.
 */
struct ks_node;
int motor_module_init_node(struct ks_node *node);
/* Nonzero between a successful init and the exit. */
int motor_module_active(void);
/* Takes every axis down; safe while a movement runs. */
void motor_module_exit(void);

/*
 * File operations. dev is the pointer given to ks_cdev_add; open makes a
 * record for the open file, which the binding keeps in the file's private
 * data and hands to the other operations.
 */
struct motor_dev;
struct motor_file;
struct ks_poll;
/*
 * write_access: nonzero when the open mode has the write bit. 0 and *out
 * set, or a negative error number.
 */
int motor_open(struct motor_dev *dev, int write_access,
	       struct motor_file **out);
int motor_release(struct motor_file *file);
struct motor_dev *motor_file_dev(const struct motor_file *file);
long motor_ioctl(struct motor_dev *dev, unsigned int cmd, unsigned long arg);
/*
 * read: whole struct motor_event records into the user buffer ubuf of n
 * bytes; the number of bytes, or a negative error number.
 */
long motor_read(struct motor_file *file, void __user *ubuf, unsigned long n,
		int nonblock);
/*
 * poll: KS_POLLIN | KS_POLLRDNORM while an event is queued, else 0;
 * KS_POLLERR | KS_POLLHUP once the axis is gone.
 */
unsigned int motor_poll(struct motor_file *file, struct ks_poll *wait);
/*
 * The character device of ks_cdev_add(priv) is gone and so is its last open file: drops the
 * reference to the axis the device held.
 */
void motor_cdev_release(void *priv);

#ifdef __cplusplus
}
#endif

#endif /* PANSTEP_MOTOR_MODULE_H */
