// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The 38 module parameters: the motor logic's parameter list, once for the pan axis
 * (CONFIG_X_MOTOR_...) and once for the tilt axis (CONFIG_Y_MOTOR_...), stored straight into
 * the logic's parameter records.
 */
#include <linux/module.h>
#include <linux/moduleparam.h>

#include "motor_module.h"

#define MOTOR_PARAM_X(suffix, field, type, desc)				\
	module_param_named(CONFIG_X_MOTOR_##suffix, motor_params[0].field,	\
			   type, 0644);						\
	MODULE_PARM_DESC(CONFIG_X_MOTOR_##suffix, desc);

#define MOTOR_PARAM_Y(suffix, field, type, desc)				\
	module_param_named(CONFIG_Y_MOTOR_##suffix, motor_params[1].field,	\
			   type, 0644);						\
	MODULE_PARM_DESC(CONFIG_Y_MOTOR_##suffix, desc);

MOTOR_PARAM_LIST(MOTOR_PARAM_X)
MOTOR_PARAM_LIST(MOTOR_PARAM_Y)
