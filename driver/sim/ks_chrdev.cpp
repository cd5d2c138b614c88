// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Simulated device numbers, character devices, classes and devices (the
// kernel binding's ks_chrdev.c): registrations kept by name and number so the
// tests can see them, each able to fail on request.
#include <algorithm>

#include "sim_world.h"

extern "C" {
#include "core/kservices.h"
#include "core/motor_module.h"
}

using namespace ksim;
using namespace ksim::detail;

extern "C" {

// The first pass only looks, so a clash leaves nothing half registered: with minor 2 taken, asking
// for minors 0 to 3 returns -KS_EBUSY and records none of them.
int ks_register_chrdev_region(ks_dev_t from, unsigned int count, const char *name)
{
	World &W = w();
	if (fault(Op::register_region))
		return -KS_EBUSY;
	for (unsigned i = 0; i < count; i++)
		if (W.regions.count(from + i))
			return -KS_EBUSY;
	for (unsigned i = 0; i < count; i++)
		W.regions[from + i] = name;
	return 0;
}

// A major counts as used as soon as one of its minors is registered, whatever baseminor asks for.
// *dev is written only once a free major is found.
int ks_alloc_chrdev_region(ks_dev_t *dev, unsigned int baseminor, unsigned int count,
			   const char *name)
{
	World &W = w();
	if (fault(Op::alloc_region))
		return -KS_EBUSY;
	// dynamic majors are handed out from 254 downwards
	for (unsigned major = 254; major >= 234; major--) {
		bool used = false;
		for (auto &[d, n] : W.regions)
			if (KS_MAJOR(d) == major)
				used = true;
		if (used)
			continue;
		*dev = KS_MKDEV(major, baseminor);
		for (unsigned i = 0; i < count; i++)
			W.regions[*dev + i] = name;
		return 0;
	}
	return -KS_EBUSY;
}

void ks_unregister_chrdev_region(ks_dev_t from, unsigned int count)
{
	for (unsigned i = 0; i < count; i++)
		check_released(w().regions.erase(from + i) != 0,
			       "unregister of a device number not registered");
}

// Cdev is the sole member, so a Cdev pointer from the world's sets can be cast back to its
// ks_cdev, as cdev_get does.
struct ks_cdev {
	Cdev c;
};

int ks_cdev_add(struct ks_cdev **out, void *priv, ks_dev_t devno, unsigned int count)
{
	World &W = w();
	Fault &f = W.faults[static_cast<size_t>(Op::cdev_add)];
	if (fault(Op::cdev_add))
		return f.err ? f.err : -KS_ENOMEM;
	auto *c = new ks_cdev{{priv, devno, count}};
	W.cdevs.insert(&c->c);
	*out = c;
	return 0;
}

// Leaving W.cdevs stops cdev_get from finding the device. If holders remain, the object is parked
// in deleted_cdevs and the last cdev_put frees it and releases priv.
void ks_cdev_del(struct ks_cdev *c)
{
	World &W = w();
	check_released(W.cdevs.erase(&c->c) != 0, "cdev_del of a cdev not added");
	if (c->c.opens) {
		W.deleted_cdevs.insert(&c->c);
		return;
	}
	// priv is copied out because the object holding it is gone by the time the release runs.
	void *priv = c->c.priv;
	delete c;
	motor_cdev_release(priv);
}

struct ks_class {
	Class cl;
};

struct ks_class *ks_class_create(const char *name)
{
	World &W = w();
	if (fault(Op::class_create))
		return nullptr;
	for (Class *c : W.classes)
		if (c->name == name)
			return nullptr;
	auto *c = new ks_class{{name}};
	W.classes.insert(&c->cl);
	return c;
}

void ks_class_destroy(struct ks_class *cls)
{
	World &W = w();
	check_class_empty(cls);
	check_released(W.classes.erase(&cls->cl) != 0, "class_destroy of a class not created");
	delete cls;
}

struct ks_device *ks_device_create(struct ks_class *cls, ks_dev_t devno, const char *name)
{
	World &W = w();
	if (fault(Op::device_create))
		return nullptr;
	// Names must be unique over the devices of every class, not only those of cls.
	for (auto &d : W.devices)
		if (d.name == name)
			return nullptr;
	W.devices.push_back({cls, devno, name});
	// the driver only tests the handle against null; devices are found by number
	return reinterpret_cast<struct ks_device *>(cls);
}

void ks_device_destroy(struct ks_class *cls, ks_dev_t devno)
{
	World &W = w();
	auto it = std::find_if(W.devices.begin(), W.devices.end(),
			       [&](const Device &d) { return d.cls == cls && d.devno == devno; });
	check_released(it != W.devices.end(), "device_destroy of a device not created");
	W.devices.erase(it);
}

} // extern "C"

namespace ksim
{

// Covers devno up to but excluding devno + count: a device at 100 with count 4 answers for 100 to
// 103. Each successful call needs one cdev_put.
ks_cdev *cdev_get(uint32_t devno)
{
	for (Cdev *c : w().cdevs)
		if (devno >= c->devno && devno < c->devno + c->count) {
			c->opens++;
			return reinterpret_cast<ks_cdev *>(c);
		}
	return nullptr;
}

void *cdev_priv(const ks_cdev *c)
{
	return c->c.priv;
}

void cdev_put(ks_cdev *c)
{
	World &W = w();
	check_released(c->c.opens > 0, "cdev_put of a cdev not held");
	// The erase runs only when the count reaches zero. With two holders on a deleted device, the
	// first put leaves 1 and returns, the second finds it in deleted_cdevs and releases it; a
	// device not deleted stays in W.cdevs.
	if (--c->c.opens || !W.deleted_cdevs.erase(&c->c))
		return;
	void *priv = c->c.priv;
	delete c;
	motor_cdev_release(priv);
}

} // namespace ksim
