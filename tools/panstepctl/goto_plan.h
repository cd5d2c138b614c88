/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * The speeds of a goto: both axes' movements planned so that they end together, with the
 * driver's own ramp arithmetic (driver/core/motor_ramp.c) and speed rules (motor_model.c).
 */
#ifndef PANSTEPCTL_GOTO_PLAN_H
#define PANSTEPCTL_GOTO_PLAN_H

#include "core/motor_model.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pctl_goto_axis {
	/* given: the axis's model, gears, speed limit (max_speed) and ramp switch */
	struct motor_config cfg;
	int from, to; /* step positions */
	/* chosen */
	unsigned speed;			/* for the action record, tenths of a degree per second */
	int freq;			/* the driver's step frequency for that speed, Hz */
	unsigned long long duration_ns; /* first step to last */
};

/*
 * The axis whose movement takes longer at its speed limit keeps the limit; the other gets
 * the speed whose movement ends closest to it (the slowest where even that ends too early, a
 * short movement's ramp alone outlasting the other). Returns the spread: how far apart the
 * two last steps are planned to be, in ns (0 when an axis does not move).
 */
unsigned long long pctl_plan_goto(struct pctl_goto_axis axes[2]);

#ifdef __cplusplus
}
#endif

#endif
