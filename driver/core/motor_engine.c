// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Stepping engine of the four-GPIO interface: the half-step sequence, the
 * S-curve ramp and the step timer's handler.
 *
 * The handler runs in hard-irq context. It shares the motion fields with
 * process context: the command hand-off goes through cmd_lock (a spinlock
 * taken with interrupts saved, which on one processor is what disabling
 * local interrupts was), and the flags both sides write are accessed with
 * KS_READ_ONCE/KS_WRITE_ONCE.
 */
#include "motor_dev.h"
#include "motor_module.h"
#include "motor_ramp.h"

const ks_u8 phase_table[8][MOTOR_LINES] = {
	{ 1, 0, 0, 0 },
	{ 1, 1, 0, 0 },
	{ 0, 1, 0, 0 },
	{ 0, 1, 1, 0 },
	{ 0, 0, 1, 0 },
	{ 0, 0, 1, 1 },
	{ 0, 0, 0, 1 },
	{ 1, 0, 0, 1 },
};

struct motor_hw motor_hws[MOTOR_AXES];

static const char *const motor_gpio_labels[MOTOR_AXES][MOTOR_LINES] = {
	{ "x_A", "x_B", "x_C", "x_D" },
	{ "y_A", "y_B", "y_C", "y_D" },
};

static void motor_copy_name(char *dst, const char *src)
{
	int i;

	for (i = 0; i < 15 && src[i]; i++)
		dst[i] = src[i];
	for (; i < 16; i++)
		dst[i] = '\0';
}

static int motor_name_eq(const char *a, const char *b)
{
	int i;

	for (i = 0; i < 16; i++) {
		if (a[i] != b[i])
			return 0;
		if (!a[i])
			return 1;
	}
	return 1;
}

void motor_hw_setup(const int *support, const struct motor_params *params)
{
	int axis, line;

	__builtin_memset(motor_hws, 0, sizeof(motor_hws));
	for (axis = 0; axis < MOTOR_AXES; axis++) {
		struct motor_hw *hw = &motor_hws[axis];
		const struct motor_params *p = &params[axis];
		const int gpio[MOTOR_LINES] = { p->gpio_a, p->gpio_b,
						p->gpio_c, p->gpio_d };

		if (!support[axis] || p->interface != 0)
			continue;
		motor_copy_name(hw->name, motor_axis_names[axis]);
		hw->gpio_opp = p->gpio_opp;
		for (line = 0; line < MOTOR_LINES; line++) {
			hw->gpios[line].gpio = (unsigned int)gpio[line];
			/* a request drives the line: at its idle level */
			hw->gpios[line].flags = p->gpio_opp ? KS_GPIOF_OUT_INIT_HIGH : 0;
			hw->gpios[line].label = motor_gpio_labels[axis][line];
		}
	}
}

/* ---- GPIO lines --------------------------------------------------------- */

int motor_gpio_request(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	int line, r;

	for (line = 0; line < MOTOR_LINES; line++) {
		if (hw->gpios[line].gpio >= MOTOR_GPIO_LIMIT &&
		    !KS_GPIO_IS_NODE_LINE(hw->gpios[line].gpio)) {
			ks_printk_ratelimited(KS_MSG_LINES, KS_KERN_ERR
					      "invalid motor gpio %d\n",
					      (int)hw->gpios[line].gpio);
			return -KS_EINVAL;
		}
	}
	r = ks_gpio_request_array(hw->gpios, MOTOR_LINES);
	if (r < 0) {
		ks_printk_ratelimited(KS_MSG_LINES, KS_KERN_ERR
				      "%s failed to request motor gpios errno %d\n",
				      dev->config->name, r);
		return r;
	}
	return 0;
}

/*
 * The step timer writes the levels in hard-irq context: a line whose
 * controller can sleep (an expander on I2C or SPI) cannot be one of ours.
 */
int motor_gpio_check_lines(const struct motor_hw *hw)
{
	int line;

	for (line = 0; line < MOTOR_LINES; line++) {
		if (!ks_gpio_cansleep(hw->gpios[line].gpio))
			continue;
		if (KS_GPIO_IS_NODE_LINE(hw->gpios[line].gpio))
			ks_printk(KS_KERN_ERR
				  "%s: motor-gpios line %d is on a controller that can sleep, which the step timer cannot drive\n",
				  hw->name, line);
		else
			ks_printk(KS_KERN_ERR
				  "%s: gpio %u is on a controller that can sleep, which the step timer cannot drive\n",
				  hw->name, hw->gpios[line].gpio);
		return -KS_EINVAL;
	}
	return 0;
}

void motor_gpio_release(struct motor_dev *dev)
{
	ks_gpio_free_array(dev->config->hw->gpios, MOTOR_LINES);
}

void motor_gpio_idle(struct motor_hw *hw)
{
	int level = hw->gpio_opp ? 1 : 0;
	int line;

	for (line = 0; line < MOTOR_LINES; line++)
		ks_gpio_set_raw(hw->gpios[line].gpio, level);
}

static int motor_gpio_power_off(struct motor_dev *dev)
{
	motor_gpio_idle(dev->config->hw);
	return 0;
}

/* ---- Step timer --------------------------------------------------------- */

int step_timer_init(struct step_timer *t)
{
	if (!t)
		return -KS_EINVAL;
	t->handler = NULL;
	t->arg = NULL;
	t->freq = 0;
	t->timer = ks_timer_create(step_timer_fire, t);
	return t->timer ? 0 : -KS_ENOMEM;
}

int step_timer_set_handler(struct step_timer *t, int (*handler)(void *arg),
			   void *arg)
{
	if (!t)
		return -KS_EINVAL;
	t->handler = handler;
	t->arg = arg;
	return 0;
}

int step_timer_set_freq(struct step_timer *t, ks_s32 freq)
{
	if (!t)
		return -KS_EINVAL;
	t->freq = freq;
	return 0;
}

int step_timer_start(struct step_timer *t, ks_s32 freq)
{
	if (!t)
		return -KS_EINVAL;
	t->freq = freq;
	ks_timer_start_now(t->timer);
	return 0;
}

/* Cancels the timer (waiting for a running callback) and frees it. */
int step_timer_deinit(struct step_timer *t)
{
	if (t && t->timer) {
		ks_timer_destroy(t->timer);
		t->timer = NULL;
	}
	return 0;
}

int step_timer_fire(void *arg)
{
	struct step_timer *t = arg;

	if (!t->handler || t->handler(t->arg) != 1)
		return KS_TIMER_NORESTART;
	ks_timer_forward_now(t->timer, motor_step_period_ns(t->freq));
	return KS_TIMER_RESTART;
}

/* ---- Step handler ------------------------------------------------------- */

static void motor_take_cmd(struct motor_hw *hw, struct motor_dev *dev,
			   const struct motor_cmd *cmd)
{
	if (cmd->type == MOTOR_CMD_ABS)
		dev->rotate_steps = (ks_s16)(cmd->steps - dev->steps);
	else if (cmd->type == MOTOR_CMD_REL)
		dev->rotate_steps = cmd->steps;
	else
		return;
	/* a new target takes over from a stop under way */
	hw->stopped = 0;

	dev->direction = dev->rotate_steps > 0 ? 1 : -1;
	if (dev->rotate_steps != 0)
		KS_WRITE_ONCE(dev->is_rotating, 1);
	dev->speed = (ks_s16)cmd->speed;
	dev->step_freq = cmd->freq;

	if (hw->curr_idx != 0)
		ks_printk_ratelimited(KS_MSG_STEP, KS_KERN_ERR
				      "speed ctrl curr_idx:%d error\n",
				      hw->curr_idx);

	motor_ramp_plan(hw, dev);
}

static void motor_step(struct motor_hw *hw, struct motor_dev *dev)
{
	const ks_u8 *levels;
	int idx, line, level;

	/* a true modulo: any phase_step keeps the index inside the table */
	idx = (dev->rotate_index + dev->direction * dev->config->phase_step) % 8;
	if (idx < 0)
		idx += 8;
	dev->rotate_index = (ks_s8)idx;
	dev->rotate_steps = (ks_s16)(dev->rotate_steps - dev->direction);
	dev->steps = (ks_s16)(dev->steps + dev->direction);

	levels = phase_table[idx];
	for (line = 0; line < MOTOR_LINES; line++) {
		level = levels[line];
		if (hw->gpio_opp)
			level = !level;
		ks_gpio_set_raw(hw->gpios[line].gpio, level);
	}
}

int step_handler(void *arg)
{
	struct motor_hw *hw = arg;
	struct motor_dev *dev = hw->dev;
	struct motor_cmd cmd;
	unsigned long flags;
	int taken = 0;

	/* 1. command intake */
	if (KS_READ_ONCE(dev->cmd_pending) == 1) {
		flags = ks_spin_lock_irqsave(hw->cmd_lock);
		if (dev->cmd_pending == 1) {
			cmd = dev->cmd;
			KS_WRITE_ONCE(dev->cmd_pending, 0);
			taken = 1;
		}
		ks_spin_unlock_irqrestore(hw->cmd_lock, flags);
		if (taken)
			motor_take_cmd(hw, dev, &cmd);
	}

	/* 2. stop request */
	if (KS_READ_ONCE(hw->stop_req)) {
		if (dev->config->acc_dec_disable ||
		    dev->curr_freq <= hw->ramp_start_freq) {
			dev->rotate_steps = 0;
		} else {
			/*
			 * down the ramp, but never past the target: after a
			 * retarget the index can exceed the steps left
			 */
			ks_s32 left = dev->rotate_steps < 0 ? -dev->rotate_steps :
							       dev->rotate_steps;
			ks_s32 n = KS_MIN_T(ks_s32, hw->curr_idx, left);

			dev->rotate_steps = (ks_s16)(dev->direction < 0 ? -n : n);
			hw->ramp_state = RAMP_DEC;
		}
		hw->stopped = 1;
		KS_WRITE_ONCE(hw->stop_req, 0);
	}
	if (KS_READ_ONCE(hw->shutdown)) {
		dev->rotate_steps = 0;
		hw->stopped = 1;
	}

	/* 3. finish */
	if (KS_READ_ONCE(dev->is_rotating) != 1 || dev->rotate_steps == 0) {
		motor_gpio_idle(hw);
		/*
		 * A command posted since the intake keeps its mark and takes
		 * the movement over; else the movement has ended, and its
		 * event is due.
		 */
		flags = ks_spin_lock_irqsave(hw->cmd_lock);
		if (!dev->cmd_pending) {
			/*
			 * decided here, not by the runner: a calibration that
			 * starts before the runner has seen this end must not
			 * swallow its event (its own runs make none)
			 */
			if (KS_READ_ONCE(dev->is_rotating) == 1 &&
			    !KS_READ_ONCE(dev->is_calibrating))
				KS_WRITE_ONCE(hw->end_event, hw->stopped ?
					      MOTOR_EVENT_STOPPED :
					      MOTOR_EVENT_ARRIVED);
			KS_WRITE_ONCE(dev->is_rotating, 0);
		}
		ks_spin_unlock_irqrestore(hw->cmd_lock, flags);
		dev->rotate_steps = 0;
		/* whoever sees running fall sees the finished state */
		ks_smp_mb();
		KS_WRITE_ONCE(hw->running, 0);
		ks_wake_up(hw->run_wq);
		return 0;
	}

	/* 4. step, 5. ramp, 6. next period */
	motor_step(hw, dev);
	if (dev->config->acc_dec_disable == 0)
		motor_ramp_step(hw, dev);
	step_timer_set_freq(&hw->timer, dev->curr_freq);
	return 1;
}

/* ---- Operation slots ---------------------------------------------------- */

static int motor_gpio_post_cmd(struct motor_dev *dev,
			       const struct motor_cmd *cmd)
{
	struct motor_hw *hw = dev->config->hw;
	unsigned long flags;

	flags = ks_spin_lock_irqsave(hw->cmd_lock);
	/*
	 * A stop whose wait a signal ended leaves its request to the handler
	 * of its movement, which may have ended on its own just then. A
	 * command posted now comes after that stop returned: it is not
	 * stopped by it. Cleared before the mark, so a tick that takes the
	 * command sees no request.
	 */
	if (KS_READ_ONCE(hw->stop_abandoned)) {
		KS_WRITE_ONCE(hw->stop_req, 0);
		KS_WRITE_ONCE(hw->stop_abandoned, 0);
	}
	dev->cmd = *cmd;
	KS_WRITE_ONCE(dev->cmd_pending, 1);
	/*
	 * The caller marked the axis rotating before posting, but the tick
	 * that finishes the previous movement may have cleared the mark in
	 * between; a waiting command always counts as a movement asked for.
	 */
	KS_WRITE_ONCE(dev->is_rotating, 1);
	ks_spin_unlock_irqrestore(hw->cmd_lock, flags);
	return 0;
}

/*
 * Withdraws a command the handler has not taken yet, so that a stop that
 * comes before the runner has started the timer is not overtaken by it.
 */
int motor_gpio_withdraw_cmd(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	unsigned long flags;
	int was_pending;

	flags = ks_spin_lock_irqsave(hw->cmd_lock);
	was_pending = dev->cmd_pending;
	KS_WRITE_ONCE(dev->cmd_pending, 0);
	ks_spin_unlock_irqrestore(hw->cmd_lock, flags);
	return was_pending;
}

/*
 * The end of one timer run: the event the handler's finish marked due,
 * unless the run belongs to a calibration (which makes its own event at its
 * end). Called with timer_lock held.
 */
static void motor_run_ended(struct motor_dev *dev, struct motor_hw *hw)
{
	ks_s32 type = KS_READ_ONCE(hw->end_event);

	hw->stopped = 0;
	if (!type)
		return;
	motor_event_post(dev, (ks_u16)type);
	KS_WRITE_ONCE(hw->end_event, 0);
	ks_wake_up(dev->events.wq);
}

/*
 * The lines could not be requested: nothing may be written to them (another
 * owner may drive them). The movement asked for ends here without a step;
 * a command posted after this keeps its mark and queues the runner again.
 */
static void motor_gpio_refuse(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	unsigned long flags;

	ks_u8 pending;

	KS_WRITE_ONCE(hw->lines_refused, 1);
	flags = ks_spin_lock_irqsave(hw->cmd_lock);
	pending = dev->cmd_pending;
	KS_WRITE_ONCE(dev->cmd_pending, 0);
	dev->rotate_steps = 0;
	KS_WRITE_ONCE(dev->is_rotating, 0);
	ks_spin_unlock_irqrestore(hw->cmd_lock, flags);
	/* an accepted movement ends; a calibration makes its own event */
	if (pending && !KS_READ_ONCE(dev->is_calibrating))
		motor_event_post(dev, MOTOR_EVENT_STOPPED);
	ks_wake_up(dev->events.wq);
}

static int motor_timer_idle(void *arg)
{
	const struct motor_hw *hw = arg;

	return !KS_READ_ONCE(hw->running);
}

/* The movement runner, in rotate_work. */
static void motor_gpio_rotate(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;
	/* the calibration's queueings this run serves (its commands are posted before) */
	ks_u32 seq = KS_READ_ONCE(hw->runner_seq);

	ks_smp_mb();
	if (motor_gpio_request(dev) < 0) {
		motor_gpio_refuse(dev);
		goto done;
	}
	KS_WRITE_ONCE(hw->lines_refused, 0);
	while (KS_READ_ONCE(dev->cmd_pending) == 1 &&
	       !KS_READ_ONCE(hw->shutdown)) {
		ks_mutex_lock(hw->timer_lock);
		KS_WRITE_ONCE(hw->running, 1);
		step_timer_start(&hw->timer, dev->step_freq);
		/*
		 * Asleep until the handler's finish wakes the queue: no
		 * polling, and interruptible, so a long movement is no hung
		 * task (a worker takes no signal).
		 */
		while (!motor_timer_idle(hw))
			ks_wait_event(hw->run_wq, motor_timer_idle, hw, -1);
		ks_smp_mb();
		motor_run_ended(dev, hw);
		ks_mutex_unlock(hw->timer_lock);
	}
	motor_gpio_release(dev);
done:
	KS_WRITE_ONCE(hw->runner_done, seq);
	ks_wake_up(hw->run_wq);
}

static void motor_hw_free(struct motor_hw *hw)
{
	step_timer_deinit(&hw->timer);
	if (hw->cmd_lock)
		ks_spinlock_destroy(hw->cmd_lock);
	if (hw->timer_lock)
		ks_mutex_destroy(hw->timer_lock);
	if (hw->run_wq)
		ks_waitq_destroy(hw->run_wq);
	hw->cmd_lock = NULL;
	hw->timer_lock = NULL;
	hw->run_wq = NULL;
}

static int motor_gpio_init(struct motor_dev *dev)
{
	struct motor_config *cfg = dev->config;
	struct motor_hw *hw = NULL;
	int i;

	for (i = 0; i < MOTOR_AXES; i++) {
		if (motor_name_eq(motor_hws[i].name, cfg->name)) {
			hw = &motor_hws[i];
			break;
		}
	}
	if (!hw)
		return -KS_ENODEV;

	cfg->hw = hw;
	hw->dev = dev;
	motor_ramp_init(hw, cfg);
	hw->stop_req = 0;
	hw->shutdown = 0;
	hw->timer_lock = ks_mutex_create("&hw->timer_lock");
	hw->cmd_lock = ks_spinlock_create("&hw->cmd_lock");
	hw->run_wq = ks_waitq_create();
	hw->runner_seq = 0;
	hw->runner_done = 0;
	if (!hw->timer_lock || !hw->cmd_lock || !hw->run_wq ||
	    step_timer_init(&hw->timer)) {
		motor_hw_free(hw);
		cfg->hw = NULL;
		hw->dev = NULL;
		return -KS_ENOMEM;
	}
	step_timer_set_handler(&hw->timer, step_handler, hw);
	hw->running = 0;

	/* idle levels only on lines that are ours */
	if (motor_gpio_request(dev) == 0) {
		motor_gpio_idle(hw);
		motor_gpio_release(dev);
	}
	return 0;
}

/*
 * Teardown after the unplug, which set shutdown (or before any file could
 * open, when nothing moves): the movement under way ends at the next tick,
 * both work items are waited for, then the timer is cancelled and freed.
 * Safe while a movement or a calibration runs.
 */
static int motor_gpio_exit(struct motor_dev *dev)
{
	struct motor_hw *hw = dev->config->hw;

	if (!hw)
		return 0;
	if (dev->calib_work)
		ks_work_flush(dev->calib_work);
	if (dev->rotate_work)
		ks_work_flush(dev->rotate_work);
	if (hw->timer.timer)
		ks_timer_cancel(hw->timer.timer);
	motor_hw_free(hw);
	return 0;
}

void motor_gpio_install(struct motor_dev *dev)
{
	dev->init = motor_gpio_init;
	dev->exit = motor_gpio_exit;
	dev->stop = motor_gpio_stop;
	dev->power_off = motor_gpio_power_off;
	dev->get_status = motor_gpio_get_status;
	dev->post_cmd = motor_gpio_post_cmd;
	dev->rotate = motor_gpio_rotate;
	dev->calibrate = motor_gpio_calibrate;
}

const motor_install_fn motor_interfaces[MOTOR_INTERFACE_COUNT] = {
	motor_gpio_install,
	NULL,
};
