// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Kernel services for the motor logic: GPIO lines by number or taken from the device tree
 * (KS_GPIO_NODE_LINE + n, see ks_node.c), and user memory.
 */
#include <linux/kernel.h>
#include <linux/build_bug.h>
#include <linux/stddef.h>
#include <linux/bitops.h>
#include <linux/gpio.h>
#include <linux/gpio/consumer.h>
#include <linux/gpio/driver.h>
#include <linux/uaccess.h>

#include "kservices.h"
#include "compat.h"
#include "ks_node.h"

/*
 * The lines this module holds. A movement whose lines could not be requested does not run
 * (the logic ends it without a step); the idle levels that a release writes without
 * requesting the lines reach free lines, as they would on the device, but never a line that
 * another consumer holds.
 */
#define KS_GPIO_LIMIT 512
static DECLARE_BITMAP(ks_gpio_held, KS_GPIO_LIMIT);

int ks_gpio_request_array(const struct ks_gpio *array, ks_size_t num)
{
	ks_size_t i;
	int ret;

	/* The logic's line records are handed to the kernel as they are. */
	BUILD_BUG_ON(sizeof(struct ks_gpio) != sizeof(struct gpio));
	BUILD_BUG_ON(offsetof(struct ks_gpio, gpio) != offsetof(struct gpio, gpio));
	BUILD_BUG_ON(offsetof(struct ks_gpio, flags) != offsetof(struct gpio, flags));
	BUILD_BUG_ON(offsetof(struct ks_gpio, label) != offsetof(struct gpio, label));
	BUILD_BUG_ON(GPIOF_OUT_INIT_LOW != 0);
	BUILD_BUG_ON(GPIOF_OUT_INIT_HIGH != KS_GPIOF_OUT_INIT_HIGH);

	/*
	 * Lines from the device tree are the device's for its lifetime. A number of that
	 * range that no node gave (a module parameter) is requested as any number is, and
	 * refused.
	 */
	if (num && ks_node_line(array[0].gpio))
		return 0;
	ret = gpio_request_array((const struct gpio *)array, num);
	if (ret)
		return ret;
	for (i = 0; i < num; i++)
		if (array[i].gpio < KS_GPIO_LIMIT)
			set_bit(array[i].gpio, ks_gpio_held);
	return 0;
}

void ks_gpio_free_array(const struct ks_gpio *array, ks_size_t num)
{
	ks_size_t i;

	if (num && ks_node_line(array[0].gpio))
		return;
	for (i = 0; i < num; i++)
		if (array[i].gpio < KS_GPIO_LIMIT)
			clear_bit(array[i].gpio, ks_gpio_held);
	gpio_free_array((const struct gpio *)array, num);
}

static bool ks_gpio_held_by_other(unsigned int gpio, struct gpio_desc *desc)
{
	struct gpio_chip *chip;

	if (gpio < KS_GPIO_LIMIT && test_bit(gpio, ks_gpio_held))
		return false;
	chip = gpiod_to_chip(desc);
	return !chip || gpiochip_is_requested(chip, desc_to_gpio(desc) - chip->base);
}

void ks_gpio_set_raw(unsigned int gpio, int value)
{
	struct gpio_desc *desc = ks_node_line(gpio);

	/* the logical level: a line flagged GPIO_ACTIVE_LOW is inverted */
	if (desc) {
		gpiod_set_value(desc, value);
		return;
	}
	/*
	 * A number outside the GPIO space names no line: gpio_to_desc() would warn about it
	 * (WARN on 4.19, a plain warning on 6.1) at every step.
	 */
	if (!gpio_is_valid(gpio))
		return;
	desc = gpio_to_desc(gpio);
	if (desc && !ks_gpio_held_by_other(gpio, desc))
		gpiod_set_raw_value(desc, value);
}

int ks_gpio_cansleep(unsigned int gpio)
{
	struct gpio_desc *desc = ks_node_line(gpio);

	if (desc)
		return gpiod_cansleep(desc);
	if (!gpio_is_valid(gpio))
		return 0;
	desc = gpio_to_desc(gpio);
	return desc && gpiod_cansleep(desc);
}

unsigned long ks_copy_to_user(void __user *dst, const void *src,
			      unsigned long n)
{
	if (!motor_access_ok(dst, n))
		return n;
	return copy_to_user(dst, src, n);
}

unsigned long ks_copy_from_user(void *dst, const void __user *src,
				unsigned long n)
{
	if (!motor_access_ok(src, n))
		return n;
	return copy_from_user(dst, src, n);
}
