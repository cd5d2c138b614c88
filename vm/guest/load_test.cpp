// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Loading and unloading panstep with different parameter sets: what gets registered, what is
// logged, and that a failed load leaves nothing behind.
#include "coil_trace.h"
#include "kernel_log.h"
#include "panstep_env.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace
{

constexpr int kern_err = 3, kern_info = 6;

class Load : public ::testing::Test
{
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
		// A failed ASSERT leaves only this helper: the calling test goes on, with the failure
		// recorded.
		ASSERT_EQ(stat(("/dev/" + name).c_str(), &st), 0) << name;
		EXPECT_TRUE(S_ISCHR(st.st_mode));
		EXPECT_EQ(major(st.st_rdev), unsigned(motor_major));
		// minor( expands as the macro from sys/sysmacros.h, while the bare minor is the parameter,
		// so the two can share the name.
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
	// The log has to be opened before the load, since it reads only records that arrive after its
	// construction.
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
	// This checks the major as well as the class and node names, so it holds only when no other
	// module owns major 151.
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

TEST_F(Load, UnknownTiltModelAfterAGoodPanAxisFailsBeforeThePanAxisIsRegistered)
{
	KernelLog log;
	ModuleParams p = both_axes_params();
	set_param(p, 'Y', "MODEL", "24byj48_64"); // letter case differs: no match
	EXPECT_EQ(load_panstep(p), -EINVAL);
	EXPECT_FALSE(module_loaded("panstep"));
	EXPECT_EQ(log.count("Registered character driver x-motor"), 0);
	EXPECT_EQ(log.count_level("motor model 24byj48_64 match failed", kern_err), 1);
	EXPECT_EQ(log.count_level("motor 1 init failed", kern_err), 1);
	expect_nothing_registered();
	// Nothing stayed behind that would stop a good load.
	ASSERT_EQ(load_panstep(both_axes_params()), 0);
	expect_node("x-motor", 0);
}

// A process that opens the pan axis's node over and over, with a command on each open file,
// while loads fail on the tilt axis (only the pan parameters given: the tilt axis is
// supported by default, with no model). Every axis is checked before any is registered, so
// no node of a failing load is ever there to open; a file opened in such a window would
// outlive the module the loader frees (an oops in the ioctl).
TEST_F(Load, OpenerRacingFailingLoadsNeverGetsTheNode)
{
	ModuleParams p = x_axis_params();
	p.erase("CONFIG_Y_MOTOR_SUPPORT");
	std::atomic<bool> stop{false};
	std::atomic<int> opens{0}, tries{0};
	std::thread opener([&] {
		while (!stop.load()) {
			int fd = open("/dev/x-motor", O_RDONLY);
			tries++;
			if (fd < 0)
				continue;
			opens++;
			motor_info info;
			::ioctl(fd, MOTOR_IOC_GET_INFO, &info);
			close(fd);
		}
	});
	KernelLog log;
	int failed = 0;
	for (int i = 0; i < 40; i++)
		failed += load_panstep(p) == -EINVAL;
	stop = true;
	opener.join();
	EXPECT_EQ(failed, 40);
	EXPECT_EQ(opens.load(), 0) << "of " << tries.load() << " opens";
	EXPECT_GT(tries.load(), 40);
	EXPECT_EQ(log.count("Registered character driver x-motor"), 0);
	EXPECT_EQ(log.count_level("motor 1 init failed", kern_err), 40);
	expect_nothing_registered();
}

// Lines on a controller that can sleep (the test chip offered as one): the step timer could
// not drive them from its interrupt, so the load fails with a message naming the line, before
// anything is registered.
TEST_F(Load, LinesOnAControllerThatCanSleepFailTheLoad)
{
	ASSERT_EQ(unload_module("steptrace"), 0);
	int r = load_module("steptrace", {{"can_sleep", "1"}});
	if (r == 0) {
		KernelLog log;
		EXPECT_EQ(load_panstep(x_axis_params()), -EINVAL);
		EXPECT_EQ(log.count_level("x-motor: gpio " + std::to_string(x_first_line) +
					      " is on a controller that can sleep, which the step "
					      "timer cannot drive",
					  kern_err),
			  1);
		EXPECT_EQ(log.count_level("motor 0 init failed", kern_err), 1);
		expect_nothing_registered();
		EXPECT_EQ(unload_module("steptrace"), 0);
	}
	ASSERT_EQ(r, 0);
	ASSERT_EQ(load_module("steptrace"), 0);
}

TEST_F(Load, AngleErrorFailsTheLoadWithTheAnglesInTheMessage)
{
	KernelLog log;
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "PHY_START_ANGLE", "5"); // above the user start angle 0
	EXPECT_EQ(load_panstep(p), -EINVAL);
	EXPECT_EQ(log.count_level(
		      "motor angle error: phy start:5 phy end:25 usr start:0 usr end:20", kern_err),
		  1);
	EXPECT_EQ(log.count_level("motor 0 init failed", kern_err), 1);
	expect_nothing_registered();
}

TEST_F(Load, TakenMajorDropsEveryAxisButTheLoadSucceeds)
{
	// majorhog must be in place first, so that major 151 is already taken when panstep asks for
	// it.
	ASSERT_EQ(load_module("majorhog"), 0);
	ASSERT_TRUE(char_major_registered(motor_major));
	KernelLog log;
	ASSERT_EQ(load_panstep(both_axes_params()), 0);
	// Two messages, one for each axis: the first refusal does not keep the second axis from
	// trying.
	EXPECT_EQ(log.count_level("can't get major 151 for gpio motor", kern_err), 2);
	EXPECT_EQ(log.count("Registered character driver x-motor"), 0);
	for (const char *name : {"x-motor", "y-motor"}) {
		EXPECT_FALSE(class_exists(name)) << name;
		EXPECT_FALSE(node_exists(name)) << name;
	}
	// panstep goes first, and the major must still be free of it afterwards: once majorhog is
	// unloaded too, nothing may hold 151.
	ASSERT_EQ(unload_panstep(), 0);
	EXPECT_EQ(unload_module("majorhog"), 0);
	EXPECT_FALSE(char_major_registered(motor_major));
}

// A refused line request: nothing is written to the axis's lines, the movement ends at once
// without a step and its waiting caller comes back. Only sets count: a request that fails
// part-way has switched the lines it took to output before it gave them back.
int sets_on_axis(const std::vector<LevelWrite> &trace, unsigned first)
{
	int n = 0;
	for (const auto &w : trace)
		n += w.how == 's' && w.line >= first && w.line < first + 4;
	return n;
}

TEST_F(Load, GpioNumberOf512IsRefusedTheAxisRegistersAndNeverWritesItsLines)
{
	KernelLog log;
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "GPIO_C", "512");
	clear_trace();
	ASSERT_EQ(load_panstep(p), 0);
	EXPECT_EQ(log.count_level("invalid motor gpio 512", kern_err), 1);
	expect_node("x-motor", 0);

	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 16, 0, MOTOR_FLAG_WAIT), 0);
	motor_status st = x.status();
	EXPECT_EQ(st.steps, 0);
	EXPECT_EQ(st.is_rotating, 0);
	EXPECT_EQ(log.count_level("invalid motor gpio 512", kern_err), 2);
	EXPECT_EQ(sets_on_axis(read_trace(), x_first_line), 0);
	EXPECT_EQ(line_state(x_first_line).label, "-");
}

TEST_F(Load, LineHeldByAnotherConsumerStopsTheMovementWithoutAWriteUntilItIsFree)
{
	int chip = open_steptrace_chip();
	ASSERT_GE(chip, 0);
	const unsigned held = x_first_line + 2; // coil C
	int holder = hold_lines(chip, {held - test_chip_base}, "holder");
	ASSERT_GE(holder, 0);
	KernelLog log;
	clear_trace();
	ASSERT_EQ(load_panstep(x_axis_params()), 0);
	const char *failed = "x-motor failed to request motor gpios errno -16";
	EXPECT_EQ(log.count_level(failed, kern_err), 1);

	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 16, 0, MOTOR_FLAG_WAIT), 0);
	motor_status st = x.status();
	EXPECT_EQ(st.steps, 0);
	EXPECT_EQ(st.is_rotating, 0);
	EXPECT_EQ(log.count_level(failed, kern_err), 2);
	EXPECT_EQ(sets_on_axis(read_trace(), x_first_line), 0);
	EXPECT_EQ(line_state(held).label, "holder");

	close(holder);
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 16, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 16);
	EXPECT_EQ(log.count_level(failed, kern_err), 2);
	int on_held = 0;
	for (const auto &w : read_trace())
		on_held += w.line == held;
	EXPECT_GT(on_held, 0);
	expect_lines_idle_and_released(x_first_line);
	close(chip);
}

TEST_F(Load, InterfaceWithoutAnInstallerDropsThatAxisOnly)
{
	KernelLog log;
	ModuleParams p = both_axes_params();
	// Only the X axis gets this interface. Its failure is logged and the load still returns 0,
	// unlike a wrong model or wrong angles, which fail the whole load.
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
	// Halving the travel from 20 to 10 degrees shows up in both fields. At 20 degrees the axis has
	// 227 steps, and half of that without the fraction is 113.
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
