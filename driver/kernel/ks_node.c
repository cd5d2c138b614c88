// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/* Kernel services for the motor logic: the device-tree node and the lines it names. */
#include <linux/kernel.h>
#include <linux/device.h>
#include <linux/property.h>
#include <linux/of.h>
#include <linux/gpio/consumer.h>

#include "kservices.h"
#include "compat.h"
#include "ks_node.h"

/* Two axes of four lines. */
#define KS_NODE_LINES 8

// One slot for the whole module: the first device bound keeps it until its own unbind, and calls
// for another device change nothing.
static struct device *ks_node_dev;
static struct gpio_desc *ks_node_lines[KS_NODE_LINES];
// Entries below this count are filled. It is also the next free index, so both axes share one run
// of numbers.
static unsigned int ks_node_nlines;

void ks_node_bind(struct device *dev)
{
	if (ks_node_dev)
		return;
	ks_node_dev = dev;
	ks_node_nlines = 0;
}

void ks_node_unbind(struct device *dev)
{
	if (ks_node_dev != dev)
		return;
	ks_node_dev = NULL;
	memset(ks_node_lines, 0, sizeof(ks_node_lines));
	ks_node_nlines = 0;
}

// The number minus KS_GPIO_NODE_LINE is the table index. A number in the range that
// ks_node_get_lines has not handed out gives NULL, as does every number after the unbind.
struct gpio_desc *ks_node_line(unsigned int gpio)
{
	unsigned int i = gpio - KS_GPIO_NODE_LINE;

	if (!KS_GPIO_IS_NODE_LINE(gpio) || i >= ks_node_nlines)
		return NULL;
	return ks_node_lines[i];
}

// A ks_node is a firmware node handle under another type, never an object of its own, so the cast
// costs nothing and both pointers are the same.
static struct fwnode_handle *ks_fwnode(struct ks_node *node)
{
	return (struct fwnode_handle *)node;
}

// The child comes with a reference that the caller drops through ks_node_put.
struct ks_node *ks_node_child(struct ks_node *node, const char *name)
{
	return (struct ks_node *)fwnode_get_named_child_node(ks_fwnode(node), name);
}

void ks_node_put(struct ks_node *node)
{
	fwnode_handle_put(ks_fwnode(node));
}

// Returns 1 when the value was read, 0 when the property is absent, with val left untouched so a
// default set beforehand survives, and -EINVAL when it does not hold exactly one cell.
int ks_node_read_u32(struct ks_node *node, const char *prop, ks_u32 *val)
{
	struct fwnode_handle *fw = ks_fwnode(node);

	if (!fwnode_property_present(fw, prop))
		return 0;
	/* with no buffer, the number of cells */
	if (fwnode_property_read_u32_array(fw, prop, NULL, 0) != 1 ||
	    fwnode_property_read_u32(fw, prop, val))
		return -EINVAL;
	return 1;
}

int ks_node_read_string(struct ks_node *node, const char *prop,
			const char **val)
{
	struct fwnode_handle *fw = ks_fwnode(node);

	if (!fwnode_property_present(fw, prop))
		return 0;
	return fwnode_property_read_string(fw, prop, val) ? -EINVAL : 1;
}

int ks_node_get_lines(struct ks_node *node, const char *con_id,
		      const char *label, unsigned int *lines, int n,
		      int level)
{
	struct fwnode_handle *fw = ks_fwnode(node);
	struct device_node *np = to_of_node(fw);
	char prop[32];
	int i, count;

	// With 4 lines taken, 4 more still fit (4 + 4 = 8) and get offsets 4 to 7; any further line is
	// refused before one is requested.
	if (!ks_node_dev || !np || ks_node_nlines + n > KS_NODE_LINES)
		return -EINVAL;
	snprintf(prop, sizeof(prop), "%s-gpios", con_id);
	// A missing property gets its own code, so a caller can tell it from a malformed one.
	if (!of_find_property(np, prop, NULL))
		return -ENOENT;
	count = of_count_phandle_with_args(np, prop, "#gpio-cells");
	if (count != n)
		return -EINVAL;
	for (i = 0; i < n; i++) {
		/* an output at the logical level asked for (GPIO_ACTIVE_LOW inverts it) */
		enum gpiod_flags flags = level ? GPIOD_OUT_HIGH : GPIOD_OUT_LOW;
		struct gpio_desc *desc = motor_devm_child_gpiod(ks_node_dev, fw, con_id, i,
								flags, label);

		// Lines taken earlier in this loop stay in the table and with the device; ks_node_unbind
		// clears the entries.
		if (IS_ERR(desc))
			return PTR_ERR(desc);
		ks_node_lines[ks_node_nlines] = desc;
		lines[i] = KS_GPIO_NODE_LINE + ks_node_nlines++;
	}
	return 0;
}
