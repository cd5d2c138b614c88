// SPDX-License-Identifier: GPL-2.0-only OR MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The S-curve ramp of the stepping engine. The step handler calls these
 * functions tick by tick; motor_move_duration_ns() replays them without a
 * timer, which is how a caller learns how long a movement will take.
 */
#include "motor_ramp.h"
#include "motor_dev.h"

/* Step frequency in percent of the model's response_freq, by ramp index. */
const ks_s32 scurve_table[MOTOR_SPEED_TABLE_LEN] = {
	10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 12, 12, 12, 12,
	13, 13, 14, 14, 14, 15, 15, 16, 16, 17, 18, 19, 19, 20, 21, 22,
	23, 24, 25, 26, 28, 29, 31, 32, 34, 36, 38, 40, 42, 44, 46, 48,
	50, 53, 56, 59, 62, 65, 67, 69, 71, 73, 75, 77, 79, 81, 83, 85,
	86, 87, 88, 89, 90, 90, 91, 92, 93, 93, 94, 94, 95, 95, 96, 96,
	96, 97, 97, 97, 98, 98, 98, 98, 99, 99, 99, 99, 99, 99,
};

void motor_ramp_init(struct motor_hw *hw, const struct motor_config *cfg)
{
	hw->speed_table = scurve_table;
	hw->speed_table_len = MOTOR_SPEED_TABLE_LEN;
	hw->curr_idx = 0;
	hw->ramp_len = 0;
	hw->ramp_start_freq = (ks_s32)cfg->model->response_freq *
			      scurve_table[0] / 100;
}

ks_s32 motor_ramp_freq(const struct motor_hw *hw, ks_s32 idx)
{
	return (ks_s32)hw->dev->config->model->response_freq *
	       hw->speed_table[idx] / 100;
}

static ks_s32 motor_abs(ks_s32 v)
{
	return v < 0 ? -v : v;
}

void motor_ramp_plan(struct motor_hw *hw, struct motor_dev *dev)
{
	ks_s32 half;

	if (dev->config->acc_dec_disable == 0 &&
	    dev->step_freq > hw->ramp_start_freq) {
		half = motor_abs(dev->rotate_steps) / 2;
		hw->ramp_len = KS_MIN_T(ks_s32, half, hw->speed_table_len - 1);
		hw->ramp_state = RAMP_ACC;
	} else {
		hw->ramp_len = 0;
		hw->ramp_state = RAMP_IDLE;
		dev->curr_freq = dev->step_freq;
	}
}

void motor_ramp_step(struct motor_hw *hw, struct motor_dev *dev)
{
	ks_s32 left = motor_abs(dev->rotate_steps);

	switch (hw->ramp_state) {
	case RAMP_ACC:
		dev->curr_freq = motor_ramp_freq(hw, hw->curr_idx);
		if (dev->curr_freq >= dev->step_freq) {
			dev->curr_freq = dev->step_freq;
			hw->ramp_len = hw->curr_idx;
		} else if (hw->curr_idx + 1 < hw->speed_table_len) {
			hw->curr_idx++;
		}
		if (hw->curr_idx >= hw->ramp_len)
			hw->ramp_state = left > hw->ramp_len ? RAMP_CONST :
							       RAMP_DEC;
		break;
	case RAMP_CONST:
		if (left <= hw->ramp_len)
			hw->ramp_state = RAMP_DEC;
		break;
	case RAMP_DEC:
		hw->curr_idx = hw->curr_idx > 0 ? hw->curr_idx - 1 : 0;
		dev->curr_freq = motor_ramp_freq(hw, hw->curr_idx);
		break;
	default:
		break;
	}
}

/* a frequency below 1 Hz would divide by zero: it holds 1 Hz instead */
ks_u64 motor_step_period_ns(ks_s32 freq)
{
	/* 32-bit division: the kernel has no 64-bit one on 32-bit machines */
	return 1000000000U / (ks_u32)(freq > 0 ? freq : 1);
}

ks_u64 motor_move_duration_ns(const struct motor_config *cfg, ks_s32 steps,
			      ks_s16 freq)
{
	struct motor_config c = *cfg;
	struct motor_hw hw;
	struct motor_dev dev;
	ks_s32 left = motor_abs(steps);
	ks_u64 t = 0;

	if (left > 32767) /* the engine's step count is 16-bit */
		left = 32767;

	if (!c.model || left == 0)
		return 0;
	__builtin_memset(&hw, 0, sizeof(hw));
	__builtin_memset(&dev, 0, sizeof(dev));
	dev.config = &c;
	hw.dev = &dev;
	motor_ramp_init(&hw, &c);
	dev.rotate_steps = (ks_s16)left;
	dev.step_freq = freq;
	motor_ramp_plan(&hw, &dev);
	/* as the handler: a step, the ramp, the period until the next step */
	while (dev.rotate_steps > 0) {
		dev.rotate_steps--;
		if (c.acc_dec_disable == 0)
			motor_ramp_step(&hw, &dev);
		if (dev.rotate_steps > 0)
			t += motor_step_period_ns(dev.curr_freq);
	}
	return t;
}
