// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/* Module init and exit: configuration, hardware layers, one device per axis. */
#include "motor_dev.h"
#include "motor_module.h"

// Builds the axis devices at load and takes them down at exit. Init copies the parameters of each
// supported axis into its configuration, sets up the hardware, then looks up the model, derives
// the geometry, allocates the device and registers it; the geometry needs the model, and the
// device needs the configuration. An unknown model or bad angles fail the whole load and undo the
// axes already registered, while a later failure drops just that axis and init still returns 0.
// motor_devs records which axes are up.
#define MOTOR_PARAMS_DEFAULT { .support = 1, .forward_direction = 1 }

const struct motor_params motor_param_defaults = MOTOR_PARAMS_DEFAULT;

struct motor_params motor_params[MOTOR_AXES] = {
	MOTOR_PARAMS_DEFAULT,
	MOTOR_PARAMS_DEFAULT,
};

int motor_support[MOTOR_AXES];
struct motor_config motor_configs[MOTOR_AXES];
struct motor_dev *motor_devs[MOTOR_AXES];
unsigned int motor_major = 151;

const char *const motor_axis_names[MOTOR_AXES] = { "x-motor", "y-motor" };

static int motor_started;

int motor_module_active(void)
{
	return motor_started;
}

static void motor_fill_config(int axis, const struct motor_params *p)
{
	struct motor_config *cfg = &motor_configs[axis];
	int i;

	__builtin_memset(cfg, 0, sizeof(*cfg));
	for (i = 0; motor_axis_names[axis][i]; i++)
		cfg->name[i] = motor_axis_names[axis][i];
	cfg->axis = axis;
	cfg->interface = p->interface;
	cfg->max_speed = p->max_speed;
	cfg->phase_step = (ks_s8)p->direction;
	cfg->forward_direction = (ks_s8)p->forward_direction;
	cfg->model_name = p->model;
	cfg->drive_beats = MOTOR_DRIVE_BEATS;
	cfg->start_angle = p->start_angle;
	cfg->end_angle = p->end_angle;
	cfg->phy_start_angle = p->phy_start_angle;
	cfg->phy_end_angle = p->phy_end_angle;
	cfg->master_teeth = p->construct_master_teeth;
	cfg->slave_teeth = p->construct_slave_teeth;
	cfg->acc_dec_disable = p->acc_dec_disable;
}

static void motor_rotate_work(void *arg)
{
	struct motor_dev *dev = arg;

	dev->rotate(dev);
}

static void motor_calib_work(void *arg)
{
	struct motor_dev *dev = arg;

	dev->calibrate(dev);
}

/* Frees a device record and the kernel objects it owns. */
static void motor_dev_free(struct motor_dev *dev)
{
	if (dev->calib_work)
		ks_work_destroy(dev->calib_work);
	if (dev->rotate_work)
		ks_work_destroy(dev->rotate_work);
	if (dev->rotate_lock)
		ks_mutex_destroy(dev->rotate_lock);
	motor_events_free(&dev->events);
	ks_kfree(dev);
}

/* Drops a reference; the last one frees the record. */
static void motor_dev_put(struct motor_dev *dev)
{
	unsigned long flags = ks_spin_lock_irqsave(dev->events.lock);
	int last = --dev->refs == 0;

	ks_spin_unlock_irqrestore(dev->events.lock, flags);
	if (last)
		motor_dev_free(dev);
}

void motor_cdev_release(void *priv)
{
	motor_dev_put(priv);
}

int motor_dev_enter(struct motor_dev *dev)
{
	unsigned long flags = ks_spin_lock_irqsave(dev->events.lock);
	int r = 0;

	if (dev->gone)
		r = -KS_ENODEV;
	else
		dev->users++;
	ks_spin_unlock_irqrestore(dev->events.lock, flags);
	return r;
}

void motor_dev_leave(struct motor_dev *dev)
{
	unsigned long flags = ks_spin_lock_irqsave(dev->events.lock);
	int last = --dev->users == 0 && dev->gone;

	ks_spin_unlock_irqrestore(dev->events.lock, flags);
	if (last)
		ks_wake_up(dev->events.wq);
}

int motor_dev_gone(const struct motor_dev *dev)
{
	return KS_READ_ONCE(dev->gone);
}

static int motor_dev_unused(void *arg)
{
	const struct motor_dev *dev = arg;

	return KS_READ_ONCE(dev->users) == 0;
}

/*
 * Takes the axis away from its open files: their calls from now on fail, the movement under
 * way ends at its next step, the callers asleep in the axis are woken, and those under way have
 * left when this returns, so that the axis's state can go. The files keep the record itself.
 */
static void motor_dev_unplug(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	unsigned long flags;

	flags = ks_spin_lock_irqsave(dev->events.lock);
	KS_WRITE_ONCE(dev->gone, 1);
	ks_spin_unlock_irqrestore(dev->events.lock, flags);
	/* a caller waiting for the runner's lock has it once the movement ends */
	if (hw)
		KS_WRITE_ONCE(hw->shutdown, 1);
	ks_smp_mb();
	ks_wake_up(dev->events.wq);
	ks_wait_event_uninterruptible(dev->events.wq, motor_dev_unused, dev);
}

static struct motor_dev *motor_dev_alloc(struct motor_config *cfg)
{
	struct motor_dev *dev = ks_kzalloc(sizeof(*dev));

	if (!dev)
		return NULL;
	dev->refs = 1;
	dev->config = cfg;
	dev->steps = 0;
	dev->rotate_steps = 0;
	dev->speed = (ks_s16)cfg->max_speed;
	dev->is_rotating = 0;
	dev->is_calibrating = 0;
	dev->rotate_index = 0;
	dev->direction = 1;
	dev->rotate_lock = ks_mutex_create("&cur_motor_dev->rotate_lock");
	dev->rotate_work = ks_work_create("&cur_motor_dev->rotate_work",
					  motor_rotate_work, dev);
	/* the calibration waits for rotate_work from its function: a class of its own */
	dev->calib_work = ks_work_create("&cur_motor_dev->calib_work",
					 motor_calib_work, dev);
	if (!dev->rotate_lock || !dev->rotate_work || !dev->calib_work ||
	    motor_events_init(&dev->events)) {
		motor_dev_free(dev);
		return NULL;
	}
	return dev;
}

/* Installs the slots of the axis's interface; 0 if there is none. */
static int motor_install(struct motor_dev *dev)
{
	ks_s32 iface = dev->config->interface;

	// The number comes from a module parameter, so its range is tested before it indexes the
	// table.
	if (iface < 0 || iface >= MOTOR_INTERFACE_COUNT ||
	    !motor_interfaces[iface])
		return 0;
	motor_interfaces[iface](dev);
	return 1;
}

static int motor_get_devno(int axis, ks_dev_t *devno)
{
	int r;

	// With motor_major 0 the kernel picks a major for the first axis; it is stored, so the next
	// axis registers under the same major with its own index as minor.
	if (motor_major) {
		*devno = KS_MKDEV(motor_major, axis);
		r = ks_register_chrdev_region(*devno, 1, "motor");
	} else {
		r = ks_alloc_chrdev_region(devno, (unsigned int)axis, 1,
					   "motor");
		if (r >= 0)
			motor_major = KS_MAJOR(*devno);
	}
	return r;
}

/* Registers the device of an allocated axis; on failure drops it. */
static void motor_register_axis(int axis, struct motor_dev *dev)
{
	struct motor_config *cfg = dev->config;
	ks_dev_t devno;
	int r;

	if (motor_get_devno(axis, &devno) < 0) {
		ks_printk(KS_KERN_ERR "can't get major %d for gpio motor\n",
			  motor_major);
		goto drop;
	}
	dev->devno = devno;

	if (!motor_install(dev) || dev->init(dev) < 0) {
		ks_printk(KS_KERN_ERR "failed to init motor hw\n");
		goto release_number;
	}

	/* the device's reference, dropped by motor_cdev_release() */
	dev->refs++;
	r = ks_cdev_add(&dev->cdev, dev, devno, 1);
	if (r < 0) {
		dev->refs--;
		ks_printk(KS_KERN_ERR "Error %d adding %s dev\n", r, cfg->name);
		goto exit_hw;
	}

	dev->class = ks_class_create(cfg->name);
	if (!dev->class) {
		ks_printk(KS_KERN_ERR "failed in creating class.\n");
		goto del_cdev;
	}

	dev->device = ks_device_create(dev->class, devno, cfg->name);
	if (!dev->device) {
		ks_printk(KS_KERN_ERR "failed in creating device.\n");
		goto destroy_class;
	}

	ks_printk(KS_KERN_INFO "Registered character driver %s\n", cfg->name);
	return;

destroy_class:
	ks_class_destroy(dev->class);
del_cdev:
	/* the number was live: a file may be open on it */
	ks_cdev_del(dev->cdev);
	motor_dev_unplug(dev);
exit_hw:
	/* frees the hardware layer's timer and locks; nothing observable */
	if (dev->exit)
		dev->exit(dev);
release_number:
	ks_unregister_chrdev_region(devno, 1);
drop:
	motor_devs[axis] = NULL;
	motor_dev_put(dev);
}

void motor_module_exit(void)
{
	int axis;

	for (axis = 0; axis < MOTOR_AXES; axis++) {
		struct motor_dev *dev = motor_devs[axis];

		if (!motor_support[axis] || !dev)
			continue;
		ks_device_destroy(dev->class, dev->devno);
		ks_class_destroy(dev->class);
		/* no open from now on; the files open keep the record */
		ks_cdev_del(dev->cdev);
		motor_dev_unplug(dev);
		if (dev->exit)
			dev->exit(dev);
		ks_unregister_chrdev_region(dev->devno, 1);
		motor_devs[axis] = NULL;
		motor_dev_put(dev);
	}
	motor_started = 0;
}

/*
 * Checks everything an axis's registration depends on (model, geometry, lines) before any axis
 * is registered: a load that fails has never made a node, so no file can be open on a module
 * the loader is about to free.
 */
static int motor_check_axis(int axis)
{
	struct motor_config *cfg = &motor_configs[axis];

	cfg->model = motor_model_lookup(cfg->model_name);
	if (!cfg->model) {
		ks_printk(KS_KERN_ERR "motor model %s match failed\n",
			  cfg->model_name);
		return -KS_EINVAL;
	}
	if (motor_geometry_setup(cfg) < 0)
		return -KS_EINVAL;
	if (cfg->interface == 0 && motor_gpio_check_lines(&motor_hws[axis]) < 0)
		return -KS_EINVAL;
	return 0;
}

int motor_module_init(void)
{
	return motor_module_start(motor_params);
}

int motor_module_start(const struct motor_params *params)
{
	struct motor_dev *dev;
	int axis;

	for (axis = 0; axis < MOTOR_AXES; axis++) {
		motor_support[axis] = params[axis].support;
		motor_devs[axis] = NULL;
		__builtin_memset(&motor_configs[axis], 0,
				 sizeof(motor_configs[axis]));
	}
	for (axis = 0; axis < MOTOR_AXES; axis++)
		if (motor_support[axis])
			motor_fill_config(axis, &params[axis]);
	motor_hw_setup(motor_support, params);

	for (axis = 0; axis < MOTOR_AXES; axis++) {
		if (motor_support[axis] && motor_check_axis(axis) < 0) {
			ks_printk(KS_KERN_ERR "motor %d init failed\n", axis);
			return -KS_EINVAL;
		}
	}

	/* from here on nothing fails the load: an axis that fails is dropped */
	motor_started = 1;
	for (axis = 0; axis < MOTOR_AXES; axis++) {
		if (!motor_support[axis])
			continue;
		dev = motor_dev_alloc(&motor_configs[axis]);
		if (!dev)
			continue;
		motor_devs[axis] = dev;
		motor_register_axis(axis, dev);
	}
	return 0;
}
