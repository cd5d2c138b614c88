// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * panstep: the module's entry points. With a "cambase,panstep" node in the device tree the
 * axes come from it, through the platform driver below; without one, from the module
 * parameters at load. All of the work is the motor logic's.
 */
#include <linux/module.h>
#include <linux/init.h>
#include <linux/of.h>
#include <linux/platform_device.h>

#include "motor_module.h"
#include "ks_node.h"
#include "ks_workqueue.h"

static int panstep_probe(struct platform_device *pdev)
{
	int ret;

	ks_node_bind(&pdev->dev);
	ret = motor_module_init_node((struct ks_node *)dev_fwnode(&pdev->dev));
	if (ret)
		ks_node_unbind(&pdev->dev);
	return ret;
}

/*
 * Also an unbind with files of the axes open: their calls fail from now on, and their axes'
 * records go with their last close (motor_module_exit, ks_cdev_del).
 */
static int panstep_remove(struct platform_device *pdev)
{
	motor_module_exit();
	ks_node_unbind(&pdev->dev);
	return 0;
}

static const struct of_device_id panstep_of_match[] = {
	{ .compatible = "cambase,panstep" },
	{ }
};
MODULE_DEVICE_TABLE(of, panstep_of_match);

static struct platform_driver panstep_driver = {
	.probe = panstep_probe,
	.remove = panstep_remove,
	.driver = {
		.name = "panstep",
		.of_match_table = panstep_of_match,
	},
};

/* No node: the axes come from the module parameters. */
static bool panstep_from_params;

/* A node with status "disabled" gets no platform device: the parameters serve then. */
static bool __init panstep_node_available(void)
{
	struct device_node *np;

	for_each_compatible_node(np, NULL, "cambase,panstep") {
		if (of_device_is_available(np)) {
			of_node_put(np);
			return true;
		}
	}
	return false;
}

static int __init panstep_init(void)
{
	int ret = ks_workqueue_create();

	if (ret)
		return ret;
	if (!panstep_node_available()) {
		ret = motor_module_init();
		if (ret)
			goto destroy_wq;
		panstep_from_params = true;
	}
	ret = platform_driver_register(&panstep_driver);
	if (ret)
		goto exit_params;
	return 0;

exit_params:
	if (panstep_from_params)
		motor_module_exit();
destroy_wq:
	ks_workqueue_destroy();
	return ret;
}

static void __exit panstep_exit(void)
{
	platform_driver_unregister(&panstep_driver);
	if (panstep_from_params)
		motor_module_exit();
	ks_workqueue_destroy();
}

module_init(panstep_init);
module_exit(panstep_exit);

MODULE_DESCRIPTION("STEPMOTOR driver");
MODULE_LICENSE("GPL v2");
