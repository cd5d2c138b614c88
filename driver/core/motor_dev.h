/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* The stepping engine's records: command, step timer, hardware layer, device. */
#ifndef PANSTEP_MOTOR_DEV_H
#define PANSTEP_MOTOR_DEV_H

#include "ktypes.h"
#include "kservices.h"
#include "motor_model.h"
#include "motor_module.h"
#include "motor_event.h"
#include "../include/uapi/panstep.h"

#define MOTOR_CMD_ABS 0
#define MOTOR_CMD_REL 1

struct motor_cmd {
	ks_s32 type;
	ks_u16 speed;
	ks_s16 freq;
	ks_s16 steps;
};

struct step_timer {
	struct ks_timer *timer;
	int (*handler)(void *arg);
	void *arg;
	ks_s32 freq;
};

enum motor_ramp_state {
	RAMP_IDLE = 0,
	RAMP_ACC = 1,
	RAMP_CONST = 2,
	RAMP_DEC = 3,
};

#define MOTOR_LINES 4
#define MOTOR_GPIO_LIMIT 512
#define MOTOR_SPEED_TABLE_LEN 94

struct motor_dev;

struct motor_hw {
	char name[16];
	struct ks_gpio gpios[MOTOR_LINES];
	struct motor_dev *dev;
	ks_s32 stop_req;
	ks_s32 gpio_opp;
	struct ks_mutex *timer_lock;
	ks_s32 running;
	struct step_timer timer;
	const ks_s32 *speed_table;
	ks_s32 speed_table_len;
	ks_s32 curr_idx;
	ks_s32 ramp_len;
	ks_s32 ramp_start_freq;
	ks_s32 ramp_state;
	/* guards the device's cmd and cmd_pending against the handler */
	struct ks_spinlock *cmd_lock;
	/* set by the unplug: no movement starts, the one under way ends */
	ks_s32 shutdown;
	/* the runner's last request of the lines failed: it made no step */
	ks_s32 lines_refused;
	/* set by the handler when a stop or the exit ends the movement early */
	ks_s32 stopped;
	/* a stop whose wait a signal ended: the next command clears its stop_req */
	ks_s32 stop_abandoned;
	/*
	 * MOTOR_EVENT_* of a movement that ended with no command waiting,
	 * set by the handler's finish; the runner makes the event and clears it
	 */
	ks_s32 end_event;
	/* woken by the handler's finish and by the runner's end */
	struct ks_waitq *run_wq;
	/* calibration runs queued, and the last of them a runner has served */
	ks_u32 runner_seq;
	ks_u32 runner_done;
};

struct motor_dev {
	struct motor_config *config;
	struct ks_cdev *cdev;
#ifdef __cplusplus
	struct ks_class *class_; /* same field, for the C++ tests */
#else
	struct ks_class *class;
#endif
	struct ks_device *device;
	ks_dev_t devno;
	struct motor_cmd cmd;
	ks_u8 cmd_pending;
	ks_s16 steps;
	ks_s16 rotate_steps;
	ks_s16 speed;
	ks_s8 is_rotating;
	ks_s8 is_calibrating;
	ks_s8 rotate_index;
	ks_s8 direction;
	ks_s8 calib_dir;
	ks_s16 step_freq;
	ks_s32 curr_freq;
	ks_s16 calib_target;
	struct ks_mutex *rotate_lock;
	struct motor_events events;
	/*
	 * Under events.lock: set once the axis is taken down (an unbind, the unload); the file
	 * calls under way in the axis (the unbind waits for them to leave); the references to this
	 * record, the module's and the character device's (held until its last file is closed).
	 */
	ks_s32 gone;
	ks_s32 users;
	ks_s32 refs;

	/* operation slots, installed by an entry of motor_interfaces */
	int (*init)(struct motor_dev *dev);
	int (*exit)(struct motor_dev *dev);
	int (*stop)(struct motor_dev *dev);
	int (*power_off)(struct motor_dev *dev);
	int (*get_status)(struct motor_dev *dev, struct motor_status *st);
	int (*post_cmd)(struct motor_dev *dev, const struct motor_cmd *cmd);
	struct ks_work *rotate_work;
	void (*rotate)(struct motor_dev *dev);
	struct ks_work *calib_work;
	void (*calibrate)(struct motor_dev *dev);
};

typedef void (*motor_install_fn)(struct motor_dev *dev);

#define MOTOR_INTERFACE_COUNT 2
/* Indexed by the axis's interface value; only entry 0 exists. */
extern const motor_install_fn motor_interfaces[MOTOR_INTERFACE_COUNT];

extern const ks_u8 phase_table[8][MOTOR_LINES];
extern const ks_s32 scurve_table[MOTOR_SPEED_TABLE_LEN];
extern struct motor_hw motor_hws[MOTOR_AXES];
/* The axes' device names, which also pair a configuration with its hardware layer. */
extern const char *const motor_axis_names[MOTOR_AXES];

/* Hardware layer (four GPIO lines). */
struct motor_params;
void motor_hw_setup(const int *support, const struct motor_params *params);
void motor_gpio_install(struct motor_dev *dev);
int motor_gpio_request(struct motor_dev *dev);
void motor_gpio_release(struct motor_dev *dev);
/* 0, or -KS_EINVAL (logged) when a line's controller can sleep. */
int motor_gpio_check_lines(const struct motor_hw *hw);
void motor_gpio_idle(struct motor_hw *hw);
/* 1 when a command was waiting. */
int motor_gpio_withdraw_cmd(struct motor_dev *dev);
int step_handler(void *arg);

int step_timer_init(struct step_timer *t);
int step_timer_set_handler(struct step_timer *t, int (*handler)(void *arg),
			   void *arg);
int step_timer_set_freq(struct step_timer *t, ks_s32 freq);
int step_timer_start(struct step_timer *t, ks_s32 freq);
int step_timer_deinit(struct step_timer *t);
/* The timer callback: runs the handler and re-arms by the period it set. */
int step_timer_fire(void *arg);

/* Motion control. */
int motor_start_move(struct motor_dev *dev, ks_s16 target, ks_u16 speed,
		     ks_u32 flags);
int motor_run_to_end(struct motor_dev *dev, ks_s8 dir, ks_u16 speed,
		     ks_u32 flags);
int motor_move_to(struct motor_dev *dev, ks_s16 pos, ks_u16 speed,
		  ks_u32 flags);
int motor_move_by(struct motor_dev *dev, ks_s16 delta, ks_u16 speed,
		  ks_u32 flags);
int motor_stop(struct motor_dev *dev);
int motor_calibrate(struct motor_dev *dev, ks_s8 dir, int stay, ks_u32 flags);
int start_calibration(struct motor_dev *dev, ks_s8 dir, ks_s16 target);
/* 0 when the movement or calibration has ended, -KS_EINTR on a signal. */
int wait_rotate_done(struct motor_dev *dev);
int wait_calibrate_done(struct motor_dev *dev);
/* Length of one polling sleep of the two wait loops, in ms. */
unsigned int motor_wait_sleep_ms(const struct motor_dev *dev);
void motor_allowed_range(const struct motor_dev *dev, ks_u32 flags,
			 ks_s16 *lo, ks_s16 *hi);

/* Slots provided by the motion and device layers. */
int motor_gpio_stop(struct motor_dev *dev);
void motor_gpio_calibrate(struct motor_dev *dev);
int motor_gpio_get_status(struct motor_dev *dev, struct motor_status *st);

void motor_dump(struct motor_dev *dev);

/*
 * The lifetime of an axis behind its open files. A file call that reaches the axis's state
 * enters first (-KS_ENODEV once the axis is gone) and leaves at its end; a wait in such a call
 * also ends when motor_dev_gone() turns nonzero.
 */
int motor_dev_enter(struct motor_dev *dev);
void motor_dev_leave(struct motor_dev *dev);
int motor_dev_gone(const struct motor_dev *dev);

/* Module state shared by the layers. */
extern int motor_support[MOTOR_AXES];
extern struct motor_config motor_configs[MOTOR_AXES];
extern struct motor_dev *motor_devs[MOTOR_AXES];
extern unsigned int motor_major;
/* The parameters' load-time defaults (placeholders: no model). */
extern const struct motor_params motor_param_defaults;

#endif /* PANSTEP_MOTOR_DEV_H */
