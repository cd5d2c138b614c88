// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/* The control device: the five ioctl commands and the dump. */
#include "motor_dev.h"
#include "motor_module.h"

// Answers the ioctl commands of one axis. motor_ioctl() holds the axis against removal while
// motor_ioctl_axis() checks the command and carries it out. Status and limits are handled under
// rotate_lock, so they wait while another caller starts or stops a movement; actions go to the
// motion functions, which take that lock themselves. An interrupted wait for the lock returns its
// error before anything is copied out or changed.
int motor_gpio_get_status(struct motor_dev *dev, struct motor_status *st)
{
	int r = ks_mutex_lock_interruptible(dev->rotate_lock);

	if (r)
		return r;
	st->steps = KS_READ_ONCE(dev->steps);
	st->speed = KS_READ_ONCE(dev->speed);
	st->is_rotating = KS_READ_ONCE(dev->is_rotating);
	st->is_calibrating = KS_READ_ONCE(dev->is_calibrating);
	st->direction = KS_READ_ONCE(dev->direction);
	ks_mutex_unlock(dev->rotate_lock);
	return 0;
}

static void motor_fill_info(const struct motor_config *cfg,
			    struct motor_info *info)
{
	info->angle_range = (ks_s16)(cfg->end_angle - cfg->start_angle);
	info->max_speed = cfg->max_speed;
	info->max_steps = cfg->max_steps;
	info->phy_min_steps = cfg->phy_min_steps;
	info->phy_max_steps = cfg->phy_max_steps;
	info->step0_angle = cfg->step0_angle;
	info->forward_direction = cfg->forward_direction;
}

static int motor_set_limit(struct motor_dev *dev, const void __user *arg)
{
	struct motor_config *cfg = dev->config;
	struct motor_limit lim;
	int r;

	if (ks_copy_from_user(&lim, arg, sizeof(lim)))
		return -KS_EFAULT;
	if (lim.limit_min > lim.limit_max)
		return -KS_EINVAL;

	r = ks_mutex_lock_interruptible(dev->rotate_lock);
	if (r)
		return r;
	// Equal bounds lift the limit: 5 and 5 restore 0 to max_steps. Other bounds are stored as
	// given; motor_allowed_range() raises the low one to 0 and caps the high one at max_steps when
	// it is asked for the range.
	if (lim.limit_min == lim.limit_max) {
		cfg->limit_min = 0;
		cfg->limit_max = cfg->max_steps;
	} else {
		cfg->limit_min = lim.limit_min;
		cfg->limit_max = lim.limit_max;
	}
	ks_mutex_unlock(dev->rotate_lock);
	return 0;
}

/* The low byte of value, as a signed direction. */
static ks_s8 motor_dir_byte(ks_s16 value)
{
	// The high byte is dropped: 0x00FF and 0xFFFF both give -1, while 0x0100 gives 0.
	return (ks_s8)(ks_u8)((ks_u16)value & 0xFF);
}

static int motor_action(struct motor_dev *dev, const void __user *arg)
{
	struct motor_action act;

	if (ks_copy_from_user(&act, arg, sizeof(act)))
		return -KS_EFAULT;
	// An early refusal without the lock, for a stop as well. motor_start_move() and
	// start_calibration() test again under rotate_lock, because a calibration can begin in
	// between.
	if (KS_READ_ONCE(dev->is_calibrating) != 0)
		return -KS_EBUSY;
	// The cast makes a negative type a huge number, so one comparison rejects both ends. The
	// default case below takes whatever is left as a calibration.
	if ((ks_u32)act.type > MOTOR_ACTION_CALIBRATE_STAY) {
		ks_printk_ratelimited(KS_MSG_ACTION, KS_KERN_ERR
				      "motor_action unknown type:%d!\n",
				      act.type);
		return -KS_EINVAL;
	}

	switch (act.type) {
	case MOTOR_ACTION_ROTATE:
		return motor_run_to_end(dev, motor_dir_byte(act.value),
					act.speed, act.flags & 3);
	case MOTOR_ACTION_ABS_MOVE:
		return motor_move_to(dev, act.value, act.speed,
				     act.flags & 3);
	case MOTOR_ACTION_REL_MOVE:
		return motor_move_by(dev, act.value, act.speed,
				     act.flags & 7);
	case MOTOR_ACTION_STOP:
		return motor_stop(dev);
	default:
		return motor_calibrate(dev, motor_dir_byte(act.value),
				       act.type == MOTOR_ACTION_CALIBRATE_STAY,
				       act.flags & MOTOR_FLAG_WAIT);
	}
}

static long motor_ioctl_axis(struct motor_dev *dev, unsigned int cmd,
			     unsigned long arg)
{
	void __user *uarg = (void __user *)arg;
	struct motor_info info;
	struct motor_status st;
	int r;

	// An axis whose support parameter is 0 answers every command with 0 and leaves the user buffer
	// untouched.
	if (!motor_support[dev->config->axis])
		return 0;
	if (MOTOR_IOC_TYPE(cmd) != MOTOR_IOC_MAGIC) {
		ks_printk_ratelimited(KS_MSG_IOCTL,
				      KS_KERN_ERR "gpio motors cmd type error!\n");
		return -KS_ENOTTY;
	}
	if (MOTOR_IOC_NR(cmd) > MOTOR_IOC_MAXNR) {
		ks_printk_ratelimited(KS_MSG_IOCTL,
				      KS_KERN_ERR "gpio motors cmd NR error!\n");
		return -KS_ENOTTY;
	}

	// The whole cmd is compared, so a valid type and number with other bits different still ends
	// in the default case.
	switch (cmd) {
	case MOTOR_IOC_GET_INFO:
		// Clearing the record first keeps stack bytes in any padding from reaching user space.
		__builtin_memset(&info, 0, sizeof(info));
		motor_fill_info(dev->config, &info);
		if (ks_copy_to_user(uarg, &info, sizeof(info)))
			return -KS_EFAULT;
		return 0;
	case MOTOR_IOC_GET_STATUS:
		if (!dev->get_status)
			return 0;
		__builtin_memset(&st, 0, sizeof(st));
		r = dev->get_status(dev, &st);
		if (r)
			return r;
		if (ks_copy_to_user(uarg, &st, sizeof(st)))
			return -KS_EFAULT;
		return 0;
	case MOTOR_IOC_SET_LIMIT:
		return motor_set_limit(dev, uarg);
	case MOTOR_IOC_ACTION:
		return motor_action(dev, uarg);
	case MOTOR_IOC_DUMP:
		motor_dump(dev);
		return 0;
	default:
		ks_printk_ratelimited(KS_MSG_IOCTL,
				      KS_KERN_ERR "unsupported gpio motors cmd\n");
		return -KS_ENOIOCTLCMD;
	}
}

long motor_ioctl(struct motor_dev *dev, unsigned int cmd, unsigned long arg)
{
	// motor_dev_unplug() sleeps until the count of users is 0, so every path after a successful
	// enter has to reach motor_dev_leave(). Once the axis is gone, this returns -KS_ENODEV and
	// nothing is counted.
	long r = motor_dev_enter(dev);

	if (r)
		return r;
	r = motor_ioctl_axis(dev, cmd, arg);
	motor_dev_leave(dev);
	return r;
}

void motor_dump(struct motor_dev *dev)
{
	const struct motor_config *cfg = dev->config;
	const struct motor_model *m = cfg->model;

	// The sleep precedes the rate limit, so a call that prints nothing is slowed too. No lock is
	// taken: a dump still works while a stop sleeps holding rotate_lock.
	ks_msleep(1);
	/* a caller can ask for it in a loop: the whole dump or nothing */
	if (!ks_msg_ratelimit(KS_MSG_DUMP))
		return;
	ks_printk("name:%s, steps:%d speed:%d step_freq:%d curr_freq:%d is_rotating:%d is_calibrating:%d rotate_steps:%d rotate_index:%d direction:%d\n",
		  cfg->name, dev->steps, dev->speed, dev->step_freq,
		  dev->curr_freq, dev->is_rotating, dev->is_calibrating,
		  dev->rotate_steps, dev->rotate_index, dev->direction);
	ks_printk("start_angle:%d end_angle:%d max_steps:%d limit_min:%d limit_max:%d forward_direction:%d step0_angle:%d max_speed:%d\n",
		  cfg->start_angle, cfg->end_angle, cfg->max_steps,
		  cfg->limit_min, cfg->limit_max, cfg->forward_direction,
		  cfg->step0_angle, cfg->max_speed);
	if (m)
		ks_printk("model: name:%s phase:%d teeth:%u r_ration:%d r_ration_div:%d beats:%d start_freq:%u response_freq:%u\n",
			  m->name, m->phase, m->teeth, m->r_ration,
			  m->r_ration_div, m->beats, m->start_freq,
			  m->response_freq);
	ks_printk("construct: phy_min_steps:%d phy_max_steps:%d phy_start_angle:%d phy_end_angle:%d master teeth:%d slave teeth:%d\n",
		  cfg->phy_min_steps, cfg->phy_max_steps, cfg->phy_start_angle,
		  cfg->phy_end_angle, cfg->master_teeth, cfg->slave_teeth);
	ks_printk("-------------------------------------------\n");
}
