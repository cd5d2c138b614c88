// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Motion control: movements to an end, to a position or by a count,
 * stopping, waiting, and calibration against a mechanical end stop.
 */
#include "motor_dev.h"

void motor_allowed_range(const struct motor_dev *dev, ks_u32 flags,
			 ks_s16 *lo, ks_s16 *hi)
{
	const struct motor_config *cfg = dev->config;

	if (flags & MOTOR_FLAG_PHY) {
		*lo = cfg->phy_min_steps;
		*hi = cfg->phy_max_steps;
	} else {
		*lo = KS_MAX_T(ks_s16, cfg->limit_min, 0);
		*hi = KS_MIN_T(ks_s16, cfg->max_steps, cfg->limit_max);
	}
}

int motor_start_move(struct motor_dev *dev, ks_s16 target, ks_u16 speed,
		     ks_u32 flags)
{
	struct motor_config *cfg = dev->config;
	struct motor_cmd cmd;
	int r;

	if (cfg->max_speed < speed)
		speed = cfg->max_speed;
	cmd.type = MOTOR_CMD_ABS;
	cmd.speed = speed;
	cmd.freq = speed_to_freq(cfg, (ks_s16)speed);
	cmd.steps = target;

	/*
	 * Decided under the lock a calibration starts under: a movement
	 * posted once one has started would take over its sweep.
	 */
	r = ks_mutex_lock_interruptible(dev->rotate_lock);
	if (r)
		return r;
	if (KS_READ_ONCE(dev->is_calibrating) != 0) {
		ks_mutex_unlock(dev->rotate_lock);
		return -KS_EBUSY;
	}
	KS_WRITE_ONCE(dev->is_rotating, 1);
	dev->post_cmd(dev, &cmd);
	ks_work_queue(dev->rotate_work);
	ks_mutex_unlock(dev->rotate_lock);

	/* a signal ends the wait, not the movement: never restarted */
	if (flags & MOTOR_FLAG_WAIT)
		return wait_rotate_done(dev);
	return 0;
}

int motor_run_to_end(struct motor_dev *dev, ks_s8 dir, ks_u16 speed,
		     ks_u32 flags)
{
	ks_s16 lo, hi;

	motor_allowed_range(dev, flags, &lo, &hi);
	// Direction 0 counts as the low end. The ends are step positions, so which way the angle turns
	// depends on forward_direction.
	return motor_start_move(dev, dir > 0 ? hi : lo, speed, flags);
}

int motor_move_to(struct motor_dev *dev, ks_s16 pos, ks_u16 speed,
		  ks_u32 flags)
{
	ks_s16 lo, hi;

	motor_allowed_range(dev, flags, &lo, &hi);
	if (pos < lo || pos > hi) {
		ks_printk_ratelimited(KS_MSG_ACTION, KS_KERN_ERR
				      "abs mv steps_pos:%d invalid\n", pos);
		return -KS_EINVAL;
	}
	return motor_start_move(dev, pos, speed, flags);
}

int motor_move_by(struct motor_dev *dev, ks_s16 delta, ks_u16 speed,
		  ks_u32 flags)
{
	ks_s16 lo, hi, target;

	// Counts from the position at this moment, even during a movement, not from the earlier
	// target. At step 900 with range 0..1000, a delta of 300 gives 1200 and is clamped to 1000.
	target = (ks_s16)(KS_READ_ONCE(dev->steps) + delta);
	if (!(flags & MOTOR_FLAG_NO_CLAMP)) {
		motor_allowed_range(dev, flags, &lo, &hi);
		if (target > hi)
			target = hi;
		if (target < lo)
			target = lo;
	}
	return motor_start_move(dev, target, speed, flags);
}

int motor_stop(struct motor_dev *dev)
{
	return dev->stop(dev);
}

/* At rest, with the event of the movement made; or the axis gone. */
static int motor_not_rotating(void *arg)
{
	const struct motor_dev *dev = arg;

	return (KS_READ_ONCE(dev->is_rotating) != 1 &&
		!KS_READ_ONCE(dev->config->hw->end_event)) ||
	       motor_dev_gone(dev);
}

static int motor_not_calibrating(void *arg)
{
	const struct motor_dev *dev = arg;

	return KS_READ_ONCE(dev->is_calibrating) != 1 || motor_dev_gone(dev);
}

/*
 * Sleeps on the axis's wait queue until done(dev) holds; every sleep is
 * bounded by motor_wait_sleep_ms, so a missed wake-up costs at most that.
 * -KS_ENODEV when the axis was taken down meanwhile.
 */
static int motor_wait_until(struct motor_dev *dev, int (*done)(void *arg))
{
	int r;

	while (!done(dev)) {
		r = ks_wait_event(dev->events.wq, done, dev,
				  (int)motor_wait_sleep_ms(dev));
		if (r < 0)
			return r;
	}
	return motor_dev_gone(dev) ? -KS_ENODEV : 0;
}

/*
 * The stop slot: decelerate and wait for the end of the movement. A signal
 * ends the wait (-KS_EINTR); the deceleration goes on.
 */
int motor_gpio_stop(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	int r;

	r = ks_mutex_lock_interruptible(dev->rotate_lock);
	if (r)
		return r;
	if (KS_READ_ONCE(dev->is_calibrating) != 0 ||
	    KS_READ_ONCE(dev->is_rotating) == 0) {
		ks_mutex_unlock(dev->rotate_lock);
		return 0;
	}
	KS_WRITE_ONCE(hw->stop_req, 1);

	/* the runner holds timer_lock for the whole movement */
	r = ks_mutex_lock_interruptible(hw->timer_lock);
	if (r) {
		/* the handler takes the request; the next command drops it */
		KS_WRITE_ONCE(hw->stop_abandoned, 1);
		ks_mutex_unlock(dev->rotate_lock);
		return r;
	}
	if (KS_READ_ONCE(hw->running) != 1) {
		/*
		 * No timer is live: a command still waiting would start
		 * a movement after this stop has returned. With it gone,
		 * a runner that starts anyway finds is_rotating 0 and
		 * finishes at its first tick without a step. The command
		 * was accepted, so it ends with its event here.
		 */
		if (motor_gpio_withdraw_cmd(dev))
			motor_event_post(dev, MOTOR_EVENT_STOPPED);
		KS_WRITE_ONCE(dev->is_rotating, 0);
	} else {
		r = motor_wait_until(dev, motor_not_rotating);
	}
	ks_mutex_unlock(hw->timer_lock);
	if (r == 0)
		KS_WRITE_ONCE(hw->stop_req, 0);
	else
		KS_WRITE_ONCE(hw->stop_abandoned, 1);
	ks_mutex_unlock(dev->rotate_lock);
	return r;
}

unsigned int motor_wait_sleep_ms(const struct motor_dev *dev)
{
	ks_s32 t = KS_READ_ONCE(dev->rotate_steps);
	ks_s32 freq = KS_READ_ONCE(dev->step_freq);

	if (t < 0)
		t = -t;
	// Steps over steps per second, in milliseconds: 50 steps at 500 Hz give 100 ms, while 2000
	// give 4000 and are cut to 500. The bounds keep a waiter from spinning and from noticing the
	// end too late.
	if (freq != 0)
		t = t * 1000 / freq;
	if (t < 1)
		t = 1;
	if (t > 500)
		t = 500;
	return (unsigned int)t;
}

int wait_rotate_done(struct motor_dev *dev)
{
	return motor_wait_until(dev, motor_not_rotating);
}

int wait_calibrate_done(struct motor_dev *dev)
{
	return motor_wait_until(dev, motor_not_calibrating);
}

int motor_calibrate(struct motor_dev *dev, ks_s8 dir, int stay, ks_u32 flags)
{
	const struct motor_config *cfg = dev->config;
	ks_s16 target;
	int r;

	if (dir == 0)
		return -KS_EINVAL;
	r = motor_stop(dev);
	if (r)
		return r;

	if (!stay)
		target = cfg->forward_direction == dir ? cfg->phy_min_steps :
							 cfg->phy_max_steps;
	else
		target = cfg->forward_direction == dir ? cfg->phy_max_steps :
							 cfg->phy_min_steps;

	r = start_calibration(dev, dir, target);
	if (r == 0 && (flags & MOTOR_FLAG_WAIT))
		r = wait_calibrate_done(dev);
	return r;
}

int start_calibration(struct motor_dev *dev, ks_s8 dir, ks_s16 target)
{
	int r;

	r = ks_mutex_lock_interruptible(dev->rotate_lock);
	if (r)
		return r;
	if (KS_READ_ONCE(dev->is_calibrating) != 0) {
		r = -KS_EBUSY;
	} else {
		KS_WRITE_ONCE(dev->is_rotating, 1);
		KS_WRITE_ONCE(dev->is_calibrating, 1);
		dev->calib_dir = dir > 0 ? 1 : -1;
		dev->calib_target = target;
		ks_work_queue(dev->calib_work);
	}
	ks_mutex_unlock(dev->rotate_lock);
	return r;
}

struct motor_calib_wait {
	struct motor_dev *dev;
	ks_u32 seq;
};

/* A runner that started after the queueing of wait->seq has ended. */
static int motor_calib_run_done(void *arg)
{
	const struct motor_calib_wait *wait = arg;
	ks_u32 done = KS_READ_ONCE(wait->dev->config->hw->runner_done);

	return (ks_s32)(done - wait->seq) >= 0;
}

/*
 * One relative movement, run to its end by rotate_work; 0 when the runner
 * could not request the lines and so made no step.
 */
static int motor_calib_run(struct motor_dev *dev, ks_s16 steps)
{
	const struct motor_config *cfg = dev->config;
	struct motor_cmd cmd;
	struct motor_hw *hw = cfg->hw;
	struct motor_calib_wait wait = { .dev = dev };

	cmd.type = MOTOR_CMD_REL;
	cmd.speed = cfg->max_speed;
	cmd.freq = speed_to_freq(cfg, (ks_s16)cfg->max_speed);
	cmd.steps = steps;
	dev->post_cmd(dev, &cmd);
	/*
	 * The runner that starts after this queueing takes the command: its
	 * end is waited for on the runner's queue, asleep but interruptible,
	 * so a long sweep is no hung task (flush_work would be).
	 */
	wait.seq = (ks_u32)(KS_READ_ONCE(hw->runner_seq) + 1);
	KS_WRITE_ONCE(hw->runner_seq, wait.seq);
	ks_smp_mb();
	ks_work_queue(dev->rotate_work);
	while (!motor_calib_run_done(&wait))
		ks_wait_event(hw->run_wq, motor_calib_run_done, &wait, -1);
	return !KS_READ_ONCE(hw->lines_refused);
}

/* The calibrate slot, in calib_work. */
void motor_gpio_calibrate(struct motor_dev *dev)
{
	const struct motor_config *cfg = dev->config;
	ks_s16 sweep, end, delta;
	ks_u16 event = MOTOR_EVENT_STOPPED;

	if (KS_READ_ONCE(dev->is_calibrating) == 0)
		ks_printk("%s is not in calibrating!\n", cfg->name);

	sweep = (ks_s16)(angle_to_steps(cfg, 10) +
			 (cfg->phy_max_steps - cfg->phy_min_steps));
	if (dev->calib_dir != cfg->forward_direction)
		sweep = (ks_s16)-sweep;
	/* without the lines the axis never reached the stop: position kept */
	if (motor_calib_run(dev, sweep)) {
		end = dev->calib_dir == cfg->forward_direction ?
		      cfg->phy_max_steps : cfg->phy_min_steps;
		KS_WRITE_ONCE(dev->steps, end);

		delta = (ks_s16)(dev->calib_target - end);
		if (delta != 0 && !KS_READ_ONCE(cfg->hw->shutdown))
			motor_calib_run(dev, delta);
		event = MOTOR_EVENT_CALIBRATED;
	}

	ks_mutex_lock(dev->rotate_lock);
	KS_WRITE_ONCE(dev->is_calibrating, 0);
	ks_mutex_unlock(dev->rotate_lock);
	motor_event_post(dev, event);
}
