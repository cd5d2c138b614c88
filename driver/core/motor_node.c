// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The axes from a "cambase,panstep" device-tree node: a child per supported axis ("pan",
 * "tilt"), its four coil lines in "motor-gpios" and one "cambase,<parameter>" property per
 * module parameter, each defaulting as the parameter does.
 */
#include "motor_dev.h"
#include "motor_module.h"

static const char *const motor_node_children[MOTOR_AXES] = { "pan", "tilt" };

/* The property of a parameter: "cambase," and the suffix in lower case, '-' for '_'. */
static void motor_node_prop_name(char *buf, ks_size_t size, const char *suffix)
{
	static const char prefix[] = "cambase,";
	ks_size_t i, n = 0;

	for (i = 0; prefix[i] && n + 1 < size; i++)
		buf[n++] = prefix[i];
	for (i = 0; suffix[i] && n + 1 < size; i++) {
		char c = suffix[i];

		buf[n++] = c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
	}
	buf[n] = 0;
}

/* The parameters as a table: name, place in the record, type. */
enum motor_param_type { MOTOR_PARAM_int, MOTOR_PARAM_short, MOTOR_PARAM_ushort, MOTOR_PARAM_charp };

struct motor_param_field {
	const char *suffix;
	ks_size_t offset;
	enum motor_param_type type;
};

#define MOTOR_PARAM_FIELD(suffix, field, type, desc) \
	{ #suffix, __builtin_offsetof(struct motor_params, field), MOTOR_PARAM_##type },

static const struct motor_param_field motor_param_fields[] = {
	MOTOR_PARAM_LIST(MOTOR_PARAM_FIELD)
};

/* A type's size and, for the numbers, the range of a cell's value (a negative lo: signed). */
static const struct {
	ks_size_t size;
	ks_s64 lo, hi;
} motor_param_types[] = {
	[MOTOR_PARAM_int] = { sizeof(int), -2147483647 - 1, 2147483647 },
	[MOTOR_PARAM_short] = { sizeof(short), -32768, 32767 },
	[MOTOR_PARAM_ushort] = { sizeof(unsigned short), 0, 65535 },
	[MOTOR_PARAM_charp] = { sizeof(char *), 0, 0 },
};

/* Parameters that have no property: the child's presence, and the lines. */
static int motor_param_has_prop(const char *suffix)
{
	static const char *const none[] = { "SUPPORT", "GPIO_A", "GPIO_B", "GPIO_C", "GPIO_D" };
	ks_size_t i;

	for (i = 0; i < KS_ARRAY_SIZE(none); i++)
		if (motor_streq(none[i], suffix))
			return 0;
	return 1;
}

static void *motor_param_at(struct motor_params *p, const struct motor_param_field *f)
{
	return (char *)p + f->offset;
}

/* A single cell into the field's type: 0, or -KS_EINVAL when absent of one cell or out of range. */
static int motor_node_read_cell(struct ks_node *node, const char *prop,
				const struct motor_param_field *f, void *dst)
{
	ks_s64 lo = motor_param_types[f->type].lo, hi = motor_param_types[f->type].hi, v;
	ks_u32 cell;
	int r = ks_node_read_u32(node, prop, &cell);

	if (r < 0)
		ks_printk(KS_KERN_ERR "panstep: %s must be one 32-bit cell\n", prop);
	if (r <= 0)
		return r;
	v = lo < 0 ? (ks_s64)(ks_s32)cell : (ks_s64)cell;
	if (v < lo || v > hi) {
		ks_printk(KS_KERN_ERR "panstep: %s = %lld is out of range\n", prop,
			  (long long)v);
		return -KS_EINVAL;
	}
	/* in range: the low bits are the value (a signed type aliases its unsigned one) */
	if (motor_param_types[f->type].size == sizeof(ks_u16))
		*(ks_u16 *)dst = (ks_u16)v;
	else
		*(ks_u32 *)dst = (ks_u32)v;
	return 0;
}

static int motor_node_read_field(struct ks_node *node, const struct motor_param_field *f,
				 struct motor_params *p)
{
	void *dst = motor_param_at(p, f);
	const char *str;
	char prop[48];
	int r;

	motor_node_prop_name(prop, sizeof(prop), f->suffix);
	if (f->type != MOTOR_PARAM_charp)
		return motor_node_read_cell(node, prop, f, dst);
	r = ks_node_read_string(node, prop, &str);
	if (r < 0) {
		ks_printk(KS_KERN_ERR "panstep: %s must be a string\n", prop);
		return r;
	}
	if (r)
		*(char **)dst = (char *)str;
	return 0;
}

static int motor_node_read_axis(struct ks_node *child, int axis, struct motor_params *p)
{
	unsigned int lines[MOTOR_LINES];
	ks_size_t i;
	int r;

	for (i = 0; i < KS_ARRAY_SIZE(motor_param_fields); i++) {
		if (!motor_param_has_prop(motor_param_fields[i].suffix))
			continue;
		r = motor_node_read_field(child, &motor_param_fields[i], p);
		if (r < 0)
			return r;
	}
	/* taken at the idle level the engine writes at rest */
	r = ks_node_get_lines(child, "motor", "panstep", lines, MOTOR_LINES,
			      p->gpio_opp ? 1 : 0);
	if (r == -KS_EPROBE_DEFER)
		return r;
	if (r < 0) {
		ks_printk(KS_KERN_ERR
			  "panstep: %s: motor-gpios must be four lines, coils A B C D (error %d)\n",
			  motor_node_children[axis], r);
		return r;
	}
	p->gpio_a = (int)lines[0];
	p->gpio_b = (int)lines[1];
	p->gpio_c = (int)lines[2];
	p->gpio_d = (int)lines[3];
	return 0;
}

static int motor_param_differs(const struct motor_param_field *f, struct motor_params *a,
			       struct motor_params *b)
{
	return __builtin_memcmp(motor_param_at(a, f), motor_param_at(b, f),
				motor_param_types[f->type].size) != 0;
}

/* Whether a per-axis module parameter was given (differs from its default). */
static int motor_params_given(void)
{
	struct motor_params defaults = motor_param_defaults;
	ks_size_t i;
	int axis;

	for (axis = 0; axis < MOTOR_AXES; axis++)
		for (i = 0; i < KS_ARRAY_SIZE(motor_param_fields); i++)
			if (motor_param_differs(&motor_param_fields[i], &motor_params[axis],
						&defaults))
				return 1;
	return 0;
}

int motor_module_init_node(struct ks_node *node)
{
	struct motor_params params[MOTOR_AXES];
	int axis, r;

	if (motor_module_active()) {
		ks_printk(KS_KERN_ERR
			  "panstep: the axes are taken already; a second cambase,panstep node is not supported\n");
		return -KS_EBUSY;
	}
	if (motor_params_given())
		ks_printk(KS_KERN_INFO
			  "panstep: axes from the device tree; the per-axis module parameters are not used\n");
	for (axis = 0; axis < MOTOR_AXES; axis++) {
		struct ks_node *child = ks_node_child(node, motor_node_children[axis]);
		struct motor_params *p = &params[axis];

		*p = motor_param_defaults;
		p->support = !!child;
		if (!child)
			continue;
		r = motor_node_read_axis(child, axis, p);
		ks_node_put(child);
		if (r == -KS_EPROBE_DEFER)
			return r;
		if (r < 0) {
			ks_printk(KS_KERN_ERR "motor %d init failed\n", axis);
			return r;
		}
	}
	return motor_module_start(params);
}
