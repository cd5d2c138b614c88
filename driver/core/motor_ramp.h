/* SPDX-License-Identifier: GPL-2.0-only OR MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * The S-curve ramp: the step frequency of every step of a movement.
 *
 * Pure arithmetic on the hardware layer's ramp fields and the device's
 * motion fields; it calls no kernel service, so user space links it too
 * (panstepctl plans movements that end together with it).
 */
#ifndef PANSTEP_MOTOR_RAMP_H
#define PANSTEP_MOTOR_RAMP_H

#include "ktypes.h"

struct motor_config;
struct motor_dev;
struct motor_hw;

/* Binds the table and the ramp's start frequency for the axis's model. */
void motor_ramp_init(struct motor_hw *hw, const struct motor_config *cfg);
/* Step frequency at ramp index idx: response_freq x table[idx] / 100. */
ks_s32 motor_ramp_freq(const struct motor_hw *hw, ks_s32 idx);
/* At command intake: plans the ramp for dev->rotate_steps at step_freq. */
void motor_ramp_plan(struct motor_hw *hw, struct motor_dev *dev);
/* After each step: the frequency in force until the next one. */
void motor_ramp_step(struct motor_hw *hw, struct motor_dev *dev);
/* The step timer's period at freq (a frequency below 1 Hz counts as 1 Hz). */
ks_u64 motor_step_period_ns(ks_s32 freq);
/*
 * Time from the first step to the last of a movement by the count steps (either
 * sign) at the target frequency freq, started from rest (ramp index 0).
 */
ks_u64 motor_move_duration_ns(const struct motor_config *cfg, ks_s32 steps,
			      ks_s16 freq);

#endif /* PANSTEP_MOTOR_RAMP_H */
