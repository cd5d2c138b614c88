/* SPDX-License-Identifier: GPL-2.0-only OR MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* Motor models, per-axis configuration and the angle/speed arithmetic. */
#ifndef PANSTEP_MOTOR_MODEL_H
#define PANSTEP_MOTOR_MODEL_H

#include "ktypes.h"

struct motor_model {
	char name[16];
	ks_u8 phase;
	ks_u8 beats;
	ks_u16 teeth;
	ks_u16 r_ration;
	ks_u16 r_ration_div;
	ks_u16 start_freq;
	ks_u16 response_freq;
};

#define MOTOR_MODEL_COUNT 5
extern const struct motor_model motor_models[MOTOR_MODEL_COUNT];

struct motor_hw;

struct motor_config {
	char name[16];
	ks_s32 axis;
	const char *model_name;
	const struct motor_model *model;
	ks_s16 phy_start_angle;
	ks_s16 phy_end_angle;
	ks_s16 phy_min_steps;
	ks_s16 phy_max_steps;
	ks_u16 master_teeth;
	ks_u16 slave_teeth;
	ks_s32 acc_dec_disable;
	ks_s32 interface;
	struct motor_hw *hw;
	ks_u16 drive_beats;
	ks_s16 max_steps;
	ks_u16 max_speed;
	ks_s16 start_angle;
	ks_s16 end_angle;
	ks_s16 step0_angle;
	ks_s16 limit_min;
	ks_s16 limit_max;
	ks_s8 phase_step;
	ks_s8 forward_direction;
};

#define MOTOR_DRIVE_BEATS 8

/* First row named exactly name; null for a null name or no match. */
const struct motor_model *motor_model_lookup(const char *name);

/* Whether two strings are equal (the core has no C library). */
int motor_streq(const char *a, const char *b);

/*
 * Degrees to steps. A zero gear divisor (r_ration_div or master_teeth)
 * gives 0 steps.
 */
ks_s16 angle_to_steps(const struct motor_config *cfg, ks_s16 angle);

/*
 * Tenths of a degree per second to a step frequency in Hz, never below 1.
 * A model with zero beats is rated at its response_freq.
 */
ks_s16 speed_to_freq(const struct motor_config *cfg, ks_s16 speed);

/* Validates the angles and derives the step ranges; 0 or -1 (logged). */
int motor_geometry_setup(struct motor_config *cfg);

#endif /* PANSTEP_MOTOR_MODEL_H */
