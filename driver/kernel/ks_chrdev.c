// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Kernel services for the motor logic: device numbers, the character device with its file
 * operations, and the class and device that make the node.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/fs.h>
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/kdev_t.h>
#include <linux/err.h>
#include <linux/kernfs.h>
#include <linux/kobject.h>
#include <linux/rbtree.h>
#include <linux/poll.h>
#include <linux/errno.h>

#include "kservices.h"
#include "motor_module.h"
#include "compat.h"
#include "ks_poll.h"

int ks_register_chrdev_region(ks_dev_t from, unsigned int count,
			      const char *name)
{
	// The motor logic splits a device number with KS_MINORBITS; were it unlike the kernel's split,
	// a number passed through here would name another device.
	BUILD_BUG_ON(KS_MINORBITS != MINORBITS);
	return register_chrdev_region(from, count, name);
}

int ks_alloc_chrdev_region(ks_dev_t *dev, unsigned int baseminor,
			   unsigned int count, const char *name)
{
	dev_t devno;
	int ret;

	// The number goes through a local, so *dev is left untouched when the allocation fails.
	ret = alloc_chrdev_region(&devno, baseminor, count, name);
	if (!ret)
		*dev = devno;
	return ret;
}

void ks_unregister_chrdev_region(ks_dev_t from, unsigned int count)
{
	unregister_chrdev_region(from, count);
}

/*
 * An open file holds the cdev (chrdev_open's cdev_get) until after its release, also past
 * cdev_del: the record must outlive the cdev's last reference, and so must the axis behind
 * priv. The cdev's parent kobject (cdev_set_parent) is the record's own, which the cdev holds
 * from cdev_add until its release: its release frees the record and hands priv back.
 */
struct ks_cdev {
	struct kobject holder;
	struct cdev cdev;
	void *priv;
};

static void ks_cdev_holder_release(struct kobject *kobj)
{
	struct ks_cdev *c = container_of(kobj, struct ks_cdev, holder);

	motor_cdev_release(c->priv);
	kfree(c);
}

static struct kobj_type ks_cdev_holder_ktype = {
	.release = ks_cdev_holder_release,
};

static int ks_cdev_open(struct inode *inode, struct file *file)
{
	struct ks_cdev *c = container_of(inode->i_cdev, struct ks_cdev, cdev);
	struct motor_file *mf;
	int ret;

	ret = motor_open(c->priv, !!(file->f_mode & FMODE_WRITE), &mf);
	if (ret)
		return ret;
	file->private_data = mf;
	/* read takes whole events and ignores the position: a stream */
	return stream_open(inode, file);
}

static int ks_cdev_release(struct inode *inode, struct file *file)
{
	return motor_release(file->private_data);
}

static long ks_cdev_ioctl(struct file *file, unsigned int cmd,
			  unsigned long arg)
{
	return motor_ioctl(motor_file_dev(file->private_data), cmd, arg);
}

static ssize_t ks_cdev_read(struct file *file, char __user *buf, size_t n,
			    loff_t *pos)
{
	BUILD_BUG_ON(KS_ERESTARTSYS != ERESTARTSYS || KS_EINTR != EINTR ||
		     KS_EAGAIN != EAGAIN);
	return motor_read(file->private_data, buf, n,
			  !!(file->f_flags & O_NONBLOCK));
}

static __poll_t ks_cdev_poll(struct file *file, poll_table *table)
{
	struct ks_poll p = { .file = file, .table = table };

	BUILD_BUG_ON(KS_POLLIN != POLLIN || KS_POLLRDNORM != POLLRDNORM ||
		     KS_POLLERR != POLLERR || KS_POLLHUP != POLLHUP);
	return (__force __poll_t)motor_poll(file->private_data, &p);
}

static const struct file_operations ks_cdev_fops = {
	.owner = THIS_MODULE,
	.open = ks_cdev_open,
	.release = ks_cdev_release,
	.read = ks_cdev_read,
	.poll = ks_cdev_poll,
	.llseek = no_llseek,
	.unlocked_ioctl = ks_cdev_ioctl,
};

int ks_cdev_add(struct ks_cdev **out, void *priv, ks_dev_t devno,
		unsigned int count)
{
	struct ks_cdev *c = kzalloc(sizeof(*c), GFP_KERNEL);
	int ret;

	if (!c)
		return -ENOMEM;
	c->priv = priv;
	kobject_init(&c->holder, &ks_cdev_holder_ktype);
	cdev_init(&c->cdev, &ks_cdev_fops);
	c->cdev.owner = THIS_MODULE;
	cdev_set_parent(&c->cdev, &c->holder);
	ret = cdev_add(&c->cdev, devno, count);
	if (ret) {
		/* neither kobject was taken by anyone: no release, priv stays the caller's */
		kfree(c);
		return ret;
	}
	*out = c;
	return 0;
}

void ks_cdev_del(struct ks_cdev *c)
{
	if (!c)
		return;
	cdev_del(&c->cdev);
	/* the record goes with the cdev's last reference: now, or at its last file's close */
	kobject_put(&c->holder);
}

struct ks_class *ks_class_create(const char *name)
{
	struct class *cls = motor_class_create(name);

	// The logic tests for null alone, so an error pointer must not get through; the error code is
	// lost here.
	return IS_ERR(cls) ? NULL : (struct ks_class *)cls;
}

void ks_class_destroy(struct ks_class *cls)
{
	class_destroy((struct class *)cls);
}

#if MOTOR_DEVICE_ADD_LEAKS_GLUE_DIR
/*
 * A class's device without a parent lives in a directory named after the class under
 * /sys/devices/virtual, which device_add() gets (and references) from get_device_parent().
 * When kobject_add() of the device then fails (the allocation of its sysfs directory),
 * 4.19's error path takes the directory to clean up from dev->kobj.parent, which the failed
 * kobject_add() has just cleared: the reference is never dropped and the directory outlives
 * the class, so every later class of that name fails to register its device ("sysfs: cannot
 * create duplicate filename"). Later kernels clean up the directory they got.
 *
 * After a failed device_create() the binding drops that reference itself, before the class
 * goes: only for this class's directory (the driver core's struct class_dir names its class),
 * when it holds nothing and nobody else references it.
 */
struct motor_class_dir { /* drivers/base/core.c's struct class_dir */
	struct kobject kobj;
	struct class *class;
};

static struct kernfs_node *ks_sysfs_child(struct kernfs_node *parent,
					  const char *name)
{
	struct kernfs_node *kn = kernfs_find_and_get(parent, name);

	kernfs_put(parent);
	return kn;
}

static void ks_drop_leaked_class_dir(struct class *cls)
{
	/* the sysfs root, from the class's /sys/dev/char */
	struct kernfs_node *kn = cls->dev_kobj->sd->parent->parent;
	struct kobject *kobj;

	kernfs_get(kn);
	kn = ks_sysfs_child(kn, "devices");
	kn = kn ? ks_sysfs_child(kn, "virtual") : NULL;
	kn = kn ? ks_sysfs_child(kn, cls->name) : NULL;
	if (!kn)
		return;
	kobj = kernfs_type(kn) == KERNFS_DIR ? kn->priv : NULL;
	if (kobj && kobj->sd == kn &&
	    container_of(kobj, struct motor_class_dir, kobj)->class == cls &&
	    RB_EMPTY_ROOT(&kn->dir.children) && kref_read(&kobj->kref) == 1) {
		pr_info("%s: dropping the class directory device_add() left\n",
			cls->name);
		kobject_put(kobj);
	}
	kernfs_put(kn);
}
#endif

struct ks_device *ks_device_create(struct ks_class *cls, ks_dev_t devno,
				   const char *name)
{
	struct device *dev;

	dev = device_create((struct class *)cls, NULL, devno, NULL, "%s", name);
	if (!IS_ERR(dev))
		return (struct ks_device *)dev;
#if MOTOR_DEVICE_ADD_LEAKS_GLUE_DIR
	ks_drop_leaked_class_dir((struct class *)cls);
#endif
	return NULL;
}

void ks_device_destroy(struct ks_class *cls, ks_dev_t devno)
{
	device_destroy((struct class *)cls, devno);
}
