/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * The device whose firmware node the axes come from (ks_node.c): it holds the lines taken from
 * the node (devm), which the GPIO line services reach by the numbers ks_node_get_lines gave.
 */
#ifndef PANSTEP_KERNEL_KS_NODE_H
#define PANSTEP_KERNEL_KS_NODE_H

struct device;
struct gpio_desc;

/* Makes dev the holder of the lines, unless another device is already. */
void ks_node_bind(struct device *dev);
/* Forgets dev's lines (the driver core releases them after remove or a failed probe). */
void ks_node_unbind(struct device *dev);
/* The descriptor behind a number KS_GPIO_NODE_LINE + n, or NULL. */
struct gpio_desc *ks_node_line(unsigned int gpio);

#endif
