// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * steptrace: a test-only GPIO chip for the VM tests of the stepper driver.
 *
 * The chip has STEPTRACE_NGPIO output lines at a fixed base, can be driven from hard
 * interrupt context (can_sleep is false, unless the can_sleep parameter says it is, as an
 * I2C expander's chip would) and records every write of a level, marking the
 * ones that changed it, with a ktime timestamp. Tests read what the motor coils received,
 * and when, from debugfs:
 *
 *   steptrace/trace  read: one "<ns> <gpio number> <level> <how> <changed>" row per write,
 *                    oldest first; how is 's' for a set, 'o' for a switch to output;
 *                    write: anything clears the record.
 *   steptrace/state  read: one "<gpio number> <level> <label or ->" row per line, then
 *                    "dropped <n>" (writes lost because the record was full).
 */
#include <linux/module.h>
#include <linux/gpio/driver.h>
#include <linux/debugfs.h>
#include <linux/spinlock.h>
#include <linux/vmalloc.h>
#include <linux/ktime.h>
#include <linux/fs.h>

#define STEPTRACE_NGPIO 32
#define STEPTRACE_EVENTS (1 << 17)
#define STEPTRACE_ROW 44 /* longest trace row: 20 + 1 + 10 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + NUL */

/* STEPTRACE_BASE: chip_base of vm/boards/test-axes.env (Kbuild) */
static int base = STEPTRACE_BASE;
module_param(base, int, 0444);
MODULE_PARM_DESC(base, "number of the first line (fixed, below 512)");
static bool can_sleep;
module_param(can_sleep, bool, 0444);
MODULE_PARM_DESC(can_sleep, "offer the lines as a controller that can sleep would");

struct steptrace_event {
	u64 ns;
	u16 line;
	u8 level;
	u8 how;
	u8 changed;
};

static struct steptrace_event *events;
static unsigned int nevents;
static unsigned long dropped;
static u8 levels[STEPTRACE_NGPIO];
static DEFINE_SPINLOCK(trace_lock);
static struct gpio_chip chip;
static struct dentry *dir;

static void steptrace_level(unsigned int line, int value, char how)
{
	struct steptrace_event *e;
	unsigned long flags;
	u8 level = !!value;

	spin_lock_irqsave(&trace_lock, flags);
	if (nevents < STEPTRACE_EVENTS) {
		e = &events[nevents++];
		e->ns = ktime_get_ns();
		e->line = line;
		e->level = level;
		e->how = how;
		e->changed = levels[line] != level;
	} else {
		dropped++;
	}
	levels[line] = level;
	spin_unlock_irqrestore(&trace_lock, flags);
}

static int steptrace_get_direction(struct gpio_chip *gc, unsigned int line)
{
	return 0; /* always an output */
}

static int steptrace_direction_output(struct gpio_chip *gc, unsigned int line,
				      int value)
{
	steptrace_level(line, value, 'o');
	return 0;
}

static int steptrace_get(struct gpio_chip *gc, unsigned int line)
{
	return READ_ONCE(levels[line]);
}

static void steptrace_set(struct gpio_chip *gc, unsigned int line, int value)
{
	steptrace_level(line, value, 's');
}

/* A read formats a snapshot taken at open, so a reader sees one consistent record. */
struct steptrace_text {
	size_t len;
	char buf[];
};

static int steptrace_text_release(struct inode *inode, struct file *file)
{
	vfree(file->private_data);
	return 0;
}

static ssize_t steptrace_text_read(struct file *file, char __user *ubuf,
				   size_t count, loff_t *ppos)
{
	struct steptrace_text *text = file->private_data;

	return simple_read_from_buffer(ubuf, count, ppos, text->buf, text->len);
}

static int steptrace_trace_open(struct inode *inode, struct file *file)
{
	struct steptrace_event *copy;
	struct steptrace_text *text;
	unsigned long flags;
	unsigned int n, i;
	size_t len = 0;

	copy = vmalloc(array_size(STEPTRACE_EVENTS, sizeof(*copy)));
	if (!copy)
		return -ENOMEM;
	spin_lock_irqsave(&trace_lock, flags);
	n = nevents;
	memcpy(copy, events, n * sizeof(*copy));
	spin_unlock_irqrestore(&trace_lock, flags);

	text = vmalloc(sizeof(*text) + (size_t)n * STEPTRACE_ROW + 1);
	if (!text) {
		vfree(copy);
		return -ENOMEM;
	}
	for (i = 0; i < n; i++)
		len += scnprintf(text->buf + len, STEPTRACE_ROW, "%llu %u %u %c %u\n",
				 copy[i].ns, chip.base + copy[i].line,
				 copy[i].level, copy[i].how, copy[i].changed);
	text->len = len;
	vfree(copy);
	file->private_data = text;
	return nonseekable_open(inode, file);
}

static ssize_t steptrace_trace_write(struct file *file, const char __user *ubuf,
				     size_t count, loff_t *ppos)
{
	unsigned long flags;

	spin_lock_irqsave(&trace_lock, flags);
	nevents = 0;
	dropped = 0;
	spin_unlock_irqrestore(&trace_lock, flags);
	return count;
}

static const struct file_operations steptrace_trace_fops = {
	.owner = THIS_MODULE,
	.open = steptrace_trace_open,
	.read = steptrace_text_read,
	.write = steptrace_trace_write,
	.release = steptrace_text_release,
	.llseek = no_llseek,
};

static int steptrace_state_open(struct inode *inode, struct file *file)
{
	struct steptrace_text *text;
	size_t size = (STEPTRACE_NGPIO + 1) * 64;
	unsigned int i;
	size_t len = 0;

	text = vmalloc(sizeof(*text) + size);
	if (!text)
		return -ENOMEM;
	for (i = 0; i < STEPTRACE_NGPIO; i++) {
		const char *label = gpiochip_is_requested(&chip, i);

		len += scnprintf(text->buf + len, size - len, "%u %u %.40s\n",
				 chip.base + i, READ_ONCE(levels[i]),
				 label ? label : "-");
	}
	len += scnprintf(text->buf + len, size - len, "dropped %lu\n",
			 READ_ONCE(dropped));
	text->len = len;
	file->private_data = text;
	return nonseekable_open(inode, file);
}

static const struct file_operations steptrace_state_fops = {
	.owner = THIS_MODULE,
	.open = steptrace_state_open,
	.read = steptrace_text_read,
	.release = steptrace_text_release,
	.llseek = no_llseek,
};

static int __init steptrace_init(void)
{
	int ret;

	if (base < 0 || base + STEPTRACE_NGPIO > 512)
		return -EINVAL;
	events = vmalloc(array_size(STEPTRACE_EVENTS, sizeof(*events)));
	if (!events)
		return -ENOMEM;

	chip.label = "steptrace";
	chip.owner = THIS_MODULE;
	chip.base = base;
	chip.ngpio = STEPTRACE_NGPIO;
	chip.can_sleep = can_sleep;
	chip.get_direction = steptrace_get_direction;
	chip.direction_output = steptrace_direction_output;
	chip.get = steptrace_get;
	chip.set = steptrace_set;
	ret = gpiochip_add_data(&chip, NULL);
	if (ret) {
		vfree(events);
		return ret;
	}

	dir = debugfs_create_dir("steptrace", NULL);
	debugfs_create_file("trace", 0600, dir, NULL, &steptrace_trace_fops);
	debugfs_create_file("state", 0400, dir, NULL, &steptrace_state_fops);
	return 0;
}

static void __exit steptrace_exit(void)
{
	debugfs_remove_recursive(dir);
	gpiochip_remove(&chip);
	vfree(events);
}

module_init(steptrace_init);
module_exit(steptrace_exit);
MODULE_DESCRIPTION("Test GPIO chip that records every level change");
MODULE_LICENSE("GPL v2");
