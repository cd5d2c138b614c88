// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/* Speed choice for goto: a search over the speeds the action record can carry. */
#include "goto_plan.h"

#include "core/motor_ramp.h"

static int freq_of(const struct motor_config *cfg, unsigned speed)
{
	/* as the motion layer hands the speed to speed_to_freq */
	return speed_to_freq(cfg, (ks_s16)speed);
}

static unsigned long long duration(const struct pctl_goto_axis *a, unsigned speed)
{
	return motor_move_duration_ns(&a->cfg, a->to - a->from, (ks_s16)freq_of(&a->cfg, speed));
}

static void choose(struct pctl_goto_axis *a, unsigned speed)
{
	a->speed = speed;
	a->freq = freq_of(&a->cfg, speed);
	a->duration_ns = duration(a, speed);
}

static unsigned long long distance(unsigned long long x, unsigned long long y)
{
	return x > y ? x - y : y - x;
}

/*
 * The speeds 1..limit whose step frequency grows with them: from the first that is at least
 * one step a second (below it the driver takes the fastest) up to the limit. Along them the
 * duration never grows, so the best one is found by halving.
 */
static void match(struct pctl_goto_axis *a, unsigned long long target)
{
	unsigned lo = 1, hi = a->cfg.max_speed, best;

	if (hi > 32767) /* the record's speed is taken as a signed 16-bit value */
		hi = 32767;
	while (lo < hi && angle_to_steps(&a->cfg, (ks_s16)lo) / 10 < 1)
		lo++;
	if (hi == 0 || angle_to_steps(&a->cfg, (ks_s16)lo) / 10 < 1)
		return; /* no speed below the limit: the limit stays */
	/* smallest speed in lo..hi that ends no later than the target */
	while (lo < hi) {
		unsigned mid = lo + (hi - lo) / 2;
		if (duration(a, mid) <= target)
			hi = mid;
		else
			lo = mid + 1;
	}
	best = lo;
	if (lo > 1 && angle_to_steps(&a->cfg, (ks_s16)(lo - 1)) / 10 >= 1 &&
	    distance(duration(a, lo - 1), target) < distance(duration(a, lo), target))
		best = lo - 1;
	if (distance(duration(a, best), target) < distance(a->duration_ns, target))
		choose(a, best);
}

unsigned long long pctl_plan_goto(struct pctl_goto_axis axes[2])
{
	struct pctl_goto_axis *longer, *other;

	choose(&axes[0], axes[0].cfg.max_speed);
	choose(&axes[1], axes[1].cfg.max_speed);
	if (axes[0].from == axes[0].to || axes[1].from == axes[1].to)
		return 0;
	longer = axes[0].duration_ns >= axes[1].duration_ns ? &axes[0] : &axes[1];
	other = longer == &axes[0] ? &axes[1] : &axes[0];
	match(other, longer->duration_ns);
	return distance(axes[0].duration_ns, axes[1].duration_ns);
}
