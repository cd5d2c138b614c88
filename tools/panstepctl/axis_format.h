/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* The records of an axis as text for people and as JSON for scripts. */
#ifndef PANSTEPCTL_AXIS_FORMAT_H
#define PANSTEPCTL_AXIS_FORMAT_H

#include <panstep.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The angle of a step position in degrees, from the geometry: step 0 lies at
 * step0_angle and max_steps steps span angle_range degrees, growing with the
 * angle when forward_direction is 1. Returns 0 and leaves *deg alone when
 * the axis has no steps to measure by (max_steps 0).
 */
int pctl_step_angle(const struct motor_info *info, int steps, double *deg);

/*
 * The step position of an angle: the nearest step (halves away from zero) to
 * (deg - step0_angle) x max_steps / angle_range, negated when the steps fall
 * as the angle grows. 0 and *steps, or -1 when the axis has no angle range
 * or the position is beyond a 16-bit step count.
 */
int pctl_angle_steps(const struct motor_info *info, double deg, int *steps);

/* The name of an event type ("arrived", "stopped", "calibrated"), or null. */
const char *pctl_event_name(unsigned type);
void pctl_print_event(FILE *out, const char *device, const struct motor_event *ev, int json);

void pctl_print_info(FILE *out, const char *device, const struct motor_info *info, int json);
void pctl_print_status(FILE *out, const char *device, const struct motor_info *info,
		       const struct motor_status *st, int json);

#ifdef __cplusplus
}
#endif

#endif
