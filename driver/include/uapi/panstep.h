/* SPDX-License-Identifier: GPL-2.0-only WITH Linux-syscall-note */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * panstep: user-space interface of the pan/tilt stepper driver.
 *
 * One character device per axis ("x-motor", "y-motor"), opened read-only,
 * controlled with the ioctl commands below. Every record is 16 bytes in the
 * device's (little-endian) byte order. This header needs no other header,
 * neither in user space nor in the kernel: the field types are the
 * compiler's predefined fixed-width types.
 *
 * Stability: additive changes only. History:
 *   v1 - first version.
 *   v2 - struct motor_event, read() and poll() on the axis nodes.
 */
#ifndef PANSTEP_UAPI_H
#define PANSTEP_UAPI_H

#define MOTOR_IOC_MAGIC 0xDE

/* Linux ioctl encoding: NR bits 0-7, type 8-15, size 16-29, direction 30-31. */
#define MOTOR_IOC_NONE 0U
#define MOTOR_IOC_WRITE 1U /* user to driver */
#define MOTOR_IOC_READ 2U /* driver to user */
#define MOTOR_IOC_ENCODE(dir, nr, size) \
	(((dir) << 30) | ((unsigned int)(size) << 16) | \
	 ((unsigned int)MOTOR_IOC_MAGIC << 8) | (unsigned int)(nr))
#define MOTOR_IOC_NR(cmd) ((unsigned int)(cmd) & 0xFFU)
#define MOTOR_IOC_TYPE(cmd) (((unsigned int)(cmd) >> 8) & 0xFFU)

#define MOTOR_IOC_RECORD_SIZE 16

#define MOTOR_IOC_GET_INFO 0x8010DE00U /* read struct motor_info */
#define MOTOR_IOC_GET_STATUS 0x8010DE01U /* read struct motor_status */
#define MOTOR_IOC_SET_LIMIT 0x4010DE02U /* write struct motor_limit */
#define MOTOR_IOC_ACTION 0x4010DE03U /* write struct motor_action */
#define MOTOR_IOC_DUMP 0x0000DE04U /* no record: status to the kernel log */
#define MOTOR_IOC_MAXNR 4

/* Axis geometry. */
struct motor_info {
	__INT16_TYPE__ angle_range; /* end_angle - start_angle, degrees */
	__UINT16_TYPE__ max_speed; /* tenths of a degree per second */
	__INT16_TYPE__ max_steps; /* user range is 0..max_steps */
	__INT16_TYPE__ phy_min_steps; /* low mechanical end */
	__INT16_TYPE__ phy_max_steps; /* high mechanical end */
	__INT16_TYPE__ step0_angle; /* angle at step position 0 */
	__INT8_TYPE__ forward_direction; /* 1: steps grow with the angle */
	__UINT8_TYPE__ reserved[3]; /* zero */
};

/* Motion status. */
struct motor_status {
	__INT16_TYPE__ steps; /* current step position */
	__INT16_TYPE__ speed; /* speed of the last movement taken */
	__INT8_TYPE__ is_rotating;
	__INT8_TYPE__ is_calibrating;
	__INT8_TYPE__ direction; /* +1 or -1 */
	__UINT8_TYPE__ reserved[9]; /* zero */
};

/* User limits in steps; min == max restores 0..max_steps. */
struct motor_limit {
	__INT16_TYPE__ limit_min;
	__INT16_TYPE__ limit_max;
	__UINT8_TYPE__ reserved[12]; /* ignored */
};

enum motor_action_type {
	MOTOR_ACTION_ROTATE = 0, /* to an end: low byte of value is the direction */
	MOTOR_ACTION_ABS_MOVE = 1, /* to position value */
	MOTOR_ACTION_REL_MOVE = 2, /* by value steps */
	MOTOR_ACTION_STOP = 3,
	MOTOR_ACTION_CALIBRATE = 4, /* against an end stop, then to the other end */
	MOTOR_ACTION_CALIBRATE_STAY = 5, /* against an end stop, stay there */
};

#define MOTOR_FLAG_WAIT (1U << 0) /* return when the movement has ended */
#define MOTOR_FLAG_PHY (1U << 1) /* allowed range: the physical one */
#define MOTOR_FLAG_NO_CLAMP (1U << 2) /* relative target not clamped */

struct motor_action {
	__INT32_TYPE__ type; /* enum motor_action_type */
	__UINT32_TYPE__ flags; /* MOTOR_FLAG_* */
	__UINT16_TYPE__ speed; /* tenths of a degree per second, 0: fastest */
	__INT16_TYPE__ value; /* position, step count or direction */
	__UINT8_TYPE__ reserved[4]; /* ignored */
};

/*
 * What read() returns on an axis node: one record per event, made when a
 * movement or a calibration ends. Each open file has its own queue of the
 * events made after it was opened (at most 16; when full the oldest is
 * dropped, and the gap in seq shows it).
 */
struct motor_event { /* 16 bytes, no padding */
	__UINT32_TYPE__ seq; /* 1, 2, ... per axis, counted since the module loaded */
	__UINT16_TYPE__ type; /* MOTOR_EVENT_* */
	__INT16_TYPE__ steps; /* the axis's position when the event was made */
	__UINT64_TYPE__ time_ns; /* CLOCK_MONOTONIC (ktime_get_ns) when it was made */
};

/* a movement ended where it was headed (move-to, move-by, rotate) */
#define MOTOR_EVENT_ARRIVED 1
/* a movement ended early: the stop command, or the module unloading */
#define MOTOR_EVENT_STOPPED 2
/* a calibration ended */
#define MOTOR_EVENT_CALIBRATED 3

#endif /* PANSTEP_UAPI_H */
