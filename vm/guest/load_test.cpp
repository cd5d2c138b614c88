// Loading and unloading panstep with different parameter sets: what gets registered, what is
// logged, and that a failed load leaves nothing behind.
#include "coil_trace.h"
#include "kernel_log.h"
#include "panstep_env.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int kern_err = 3, kern_info = 6;

class Load : public ::testing::Test {
protected:
	void TearDown() override
	{
		if (module_loaded("panstep")) {
			EXPECT_EQ(unload_panstep(), 0);
		}
		if (module_loaded("majorhog")) {
			EXPECT_EQ(unload_module("majorhog"), 0);
		}
	}

	static void expect_node(const std::string &name, unsigned minor)
	{
		struct stat st;
		ASSERT_EQ(stat(("/dev/" + name).c_str(), &st), 0) << name;
		EXPECT_TRUE(S_ISCHR(st.st_mode));
		EXPECT_EQ(major(st.st_rdev), unsigned(motor_major));
		EXPECT_EQ(minor(st.st_rdev), minor);
		EXPECT_TRUE(class_exists(name));
	}

	static void expect_nothing_registered()
	{
		EXPECT_FALSE(char_major_registered(motor_major));
		for (const char *name : {"x-motor", "y-motor"}) {
			EXPECT_FALSE(class_exists(name)) << name;
			EXPECT_FALSE(node_exists(name)) << name;
		}
	}
};

TEST_F(Load, BothAxesRegisterTheirDevicesUnderMajor151AndGoAwayOnUnload)
{
	KernelLog log;
	ASSERT_EQ(load_panstep(both_axes_params()), 0);
	expect_node("x-motor", 0);
	expect_node("y-motor", 1);
	EXPECT_TRUE(char_major_registered(motor_major));
	EXPECT_EQ(log.count_level("Registered character driver x-motor", kern_info), 1);
	EXPECT_EQ(log.count_level("Registered character driver y-motor", kern_info), 1);

	struct stat st;
	ASSERT_EQ(stat("/sys/module/panstep/parameters/CONFIG_X_MOTOR_MODEL", &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0644u);

	ASSERT_EQ(unload_panstep(), 0);
	expect_nothing_registered();
}

TEST_F(Load, TiltOnlyRegistersMinorOneAsYMotor)
{
	KernelLog log;
	ASSERT_EQ(load_panstep(y_axis_params()), 0);
	expect_node("y-motor", 1);
	EXPECT_FALSE(node_exists("x-motor"));
	EXPECT_FALSE(class_exists("x-motor"));
	EXPECT_EQ(log.count("Registered character driver y-motor"), 1);
	EXPECT_EQ(log.count("Registered character driver x-motor"), 0);
}

TEST_F(Load, NeitherAxisSupportedLoadsWithNoDeviceAndNoMessage)
{
	KernelLog log;
	ModuleParams p;
	set_param(p, 'X', "SUPPORT", "0");
	set_param(p, 'Y', "SUPPORT", "0");
	ASSERT_EQ(load_panstep(p), 0);
	EXPECT_TRUE(module_loaded("panstep"));
	expect_nothing_registered();
	for (const auto &r : log.all())
		EXPECT_EQ(r.text.find("motor"), std::string::npos) << r.text;
}

TEST_F(Load, DefaultsOnlyFailWithTheModelMessagesForThePanAxis)
{
	KernelLog log;
	EXPECT_EQ(load_panstep({}), -EINVAL);
	EXPECT_FALSE(module_loaded("panstep"));
	EXPECT_EQ(log.count_level("motor model (null) match failed", kern_err), 1);
	EXPECT_EQ(log.count_level("motor 0 init failed", kern_err), 1);
	EXPECT_EQ(log.count("motor 1 init failed"), 0);
	expect_nothing_registered();
}

TEST_F(Load, UnknownTiltModelAfterAGoodPanAxisFailsAndUnregistersThePanAxis)
{
	KernelLog log;
	ModuleParams p = both_axes_params();
	set_param(p, 'Y', "MODEL", "24byj48_64"); // letter case differs: no match
	EXPECT_EQ(load_panstep(p), -EINVAL);
	EXPECT_FALSE(module_loaded("panstep"));
	EXPECT_EQ(log.count("Registered character driver x-motor"), 1);
	EXPECT_EQ(log.count_level("motor model 24byj48_64 match failed", kern_err), 1);
	EXPECT_EQ(log.count_level("motor 1 init failed", kern_err), 1);
	expect_nothing_registered();
	// Nothing stayed behind that would stop a good load.
	ASSERT_EQ(load_panstep(both_axes_params()), 0);
	expect_node("x-motor", 0);
}

TEST_F(Load, AngleErrorFailsTheLoadWithTheAnglesInTheMessage)
{
	KernelLog log;
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "PHY_START_ANGLE", "5"); // above the user start angle 0
	EXPECT_EQ(load_panstep(p), -EINVAL);
	EXPECT_EQ(log.count_level(
			  "motor angle error: phy start:5 phy end:25 usr start:0 usr end:20",
			  kern_err),
		  1);
	EXPECT_EQ(log.count_level("motor 0 init failed", kern_err), 1);
	expect_nothing_registered();
}

TEST_F(Load, TakenMajorDropsEveryAxisButTheLoadSucceeds)
{
	ASSERT_EQ(load_module("majorhog"), 0);
	ASSERT_TRUE(char_major_registered(motor_major));
	KernelLog log;
	ASSERT_EQ(load_panstep(both_axes_params()), 0);
	EXPECT_EQ(log.count_level("can't get major 151 for gpio motor", kern_err), 2);
	EXPECT_EQ(log.count("Registered character driver x-motor"), 0);
	for (const char *name : {"x-motor", "y-motor"}) {
		EXPECT_FALSE(class_exists(name)) << name;
		EXPECT_FALSE(node_exists(name)) << name;
	}
	ASSERT_EQ(unload_panstep(), 0);
	EXPECT_EQ(unload_module("majorhog"), 0);
	EXPECT_FALSE(char_major_registered(motor_major));
}

TEST_F(Load, GpioNumberOf512IsRefusedButTheAxisRegistersAndCountsItsSteps)
{
	KernelLog log;
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "GPIO_C", "512");
	ASSERT_EQ(load_panstep(p), 0);
	EXPECT_EQ(log.count_level("invalid motor gpio 512", kern_err), 1);
	expect_node("x-motor", 0);

	clear_trace();
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 16, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 16);
	EXPECT_EQ(log.count_level("invalid motor gpio 512", kern_err), 2);
	for (const auto &w : read_trace()) // no line was requested
		EXPECT_NE(w.how, 'o') << w.line;
	EXPECT_EQ(line_state(x_first_line).label, "-");
}

TEST_F(Load, LineHeldByAnotherConsumerFailsTheRequestAndIsNeverDriven)
{
	int chip = open_steptrace_chip();
	ASSERT_GE(chip, 0);
	const unsigned held = x_first_line + 2; // coil C
	int holder = hold_lines(chip, {held - 256}, "holder");
	ASSERT_GE(holder, 0);
	KernelLog log;
	ASSERT_EQ(load_panstep(x_axis_params()), 0);
	const char *failed = "x-motor failed to request motor gpios errno -16";
	EXPECT_EQ(log.count_level(failed, kern_err), 1);

	clear_trace();
	{
		Axis x("x-motor");
		ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 16, 0, MOTOR_FLAG_WAIT), 0);
		EXPECT_EQ(x.status().steps, 16);
	}
	EXPECT_EQ(log.count_level(failed, kern_err), 2);
	int on_held = 0, on_others = 0;
	for (const auto &w : read_trace())
		(w.line == held ? on_held : on_others) += w.line >= x_first_line && w.line < x_first_line + 4;
	EXPECT_EQ(on_held, 0);
	EXPECT_GT(on_others, 0); // the free lines got the sequence all the same
	EXPECT_EQ(line_state(held).label, "holder");
	close(holder);
	close(chip);
}

TEST_F(Load, InterfaceWithoutAnInstallerDropsThatAxisOnly)
{
	KernelLog log;
	ModuleParams p = both_axes_params();
	set_param(p, 'X', "INTERFACE", "1");
	ASSERT_EQ(load_panstep(p), 0);
	EXPECT_EQ(log.count_level("failed to init motor hw", kern_err), 1);
	EXPECT_FALSE(node_exists("x-motor"));
	EXPECT_FALSE(class_exists("x-motor"));
	expect_node("y-motor", 1);
}

TEST_F(Load, ReloadingWithOtherParametersTakesTheNewValues)
{
	ASSERT_EQ(load_panstep(x_axis_params()), 0);
	ASSERT_EQ(unload_panstep(), 0);
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "END_ANGLE", "10");
	ASSERT_EQ(load_panstep(p), 0);
	Axis x("x-motor");
	ASSERT_TRUE(x.is_open());
	motor_info info = {};
	ASSERT_EQ(x.info(info), 0);
	EXPECT_EQ(info.angle_range, 10);
	EXPECT_EQ(info.max_steps, 113);
}

} // namespace
