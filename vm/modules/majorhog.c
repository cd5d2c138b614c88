// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * majorhog: a test-only module that holds every minor of one character-device major, so the
 * VM tests can load the stepper driver while its static major is taken.
 */
#include <linux/module.h>
#include <linux/fs.h>

static int major = 151;
module_param(major, int, 0444);
MODULE_PARM_DESC(major, "character-device major to hold");

static int __init majorhog_init(void)
{
	return register_chrdev_region(MKDEV(major, 0), MINORMASK + 1, "majorhog");
}

static void __exit majorhog_exit(void)
{
	unregister_chrdev_region(MKDEV(major, 0), MINORMASK + 1);
}

module_init(majorhog_init);
module_exit(majorhog_exit);
MODULE_DESCRIPTION("Test module that holds a character-device major");
MODULE_LICENSE("GPL v2");
