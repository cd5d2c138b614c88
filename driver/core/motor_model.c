// SPDX-License-Identifier: GPL-2.0-only OR MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Motor models and axis geometry: pure arithmetic on plain records.
 *
 * Products are formed in 32-bit unsigned arithmetic and converted back, so
 * an out-of-range configuration wraps like the device's two's-complement
 * arithmetic instead of being undefined.
 */
#include "motor_model.h"
#include "kservices.h"

// Converts angles and speeds into steps and step frequencies from a motor's gearing. The model has
// to be looked up and stored in the configuration before motor_geometry_setup() runs, since
// angle_to_steps() gives 0 without one. The gear ratio is r_ration over r_ration_div, so 223 and
// 10 mean 22.3.
const struct motor_model motor_models[MOTOR_MODEL_COUNT] = {
	{ "24BYJ48_64", 4, 8, 8, 64, 1, 500, 1000 },
	{ "35BYJ46_30", 4, 8, 6, 30, 1, 350, 700 },
	{ "24BYJ48_25", 4, 8, 8, 25, 1, 500, 1000 },
	{ "24BYJ48_32", 4, 8, 8, 32, 1, 500, 1000 },
	{ "35BYJ46_22P3", 4, 8, 12, 223, 10, 1000, 1200 },
};

int motor_streq(const char *a, const char *b)
{
	while (*a && *a == *b) {
		a++;
		b++;
	}
	// Equal only if both strings ended together: "ab" against "abc" stops at the terminator of the
	// first and compares it with 'c'.
	return *a == *b;
}

const struct motor_model *motor_model_lookup(const char *name)
{
	ks_size_t i;

	if (!name)
		return NULL;
	for (i = 0; i < KS_ARRAY_SIZE(motor_models); i++)
		if (motor_streq(motor_models[i].name, name))
			return &motor_models[i];
	return NULL;
}

static ks_s32 mul32(ks_s32 a, ks_s32 b)
{
	return (ks_s32)((ks_u32)a * (ks_u32)b);
}

/* Signed division truncating toward zero; the one overflowing case wraps. */
static ks_s32 div32(ks_s32 num, ks_s32 den)
{
	if (den == -1)
		return (ks_s32)(0U - (ks_u32)num);
	return num / den;
}

ks_s16 angle_to_steps(const struct motor_config *cfg, ks_s16 angle)
{
	const struct motor_model *m = cfg->model;
	ks_s32 num, den;

	if (!m)
		return 0;
	// All products come before the single division, so only the final result is truncated. With
	// the first model, 8 drive beats and equal gears, 90 degrees is 90 * 8 * 8 * 64 / 360 = 1024
	// steps.
	num = mul32(angle, mul32(cfg->drive_beats, cfg->slave_teeth));
	num = mul32(num, m->teeth);
	num = mul32(num, m->r_ration);
	den = mul32(mul32(m->r_ration_div, cfg->master_teeth), 360);
	if (den == 0)
		return 0;
	return (ks_s16)div32(num, den);
}

ks_s16 speed_to_freq(const struct motor_config *cfg, ks_s16 speed)
{
	const struct motor_model *m = cfg->model;
	ks_s32 max_freq, f;
	ks_s16 mag;

	if (!m)
		return 1;
	if (m->beats)
		max_freq = mul32(cfg->drive_beats, m->response_freq) / m->beats;
	else
		max_freq = m->response_freq;
	max_freq = (ks_s16)max_freq;
	if (max_freq < 1)
		max_freq = 1;

	mag = (ks_s16)(speed < 0 ? -speed : speed);
	// The speed is in tenths of a degree, hence the division by 10: with that same gearing 300
	// gives 3413 steps, then 341 Hz. A speed of 0, or one that rounds down to 0 Hz, gets the
	// maximum frequency.
	f = (ks_s16)(angle_to_steps(cfg, mag) / 10);
	if (f > max_freq || f <= 0)
		return (ks_s16)max_freq;
	return (ks_s16)f;
}

int motor_geometry_setup(struct motor_config *cfg)
{
	ks_s32 start = cfg->start_angle, end = cfg->end_angle;
	ks_s32 phy_start = cfg->phy_start_angle, phy_end = cfg->phy_end_angle;

	if (cfg->phy_start_angle > cfg->start_angle ||
	    cfg->phy_end_angle < cfg->end_angle) {
		ks_printk(KS_KERN_ERR
			  "motor angle error: phy start:%d phy end:%d usr start:%d usr end:%d\n",
			  cfg->phy_start_angle, cfg->phy_end_angle,
			  cfg->start_angle, cfg->end_angle);
		return -KS_EINVAL;
	}

	// Step 0 lies at start_angle when forward_direction is 1, otherwise at end_angle with the
	// signs turned. For a user range of -170 to 170 inside -180 to 180, at 4096 steps a turn, both
	// cases give -113 and 3982.
	if (cfg->forward_direction == 1) {
		cfg->phy_min_steps = angle_to_steps(cfg, (ks_s16)(phy_start - start));
		cfg->phy_max_steps = angle_to_steps(cfg, (ks_s16)(phy_end - start));
	} else {
		cfg->phy_min_steps = (ks_s16)-angle_to_steps(cfg, (ks_s16)(phy_end - end));
		cfg->phy_max_steps = (ks_s16)-angle_to_steps(cfg, (ks_s16)(phy_start - end));
	}

	cfg->max_steps = angle_to_steps(cfg, (ks_s16)(end - start));
	cfg->limit_min = 0;
	cfg->limit_max = cfg->max_steps;
	cfg->step0_angle = cfg->forward_direction == 1 ? cfg->start_angle :
							 cfg->end_angle;
	return 0;
}
