/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* The configuration of an axis from the module's parameters, for planning its movements. */
#ifndef PANSTEPCTL_NODE_PARAMS_H
#define PANSTEPCTL_NODE_PARAMS_H

#include "core/motor_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where the module's parameters are. */
#define PCTL_PARAMS_DIR "/sys/module/panstep/parameters"

/*
 * The model, gears and ramp switch of the axis whose parameters start with prefix
 * ("CONFIG_X_MOTOR_", "CONFIG_Y_MOTOR_"), as the module was loaded with them; the speed
 * limit is left 0 (MOTOR_IOC_GET_INFO has it). 0, or a negative errno (no module, no such
 * parameter); an unknown model leaves cfg->model null.
 */
int pctl_read_config(const char *prefix, struct motor_config *cfg);

#ifdef __cplusplus
}
#endif

#endif
