// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// An unbind (the platform driver's remove) while files of the axes are open: every later call
// of such a file fails with -ENODEV (a poll reports POLLERR | POLLHUP), a caller asleep in the
// driver is woken with that error, the removed axes' lines are never written again, their
// memory goes with the last close, and a bind brings the nodes back.
#include "harness.h"

#include <functional>

namespace
{

using File = panstep_test::AxisFile;
using panstep_test::log_text;

constexpr unsigned kHangup = KS_POLLERR | KS_POLLHUP;

class Unbind : public panstep_test::Driver
{
protected:
	void SetUp() override
	{
		Driver::SetUp();
		panstep_test::set_params(motor_param_defaults, motor_param_defaults);
		bind();
	}
	void TearDown() override
	{
		if (bound_)
			ksim::remove();
		Driver::TearDown();
	}
	void bind()
	{
		ASSERT_EQ(ksim::probe(panstep_test::standard_node(true, true)), 0) << log_text();
		bound_ = true;
	}
	void unbind()
	{
		ksim::remove();
		bound_ = false;
	}
	bool bound_ = false;
};

TEST_F(Unbind, EveryCallOfAFileOpenAcrossItFailsCleanly)
{
	File x, y;
	ASSERT_EQ(panstep_sim::open_dev(KS_MKDEV(151, 0), false, &x), 0);
	ASSERT_EQ(panstep_sim::open_dev(KS_MKDEV(151, 1), false, &y), 0);
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 40, 0, MOTOR_FLAG_WAIT), 0);
	// a movement under way on the other axis
	ASSERT_EQ(y.action(MOTOR_ACTION_REL_MOVE, 2000, 10), 0);
	unbind();
	EXPECT_TRUE(ksim::devices().empty());
	EXPECT_TRUE(ksim::regions().empty());
	EXPECT_EQ(ksim::cdev_count(), 0);
	ksim::clear_gpio_writes();

	for (File *f : {&x, &y}) {
		for (unsigned cmd : {MOTOR_IOC_GET_INFO, MOTOR_IOC_GET_STATUS, MOTOR_IOC_SET_LIMIT,
				     MOTOR_IOC_ACTION, MOTOR_IOC_DUMP}) {
			unsigned char record[MOTOR_IOC_RECORD_SIZE] = {};
			EXPECT_EQ(panstep_sim::ioctl_dev(*f, cmd, record), -KS_ENODEV) << cmd;
		}
		motor_event e;
		f->nonblock = true;
		EXPECT_EQ(panstep_sim::read_dev(*f, &e, sizeof(e)), -KS_ENODEV);
		f->nonblock = false;
		EXPECT_EQ(panstep_sim::read_dev(*f, &e, sizeof(e)), -KS_ENODEV);
		EXPECT_EQ(panstep_sim::poll_dev(*f, -1), int(kHangup));
		EXPECT_EQ(panstep_sim::poll_dev(*f, 0), int(kHangup));
	}
	panstep_sim::close_dev(x);
	EXPECT_GT(ksim::live_objects(), 0) << "y's axis still open";
	panstep_sim::close_dev(y);
	EXPECT_TRUE(ksim::gpio_writes().empty()) << "a removed axis wrote its lines";
	EXPECT_EQ(ksim::live_objects(), 0);
	File again;
	EXPECT_EQ(panstep_sim::open_dev(KS_MKDEV(151, 0), false, &again), -6); // -ENXIO
}

// chrdev_open holds the device (and so the axis record) before it calls the driver's open: an
// unbind in between leaves that open a record whose axis is gone.
TEST_F(Unbind, AnOpenThatFoundTheDeviceBeforeItIsRefused)
{
	ks_cdev *c = ksim::cdev_get(KS_MKDEV(151, 0));
	ASSERT_NE(c, nullptr);
	auto *dev = static_cast<motor_dev *>(ksim::cdev_priv(c));
	unbind();
	motor_file *mf = nullptr;
	EXPECT_EQ(motor_open(dev, 0, &mf), -KS_ENODEV);
	EXPECT_EQ(mf, nullptr);
	EXPECT_GT(ksim::live_objects(), 0) << "the record went while the device was held";
	ksim::cdev_put(c);
	EXPECT_EQ(ksim::live_objects(), 0);
}

// A caller asleep in the driver when the unbind comes: woken with the error, not left asleep
// on a queue the unbind would free, nor answered by the next bind's axis.
TEST_F(Unbind, WakesACallerAsleepInTheDriverWithTheError)
{
	struct Case {
		const char *what;
		std::function<long(File &)> call;
		long want;
	};
	const Case cases[] = {
	    {"a movement's wait",
	     [](File &f) { return f.action(MOTOR_ACTION_REL_MOVE, 3000, 10, MOTOR_FLAG_WAIT); },
	     -KS_ENODEV},
	    {"a calibration's wait",
	     [](File &f) { return f.action(MOTOR_ACTION_CALIBRATE, 1, 0, MOTOR_FLAG_WAIT); },
	     -KS_ENODEV},
	    {"a blocking read",
	     [](File &f) {
		     motor_event e;
		     return panstep_sim::read_dev(f, &e, sizeof(e));
	     },
	     -KS_ENODEV},
	    {"a poll without a bound", [](File &f) { return long(panstep_sim::poll_dev(f, -1)); },
	     long(kHangup)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (!bound_)
			bind();
		File f;
		ASSERT_EQ(panstep_sim::open_dev(KS_MKDEV(151, 0), false, &f), 0);
		long r = 1;
		int caller = ksim::spawn("caller", [&] { r = c.call(f); });
		ksim::sleep_ms(300);
		ASSERT_EQ(r, 1) << "the call did not sleep";
		unbind();
		ksim::join(caller);
		EXPECT_EQ(r, c.want);
		panstep_sim::close_dev(f);
		EXPECT_EQ(ksim::live_objects(), 0);
	}
}

TEST_F(Unbind, BindAgainBringsTheNodesBackAndTheOldFileStaysGone)
{
	for (int round = 0; round < 3; round++) {
		SCOPED_TRACE(round);
		if (!bound_)
			bind();
		File old;
		ASSERT_EQ(panstep_sim::open_dev(KS_MKDEV(151, 0), false, &old), 0);
		ASSERT_EQ(old.action(MOTOR_ACTION_REL_MOVE, 30, 0, MOTOR_FLAG_WAIT), 0);
		unbind();
		bind();
		std::string names;
		for (const auto &d : ksim::devices())
			names += d.name + " ";
		EXPECT_EQ(names, "x-motor y-motor ");

		File now;
		ASSERT_EQ(panstep_sim::open_dev(KS_MKDEV(151, 0), false, &now), 0);
		EXPECT_EQ(now.action(MOTOR_ACTION_REL_MOVE, 20, 0, MOTOR_FLAG_WAIT), 0);
		EXPECT_EQ(motor_devs[0]->steps, 20) << "the new axis starts from its own zero";
		// the old file reaches neither the new axis nor its lines
		ksim::clear_gpio_writes();
		EXPECT_EQ(old.action(MOTOR_ACTION_REL_MOVE, 20, 0, MOTOR_FLAG_WAIT), -KS_ENODEV);
		panstep_sim::close_dev(old);
		EXPECT_TRUE(ksim::gpio_writes().empty());
		EXPECT_EQ(motor_devs[0]->steps, 20);
		panstep_sim::close_dev(now);
		unbind();
		EXPECT_EQ(ksim::live_objects(), 0);
	}
}

} // namespace
