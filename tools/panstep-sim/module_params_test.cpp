// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// insmod-style parameters into the module's records: names, the kernel's integer rules per
// type, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "module_params.h"

extern "C" {
#include "core/motor_dev.h"
#include "core/motor_module.h"
}

namespace
{

using panstep_tool::apply_param;

// One assignment for each integer form and for the edges of a type: 0x258 is 2*256 + 5*16 + 8 =
// 600, 65535 is the largest ushort, and the -1 carries the single trailing newline that the parser
// drops.
TEST(SimParams, ValuesReachTheFieldOfTheirAxis)
{
	// The records are global and outlive a test, so values left by another test have to be cleared
	// first.
	panstep_tool::reset_params();
	for (const char *p : {"CONFIG_X_MOTOR_MODEL=35BYJ46_22P3", "CONFIG_Y_MOTOR_SUPPORT=0",
			      "CONFIG_X_MOTOR_MAX_SPEED=0x258", "CONFIG_Y_MOTOR_START_ANGLE=-90",
			      "CONFIG_Y_MOTOR_CONSTRUCT_SLAVE_TEETH=65535",
			      "CONFIG_X_MOTOR_DIRECTION=-1\n", "CONFIG_X_MOTOR_GPIO_D=+017"})
		ASSERT_EQ(apply_param(p), "") << p;
	EXPECT_STREQ(motor_params[0].model, "35BYJ46_22P3");
	EXPECT_EQ(motor_params[1].support, 0);
	EXPECT_EQ(motor_params[0].max_speed, 600);
	EXPECT_EQ(motor_params[1].start_angle, -90);
	EXPECT_EQ(motor_params[1].construct_slave_teeth, 65535);
	EXPECT_EQ(motor_params[0].direction, -1);
	// The leading 0 after the sign selects base 8: 1*8 + 7 = 15.
	EXPECT_EQ(motor_params[0].gpio_d, 15); // octal, as the kernel reads it
	// untouched fields keep the module's defaults
	EXPECT_EQ(motor_params[0].support, 1);
	EXPECT_EQ(motor_params[1].forward_direction, 1);
	// Only the X model was set above, so this also shows that an assignment does not reach the
	// other axis.
	EXPECT_EQ(motor_params[1].model, nullptr);

	panstep_tool::reset_params();
	EXPECT_EQ(motor_params[0].model, nullptr);
	EXPECT_EQ(motor_params[0].max_speed, 0);
}

// Covers each way out with an error: no '=', an unknown axis or suffix, and values that are empty,
// malformed or one past a limit, such as 65536 for a ushort. The full text is compared, so the
// type name in the message is checked too. No reset is needed, because the expected messages do
// not depend on what the records hold.
TEST(SimParams, RefusedLikeTheLoaderRefusesThem)
{
	struct {
		const char *param;
		const char *err;
	} cases[] = {
	    {"CONFIG_X_MOTOR_SPEED=1", "unknown parameter 'CONFIG_X_MOTOR_SPEED'"},
	    {"CONFIG_Z_MOTOR_MODEL=a", "unknown parameter 'CONFIG_Z_MOTOR_MODEL'"},
	    {"CONFIG_X_MOTOR_MODEL", "'CONFIG_X_MOTOR_MODEL': a parameter is NAME=VALUE"},
	    {"CONFIG_X_MOTOR_MAX_SPEED=65536",
	     "invalid value '65536' for CONFIG_X_MOTOR_MAX_SPEED (ushort)"},
	    {"CONFIG_X_MOTOR_MAX_SPEED=-1",
	     "invalid value '-1' for CONFIG_X_MOTOR_MAX_SPEED (ushort)"},
	    {"CONFIG_Y_MOTOR_END_ANGLE=32768",
	     "invalid value '32768' for CONFIG_Y_MOTOR_END_ANGLE (short)"},
	    {"CONFIG_X_MOTOR_GPIO_A=", "invalid value '' for CONFIG_X_MOTOR_GPIO_A (int)"},
	    {"CONFIG_X_MOTOR_GPIO_A= 4", "invalid value ' 4' for CONFIG_X_MOTOR_GPIO_A (int)"},
	    {"CONFIG_X_MOTOR_GPIO_A=4k", "invalid value '4k' for CONFIG_X_MOTOR_GPIO_A (int)"},
	    {"CONFIG_X_MOTOR_SUPPORT=2147483648",
	     "invalid value '2147483648' for CONFIG_X_MOTOR_SUPPORT (int)"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(apply_param(c.param), c.err) << c.param;
}

TEST(SimParams, DefaultSetLoadsTwoAxesWithTheDocumentedGeometry)
{
	panstep_tool::reset_params();
	for (const std::string &p : panstep_tool::default_params())
		ASSERT_EQ(apply_param(p), "") << p;
	// References to the live records, read after the whole set has been applied.
	const struct motor_params &x = motor_params[0], &y = motor_params[1];
	EXPECT_STREQ(x.model, "24BYJ48_64");
	EXPECT_STREQ(y.model, "35BYJ46_30");
	EXPECT_EQ(x.end_angle - x.start_angle, 350);
	EXPECT_EQ(y.end_angle - y.start_angle, 90);
	// The user range has to lie within the mechanical ends: -5 is at or below 0 for pan, and 95 at
	// or above 90 for tilt.
	EXPECT_LE(x.phy_start_angle, x.start_angle);
	EXPECT_GE(y.phy_end_angle, y.end_angle);
	EXPECT_TRUE(panstep_tool::is_param("CONFIG_Y_MOTOR_MODEL=x"));
	EXPECT_FALSE(panstep_tool::is_param("CONFIG_Y_MOTOR_MODEL"));
	EXPECT_FALSE(panstep_tool::is_param("x:move-to"));
}

} // namespace
