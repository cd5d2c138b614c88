// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Motor models, angle and speed arithmetic, and the axis geometry.
#include <cstring>

#include "harness.h"

namespace
{

// Checks the motor model table, the conversions from angle to steps and from speed to frequency,
// and the step ranges of an axis. config_for builds a zeroed configuration from a model name and
// gear counts, and the tests pass it straight to the driver's functions, so no module is loaded.
// Expected values are written out as numbers rather than computed, so a change in rounding or in
// the model table shows up here.
motor_config config_for(const char *model, unsigned master = 1, unsigned slave = 1)
{
	motor_config c{};
	c.model = motor_model_lookup(model);
	c.drive_beats = MOTOR_DRIVE_BEATS;
	c.master_teeth = static_cast<ks_u16>(master);
	c.slave_teeth = static_cast<ks_u16>(slave);
	return c;
}

TEST(MotorModels, TableHasTheFiveModelsInOrder)
{
	struct Row {
		const char *name;
		int phase, beats, teeth, r, rdiv, start, response;
	};
	// r / rdiv is a ratio kept in integers, so 22.3 is held as 223 / 10. The steps of one turn are
	// beats * teeth * r / rdiv, which is 8 * 8 * 64 = 4096 for the first model.
	const Row rows[] = {
	    {"24BYJ48_64", 4, 8, 8, 64, 1, 500, 1000},
	    {"35BYJ46_30", 4, 8, 6, 30, 1, 350, 700},
	    {"24BYJ48_25", 4, 8, 8, 25, 1, 500, 1000},
	    {"24BYJ48_32", 4, 8, 8, 32, 1, 500, 1000},
	    {"35BYJ46_22P3", 4, 8, 12, 223, 10, 1000, 1200},
	};
	ASSERT_EQ(KS_ARRAY_SIZE(motor_models), 5u);
	static_assert(sizeof(motor_models[0].name) == 16);
	for (size_t i = 0; i < 5; i++) {
		const motor_model &m = motor_models[i];
		SCOPED_TRACE(rows[i].name);
		EXPECT_STREQ(m.name, rows[i].name);
		EXPECT_EQ(m.phase, rows[i].phase);
		EXPECT_EQ(m.beats, rows[i].beats);
		EXPECT_EQ(m.teeth, rows[i].teeth);
		EXPECT_EQ(m.r_ration, rows[i].r);
		EXPECT_EQ(m.r_ration_div, rows[i].rdiv);
		EXPECT_EQ(m.start_freq, rows[i].start);
		EXPECT_EQ(m.response_freq, rows[i].response);
		EXPECT_EQ(motor_model_lookup(rows[i].name), &m);
	}
}

TEST(MotorModels, LookupIsExact)
{
	EXPECT_EQ(motor_model_lookup(nullptr), nullptr);
	for (const char *bad : {"24byj48_64", "24BYJ48_6", "24BYJ48_64 ", "", "35BYJ46_22P"})
		EXPECT_EQ(motor_model_lookup(bad), nullptr) << bad;
}

TEST(AngleToSteps, WorkedExamples)
{
	struct Case {
		const char *model;
		unsigned master, slave;
		int angle, steps;
	};
	// Steps are angle * 4096 / 360 for the first model, times slave / master, cut toward zero: 10
	// degrees is 113.8 and gives 113, -10 gives -113, and gears 20:40 double 90 degrees to 2048.
	// The 22.3 model has 2140.8 steps a turn, so 90 degrees is 535.2 and gives 535. In the last
	// case 102400 wraps to -28672.
	const Case cases[] = {
	    {"24BYJ48_64", 1, 1, 90, 1024},
	    {"24BYJ48_64", 1, 1, 360, 4096},
	    {"24BYJ48_64", 1, 1, 10, 113},
	    {"24BYJ48_64", 1, 1, -10, -113},
	    {"24BYJ48_64", 1, 1, 0, 0},
	    {"35BYJ46_22P3", 1, 1, 90, 535},
	    {"35BYJ46_22P3", 1, 1, 10, 59},
	    {"35BYJ46_22P3", 1, 1, -10, -59},
	    {"24BYJ48_64", 20, 40, 90, 2048},
	    {"24BYJ48_64", 40, 20, 90, 512},
	    {"35BYJ46_30", 1, 1, 360, 1440},
	    {"24BYJ48_64", 1, 1, 1, 11},
	    {"24BYJ48_64", 1, 1, -1, -11},
	    // beyond 16 bits the result is narrowed: 9000 degrees = 102400 steps
	    {"24BYJ48_64", 1, 1, 9000, static_cast<int16_t>(102400)},
	};
	for (const Case &c : cases) {
		motor_config cfg = config_for(c.model, c.master, c.slave);
		EXPECT_EQ(angle_to_steps(&cfg, static_cast<ks_s16>(c.angle)), c.steps)
		    << c.model << " " << c.angle << " deg, gears " << c.master << ":" << c.slave;
	}
}

TEST(AngleToSteps, ZeroDivisorGivesZeroSteps)
{
	motor_config cfg = config_for("24BYJ48_64", 0, 1);
	EXPECT_EQ(angle_to_steps(&cfg, 90), 0);
	EXPECT_EQ(angle_to_steps(&cfg, -90), 0);
	// Works on a copy, because motor_models is shared with the other tests. Like the master teeth
	// above, r_ration_div is a divisor.
	motor_model odd = motor_models[0];
	odd.r_ration_div = 0;
	cfg = config_for("24BYJ48_64");
	cfg.model = &odd;
	EXPECT_EQ(angle_to_steps(&cfg, 90), 0);
}

TEST(SpeedToFreq, WorkedExamplesAndNeverBelowOne)
{
	struct Case {
		const char *model;
		int speed, freq;
	};
	// For the first model the frequency is the size of the speed * 4096 / 3600, cut to an integer
	// and capped at the response frequency: 300 is 341.3 and gives 341, 900 is 1024 and gives
	// 1000. Speed 0 gives the cap itself. The size of -32768 does not fit in 16 signed bits.
	const Case cases[] = {
	    {"24BYJ48_64", 300, 341},	  {"24BYJ48_64", 800, 910},
	    {"24BYJ48_64", 900, 1000},	  {"24BYJ48_64", 0, 1000},
	    {"24BYJ48_64", -300, 341},	  {"24BYJ48_64", 5, 5},
	    {"24BYJ48_64", 9, 10},	  {"24BYJ48_64", 10, 11},
	    {"24BYJ48_64", 30, 34},	  {"35BYJ46_30", 10000, 700},
	    {"35BYJ46_22P3", 2000, 1189}, {"35BYJ46_22P3", 3000, 1200},
	    {"24BYJ48_64", -32768, 1000},
	};
	for (const Case &c : cases) {
		motor_config cfg = config_for(c.model);
		EXPECT_EQ(speed_to_freq(&cfg, static_cast<ks_s16>(c.speed)), c.freq)
		    << c.model << " " << c.speed;
	}
	// the placeholder gear count 0: every speed at the model's maximum
	motor_config zero = config_for("24BYJ48_64", 0, 0);
	EXPECT_EQ(speed_to_freq(&zero, 300), 1000);
	// a model without beats is rated at its response frequency, never 0
	motor_model odd = motor_models[0];
	odd.beats = 0;
	odd.response_freq = 0;
	motor_config cfg = config_for("24BYJ48_64");
	cfg.model = &odd;
	EXPECT_EQ(speed_to_freq(&cfg, 0), 1);
	// A stride of 97 samples the 16-bit speed range in 676 calls.
	for (int s = -32768; s <= 32767; s += 97) {
		motor_config c = config_for("24BYJ48_64", 3, 7);
		EXPECT_GE(speed_to_freq(&c, static_cast<ks_s16>(s)), 1);
	}
}

struct GeoCase {
	int fwd;
	int start, end, phy_start, phy_end;
	int rc, phy_min, phy_max, max_steps, step0;
};

class Geometry : public panstep_test::Driver
{
};

TEST_F(Geometry, StepRangesFromAngles)
{
	// With forward 1, step 0 is the start angle: phy_min is -(10 - 0) degrees = -113 and phy_max
	// is 355 - 10 = 345 degrees = 3925. In reverse, step 0 is the end angle: phy_min is -(355 -
	// 350) degrees = -56 and phy_max is 350 degrees = 3982. max_steps is end - start either way,
	// 340 degrees = 3868, and turns negative when start is above end.
	const GeoCase cases[] = {
	    {1, 10, 350, 0, 355, 0, -113, 3925, 3868, 10},
	    {-1, 10, 350, 0, 355, 0, -56, 3982, 3868, 350},
	    {0, 10, 350, 0, 355, 0, -56, 3982, 3868, 350}, // anything but 1 counts as reverse
	    {1, 0, 90, 0, 90, 0, 0, 1024, 1024, 0},	   // ends equal: phy range = user range
	    {-1, 0, 90, 0, 90, 0, 0, 1024, 1024, 90},
	    {1, 100, 50, 0, 355, 0, -1137, 2901, -568, 100}, // start above end is accepted
	};
	for (const GeoCase &c : cases) {
		motor_config cfg = config_for("24BYJ48_64");
		cfg.forward_direction = static_cast<ks_s8>(c.fwd);
		cfg.start_angle = static_cast<ks_s16>(c.start);
		cfg.end_angle = static_cast<ks_s16>(c.end);
		cfg.phy_start_angle = static_cast<ks_s16>(c.phy_start);
		cfg.phy_end_angle = static_cast<ks_s16>(c.phy_end);
		SCOPED_TRACE(testing::Message()
			     << "fwd " << c.fwd << " " << c.start << ".." << c.end);
		ASSERT_EQ(motor_geometry_setup(&cfg), c.rc);
		EXPECT_EQ(cfg.phy_min_steps, c.phy_min);
		EXPECT_EQ(cfg.phy_max_steps, c.phy_max);
		EXPECT_EQ(cfg.max_steps, c.max_steps);
		EXPECT_EQ(cfg.limit_min, 0);
		EXPECT_EQ(cfg.limit_max, c.max_steps);
		EXPECT_EQ(cfg.step0_angle, c.step0);
	}
	EXPECT_TRUE(ksim::log().empty());
}

TEST_F(Geometry, AngleErrorIsLoggedAndRejected)
{
	// The mechanical range must enclose the user range. In turn, start 11 lies above 10, end 349
	// lies below 350, and then both are wrong at once, which still logs a single line.
	const int bad[][4] = {{11, 355, 10, 350}, {0, 349, 10, 350}, {20, 300, 10, 350}};
	for (const auto &b : bad) {
		ksim::clear_log();
		motor_config cfg = config_for("24BYJ48_64");
		cfg.forward_direction = 1;
		cfg.phy_start_angle = static_cast<ks_s16>(b[0]);
		cfg.phy_end_angle = static_cast<ks_s16>(b[1]);
		cfg.start_angle = static_cast<ks_s16>(b[2]);
		cfg.end_angle = static_cast<ks_s16>(b[3]);
		EXPECT_EQ(motor_geometry_setup(&cfg), -KS_EINVAL);
		char want[160];
		std::snprintf(
		    want, sizeof want,
		    "motor angle error: phy start:%d phy end:%d usr start:%d usr end:%d\n", b[0],
		    b[1], b[2], b[3]);
		EXPECT_EQ(panstep_test::log_count(3, want), 1) << panstep_test::log_text();
		EXPECT_EQ(ksim::log().size(), 1u);
	}
}

} // namespace
