// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Module parameters, init and exit on the simulation, with failure
// injection for every registration step.
#include <cstring>

#include "harness.h"

namespace
{

using ksim::Op;
using panstep_test::log_count;
using panstep_test::log_text;

// Checks the module parameter list, then loads and unloads the driver under many conditions and
// compares what the simulation has registered, logged and left alive. Most tests set motor_params,
// call load() and compare registered(), which flattens the simulation's state into one string. Two
// kinds of failure are kept apart: a bad model, geometry or line fails the whole load before
// anything is registered, while a registration that fails drops just its own axis and load() still
// returns 0.
TEST(ModuleParams, NamesTypesAndDefaults)
{
	struct Param {
		std::string name, type;
	};
	std::vector<Param> got;
	for (const char *axis : {"CONFIG_X_MOTOR_", "CONFIG_Y_MOTOR_"}) {
// P turns each entry of the driver's parameter list into its name and type as text, so the list is
// checked in order, once per axis prefix.
#define P(suffix, field, type, desc) got.push_back({std::string(axis) + #suffix, #type});
		MOTOR_PARAM_LIST(P)
#undef P
	}
	const char *names[] = {"SUPPORT",
			       "MODEL",
			       "GPIO_A",
			       "GPIO_B",
			       "GPIO_C",
			       "GPIO_D",
			       "GPIO_OPP",
			       "PWM_SET",
			       "INTERFACE",
			       "MAX_SPEED",
			       "DIRECTION",
			       "FORWARD_DIRECTION",
			       "START_ANGLE",
			       "END_ANGLE",
			       "PHY_START_ANGLE",
			       "PHY_END_ANGLE",
			       "CONSTRUCT_MASTER_TEETH",
			       "CONSTRUCT_SLAVE_TEETH",
			       "ACC_AND_DEC_DISABLE"};
	const char *types[] = {"int",	"charp", "int",	   "int",    "int", "int",   "int",
			       "int",	"int",	 "ushort", "int",    "int", "short", "short",
			       "short", "short", "ushort", "ushort", "int"};
	ASSERT_EQ(got.size(), 38u);
	for (size_t i = 0; i < 38; i++) {
		std::string want =
		    std::string(i < 19 ? "CONFIG_X_MOTOR_" : "CONFIG_Y_MOTOR_") + names[i % 19];
		EXPECT_EQ(got[i].name, want);
		EXPECT_EQ(got[i].type, types[i % 19]) << want;
	}
	// defaults: SUPPORT 1, FORWARD_DIRECTION 1, MODEL null, everything else 0
	struct motor_params want {
	};
	want.support = 1;
	want.forward_direction = 1;
	const struct motor_params *all[] = {&motor_param_defaults, &motor_params[0],
					    &motor_params[1]};
	// motor_params is read here as the process starts with it. Driver::SetUp writes support 0 into
	// it, so this test holds only while no such fixture has run in the same process.
	for (const struct motor_params *p : all) {
		EXPECT_EQ(p->model, nullptr);
		// The comparison covers the whole struct, so a field added with a non-zero default fails
		// here without being named.
		EXPECT_EQ(std::memcmp(p, &want, sizeof want), 0);
	}
	static_assert(sizeof(motor_params[0].max_speed) == 2 &&
		      sizeof(motor_params[0].start_angle) == 2);
}

class Module : public panstep_test::Driver
{
protected:
	void both()
	{
		panstep_test::set_params(panstep_test::standard_params(0),
					 panstep_test::standard_params(1));
	}
	// Names of what is registered now, one string, for comparisons.
	static std::string registered()
	{
		// The cdevs come last and as a count, so a simulation with nothing registered reads "cdevs
		// 0".
		std::string s;
		for (const auto &r : ksim::regions())
			s += "region " + std::to_string(KS_MAJOR(r.devno)) + ":" +
			     std::to_string(KS_MINOR(r.devno)) + " " + r.name + "; ";
		for (const auto &c : ksim::classes())
			s += "class " + c + "; ";
		for (const auto &d : ksim::devices())
			s += "device " + d.name + " " + std::to_string(KS_MAJOR(d.devno)) + ":" +
			     std::to_string(KS_MINOR(d.devno)) + "; ";
		s += "cdevs " + std::to_string(ksim::cdev_count());
		return s;
	}
	static std::string both_registered(unsigned major = 151)
	{
		std::string m = std::to_string(major);
		return "region " + m + ":0 motor; region " + m +
		       ":1 motor; class x-motor; class y-motor; device x-motor " + m +
		       ":0; device y-motor " + m + ":1; cdevs 2";
	}
};

TEST_F(Module, BothAxesRegisterAndUnregister)
{
	both();
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(registered(), both_registered());
	EXPECT_EQ(log_count(6, "Registered character driver x-motor\n"), 1) << log_text();
	EXPECT_EQ(log_count(6, "Registered character driver y-motor\n"), 1);
	EXPECT_EQ(ksim::log().size(), 2u);
	EXPECT_EQ(ksim::log()[0].text, "Registered character driver x-motor\n");
	ASSERT_NE(dev(0), nullptr);
	ASSERT_NE(dev(1), nullptr);
	EXPECT_EQ(dev(1)->devno, KS_MKDEV(151, 1));
	EXPECT_EQ(dev(0)->speed, 900);
	EXPECT_EQ(dev(0)->direction, 1);
	EXPECT_EQ(ksim::cdev_priv(KS_MKDEV(151, 1)), dev(1));
	unload();
	EXPECT_EQ(registered(), "cdevs 0");
	EXPECT_EQ(ksim::live_objects(), 0);
	EXPECT_EQ(motor_devs[0], nullptr);
}

TEST_F(Module, NoAxisSupported)
{
	// Driver::SetUp switched both axes off, and a load without an axis still succeeds.
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(registered(), "cdevs 0");
	EXPECT_TRUE(ksim::log().empty());
	EXPECT_EQ(ksim::live_objects(), 0);
}

TEST_F(Module, TiltOnly)
{
	struct motor_params off {
	};
	panstep_test::set_params(off, panstep_test::standard_params(1));
	ASSERT_EQ(load(), 0);
	// The minor stays 1 although tilt is the only axis: it follows the axis index, not the order
	// of registration.
	EXPECT_EQ(registered(), "region 151:1 motor; class y-motor; device y-motor 151:1; cdevs 1");
	EXPECT_EQ(dev(0), nullptr);
	EXPECT_STREQ(dev(1)->config->name, "y-motor");
	EXPECT_EQ(dev(1)->config->axis, 1);
	EXPECT_STREQ(dev(1)->config->hw->name, "y-motor");
	EXPECT_STREQ(dev(1)->config->hw->gpios[3].label, "y_D");
	EXPECT_EQ(motor_hws[0].name[0], '\0');
}

TEST_F(Module, MajorTaken)
{
	// Takes both minors, so each axis fails on its own number and logs its own line, which makes
	// the count below 2. The load still returns 0.
	ASSERT_EQ(ks_register_chrdev_region(KS_MKDEV(151, 0), 2, "other"), 0);
	both();
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(log_count(3, "can't get major 151 for gpio motor\n"), 2) << log_text();
	EXPECT_EQ(registered(), "region 151:0 other; region 151:1 other; cdevs 0");
	EXPECT_EQ(dev(0), nullptr);
	EXPECT_EQ(dev(1), nullptr);
	EXPECT_EQ(ksim::live_objects(), 0);
	ks_unregister_chrdev_region(KS_MKDEV(151, 0), 2);
}

TEST_F(Module, DynamicMajor)
{
	motor_major = 0;
	both();
	ASSERT_EQ(load(), 0);
	// 254 is the number the simulation hands out; both axes must share it, and it is stored back
	// in motor_major.
	EXPECT_EQ(registered(), both_registered(254));
	EXPECT_EQ(motor_major, 254u);
}

TEST_F(Module, DefaultsOnly)
{
	panstep_test::set_params(motor_param_defaults, motor_param_defaults);
	EXPECT_EQ(load(), -KS_EINVAL);
	// support defaults to 1, so a load with no parameters set tries the pan axis and stops at its
	// null model. The tilt axis has the same defaults, but with just two lines in the log it is
	// not reached.
	ASSERT_EQ(ksim::log().size(), 2u) << log_text();
	EXPECT_EQ(ksim::log()[0].text, "motor model (null) match failed\n");
	EXPECT_EQ(ksim::log()[0].level, 3);
	EXPECT_EQ(ksim::log()[1].text, "motor 0 init failed\n");
	EXPECT_EQ(ksim::log()[1].level, 3);
	EXPECT_EQ(registered(), "cdevs 0");
	EXPECT_EQ(ksim::live_objects(), 0);
}

// A load that fails has made nothing a process could open in the meantime: every axis is
// checked (model, geometry, lines) before the first is registered.
TEST_F(Module, FailingLoadRegistersNothing)
{
	// tilt spoils the tilt axis while the pan axis stays valid. The fault is thus in the second
	// axis, where a driver that checked and registered one axis at a time would already have
	// published the first.
	struct Case {
		const char *what;
		void (*tilt)(struct motor_params *);
		std::vector<std::string> log;
	};
	const Case cases[] = {
	    {"bad model",
	     [](struct motor_params *p) { p->model = const_cast<char *>("24byj48_64"); },
	     {"motor model 24byj48_64 match failed\n", "motor 1 init failed\n"}},
	    {"the tilt axis's defaults (supported, no model)",
	     [](struct motor_params *p) { *p = motor_param_defaults; },
	     {"motor model (null) match failed\n", "motor 1 init failed\n"}},
	    {"angle error",
	     [](struct motor_params *p) { p->phy_end_angle = 300; },
	     {"motor angle error: phy start:0 phy end:300 usr start:10 usr end:350\n",
	      "motor 1 init failed\n"}},
	    {"a line on a controller that can sleep",
	     [](struct motor_params *) { ksim::set_gpio_can_sleep(panstep_test::kYLines[2]); },
	     {"y-motor: gpio 22 is on a controller that can sleep, which the step timer cannot "
	      "drive\n",
	      "motor 1 init failed\n"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ksim::reset();
		struct motor_params y = panstep_test::standard_params(1);
		// Runs after the reset because the last case marks gpio 22 in the simulation itself, not
		// in the parameters.
		c.tilt(&y);
		panstep_test::set_params(panstep_test::standard_params(0), y);
		EXPECT_EQ(load(), -KS_EINVAL);
		ASSERT_EQ(ksim::log().size(), c.log.size()) << log_text();
		for (size_t i = 0; i < c.log.size(); i++) {
			EXPECT_EQ(ksim::log()[i].text, c.log[i]);
			EXPECT_EQ(ksim::log()[i].level, 3);
		}
		// Counts the calls, not just what is left: an axis registered and then taken back would
		// pass the check on registered() below but fail here.
		for (ksim::Op op :
		     {ksim::Op::register_region, ksim::Op::cdev_add, ksim::Op::class_create,
		      ksim::Op::device_create, ksim::Op::gpio_request})
			EXPECT_EQ(ksim::calls(op), 0) << static_cast<int>(op);
		EXPECT_EQ(registered(), "cdevs 0");
		EXPECT_EQ(ksim::live_objects(), 0);
		EXPECT_EQ(motor_devs[0], nullptr);
	}
}

TEST_F(Module, RegistrationFailuresDropOnlyThatAxis)
{
	struct Case {
		const char *what;
		Op op;
		int nth;
		const char *message; // error level; null: dropped without a message
	};
	// nth picks a call made for the pan axis, which is set up first; the second work item still
	// belongs to it. The -12 in the cdev message is -ENOMEM.
	const Case cases[] = {
	    {"memory", Op::alloc, 1, nullptr},
	    {"lock", Op::mutex_create, 1, nullptr},
	    {"work item", Op::work_create, 2, nullptr},
	    {"device number", Op::register_region, 1, "can't get major 151 for gpio motor\n"},
	    {"timer", Op::timer_create, 1, "failed to init motor hw\n"},
	    {"cdev", Op::cdev_add, 1, "Error -12 adding x-motor dev\n"},
	    {"class", Op::class_create, 1, "failed in creating class.\n"},
	    {"device", Op::device_create, 1, "failed in creating device.\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ksim::reset();
		both();
		ksim::fail_nth(c.op, c.nth);
		ASSERT_EQ(load(), 0);
		EXPECT_EQ(dev(0), nullptr);
		ASSERT_NE(dev(1), nullptr);
		// Whatever the pan axis had registered before the failing step is gone again, and the tilt
		// axis is complete.
		EXPECT_EQ(registered(),
			  "region 151:1 motor; class y-motor; device y-motor 151:1; cdevs 1");
		std::vector<std::string> want;
		if (c.message)
			want.push_back(c.message);
		want.push_back("Registered character driver y-motor\n");
		std::vector<std::string> got;
		for (const auto &l : ksim::log()) {
			got.push_back(l.text);
			// The last line is the tilt axis's success at level 6, and a line before it is an
			// error at level 3. Comparing addresses tells which element is the last.
			EXPECT_EQ(l.level, &l == &ksim::log().back() ? 6 : 3);
		}
		EXPECT_EQ(got, want);
		// the tilt axis works
		EXPECT_EQ(motor_move_to(dev(1), 50, 0, MOTOR_FLAG_WAIT), 0);
		EXPECT_EQ(dev(1)->steps, 50);
		unload();
		EXPECT_EQ(registered(), "cdevs 0");
		EXPECT_EQ(ksim::live_objects(), 0);
	}
}

TEST_F(Module, InterfaceOtherThanGpioIsRefused)
{
	for (int iface : {1, 2, -1, 1000}) {
		SCOPED_TRACE(iface);
		ksim::reset();
		struct motor_params x = panstep_test::standard_params(0);
		x.interface = iface;
		panstep_test::set_params(x, panstep_test::standard_params(1));
		// Unlike a wrong model, a wrong interface does not fail the load: the axis is dropped with
		// the same message as when its timer cannot be created.
		ASSERT_EQ(load(), 0);
		EXPECT_EQ(dev(0), nullptr);
		EXPECT_EQ(log_count(3, "failed to init motor hw\n"), 1) << log_text();
		EXPECT_EQ(motor_hws[0].name[0], '\0');
		EXPECT_EQ(registered(),
			  "region 151:1 motor; class y-motor; device y-motor 151:1; cdevs 1");
		// Each pass has to unload before the next one resets the simulation under the driver.
		unload();
	}
}

TEST_F(Module, UnloadDuringMovementAndCalibration)
{
	for (int calibrating : {0, 1}) {
		SCOPED_TRACE(calibrating ? "calibration" : "movement");
		ksim::reset();
		both();
		ASSERT_EQ(load(), 0);
		motor_dev *x = dev(0);
		if (calibrating)
			ASSERT_EQ(motor_calibrate(x, 1, 0, 0), 0);
		else
			ASSERT_EQ(motor_move_to(x, 3000, 0, 0), 0);
		ASSERT_EQ(motor_move_to(dev(1), 3000, 0, 0), 0);
		// Waits up to 60 s of virtual time for the pan axis to pass step 500, so that the unload
		// finds it in motion.
		ASSERT_TRUE(ksim::run_until([x] { return x->steps > 500; }, 60000000000ULL));
		unload();
		EXPECT_EQ(registered(), "cdevs 0");
		EXPECT_EQ(ksim::live_objects(), 0);
		for (unsigned l : panstep_test::kXLines) {
			EXPECT_EQ(ksim::gpio_level(l), 0);
			EXPECT_FALSE(ksim::gpio_requested(l));
		}
		for (unsigned l : panstep_test::kYLines)
			EXPECT_EQ(ksim::gpio_level(l), 0);
		// nothing runs any more
		size_t writes = ksim::gpio_writes().size();
		uint64_t callbacks = ksim::timer_callbacks();
		// Ten seconds of virtual time without a GPIO write or a timer callback show that unload
		// stopped the stepping and did not merely release the lines.
		ksim::sleep_ms(10000);
		EXPECT_EQ(ksim::gpio_writes().size(), writes);
		EXPECT_EQ(ksim::timer_callbacks(), callbacks);
	}
}

TEST_F(Module, ReloadAfterUnload)
{
	both();
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(motor_move_to(dev(0), 100, 0, MOTOR_FLAG_WAIT), 0);
	unload();
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(registered(), both_registered());
	// The position does not survive a reload: the 100 steps made under the first load are gone.
	EXPECT_EQ(dev(0)->steps, 0);
}

} // namespace
