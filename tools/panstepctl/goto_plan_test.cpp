// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The speed choice of goto on the default axes (pan "24BYJ48_64" gears 10:10 at speed limit
// 600, tilt "35BYJ46_30" gears 10:20 at 300): which axis keeps its limit, how close the ends
// come, that no neighbouring speed comes closer, and the cases where none can fit.
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
#include "core/motor_ramp.h"
#include "goto_plan.h"
}

namespace
{

motor_config axis_config(const char *model, int master, int slave, unsigned max_speed)
{
	motor_config c{};
	c.model_name = model;
	c.model = motor_model_lookup(model);
	c.master_teeth = static_cast<ks_u16>(master);
	c.slave_teeth = static_cast<ks_u16>(slave);
	c.drive_beats = MOTOR_DRIVE_BEATS;
	c.max_speed = static_cast<ks_u16>(max_speed);
	return c;
}

unsigned long long spread_at(const pctl_goto_axis &a, unsigned speed, unsigned long long target)
{
	unsigned long long t = motor_move_duration_ns(
	    &a.cfg, a.to - a.from, speed_to_freq(&a.cfg, static_cast<ks_s16>(speed)));
	return t > target ? t - target : target - t;
}

struct Case {
	const char *what;
	int pan_from, pan_to, tilt_from, tilt_to;
	unsigned pan_limit, tilt_limit;
	int longer; // the axis that keeps its limit
	bool fits;  // within 2 periods of the other axis's step frequency
};

TEST(PanstepctlGotoPlan, LongerAxisKeepsItsLimitAndTheOtherEndsWithIt)
{
	const Case cases[] = {
	    {"preset home from the low ends", 0, 1991, 0, 360, 600, 300, 0, true},
	    {"preset door from home", 1991, 455, 360, 160, 600, 300, 0, true},
	    {"tilt's movement longer", 1000, 1100, 0, 700, 600, 300, 1, true},
	    {"short moves on the ramp", 0, 30, 0, 12, 600, 300, 0, true},
	    // tilt slowed to about 10.6 Hz: whole hertz are 10 % apart there
	    {"slow limits", 0, 3000, 700, 0, 40, 20, 0, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		pctl_goto_axis a[2]{};
		a[0].cfg = axis_config("24BYJ48_64", 10, 10, c.pan_limit);
		a[1].cfg = axis_config("35BYJ46_30", 10, 20, c.tilt_limit);
		a[0].from = c.pan_from;
		a[0].to = c.pan_to;
		a[1].from = c.tilt_from;
		a[1].to = c.tilt_to;
		unsigned long long spread = pctl_plan_goto(a);
		const pctl_goto_axis &lng = a[c.longer], &other = a[1 - c.longer];
		EXPECT_EQ(lng.speed, lng.cfg.max_speed);
		EXPECT_LE(other.speed, other.cfg.max_speed);
		EXPECT_EQ(spread, lng.duration_ns > other.duration_ns
				      ? lng.duration_ns - other.duration_ns
				      : other.duration_ns - lng.duration_ns);
		if (c.fits)
			EXPECT_LE(spread, 2000000000ULL / static_cast<unsigned>(other.freq));
		else
			EXPECT_GT(spread, 2000000000ULL / static_cast<unsigned>(other.freq));
		for (unsigned s : {other.speed - 1, other.speed + 1}) {
			if (s >= 1 && s <= other.cfg.max_speed) {
				EXPECT_GE(spread_at(other, s, lng.duration_ns), spread)
				    << "speed " << s;
			}
		}
	}
}

// Where no speed fits, the closest is taken and the spread says by how much it misses: a
// one-step movement has no time between its first and last step; an axis whose limit is 0
// (the model's maximum) has no slower speed to choose; an axis that stays needs none.
TEST(PanstepctlGotoPlan, NoFitTakesTheClosestAndReportsTheSpread)
{
	pctl_goto_axis a[2]{};
	a[0].cfg = axis_config("24BYJ48_64", 10, 10, 600);
	a[1].cfg = axis_config("35BYJ46_30", 10, 20, 300);
	a[0].to = 400;
	a[1].to = 1;
	EXPECT_EQ(pctl_plan_goto(a), a[0].duration_ns);
	EXPECT_GT(a[0].duration_ns, 0u);
	EXPECT_EQ(a[1].duration_ns, 0u);
	EXPECT_EQ(a[0].speed, 600u);

	a[1].cfg = axis_config("35BYJ46_30", 10, 20, 0);
	a[1].to = 40;
	unsigned long long spread = pctl_plan_goto(a);
	EXPECT_EQ(a[1].speed, 0u);
	EXPECT_EQ(a[1].freq, 700); // speed 0: the model's maximum
	EXPECT_EQ(spread, a[0].duration_ns - a[1].duration_ns);

	a[1].cfg = axis_config("35BYJ46_30", 10, 20, 300);
	a[1].to = a[1].from;
	EXPECT_EQ(pctl_plan_goto(a), 0u);
	EXPECT_EQ(a[1].speed, 300u);
}

} // namespace
