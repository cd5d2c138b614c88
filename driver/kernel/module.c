// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * panstep: the module's entry points. All of the work is the motor logic's; the binding only
 * hands the loader's calls over.
 */
#include <linux/module.h>
#include <linux/init.h>

#include "motor_module.h"
#include "ks_workqueue.h"

static int __init panstep_init(void)
{
	int ret = ks_workqueue_create();

	if (ret)
		return ret;
	ret = motor_module_init();
	if (ret)
		ks_workqueue_destroy();
	return ret;
}

static void __exit panstep_exit(void)
{
	motor_module_exit();
	ks_workqueue_destroy();
}

module_init(panstep_init);
module_exit(panstep_exit);

MODULE_DESCRIPTION("STEPMOTOR driver");
MODULE_LICENSE("GPL v2");
