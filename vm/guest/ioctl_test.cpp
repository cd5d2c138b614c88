// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The five commands through a real file descriptor: records, validation, error numbers and
// messages, the open mode check and the status dump.
#include "kernel_log.h"
#include "panstep_env.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace
{

constexpr int kern_err = 3, kern_default = 4;

class Ioctl : public ::testing::Test
{
protected:
	void SetUp() override { ASSERT_EQ(load_panstep(both_axes_params()), 0); }
	void TearDown() override { EXPECT_EQ(unload_panstep(), 0); }
};

TEST_F(Ioctl, InfoDescribesTheAxisGeometryWithReservedBytesZero)
{
	struct {
		const char *name;
		motor_info want;
	} cases[] = {
	    {"x-motor", {20, 900, 227, -56, 284, 0, 1, {0, 0, 0}}},
	    {"y-motor", {30, 900, 120, -8, 128, 0, 1, {0, 0, 0}}},
	};
	for (const auto &c : cases) {
		Axis axis(c.name);
		ASSERT_TRUE(axis.is_open()) << c.name;
		motor_info got;
		memset(&got, 0xAA, sizeof(got));
		ASSERT_EQ(axis.info(got), 0);
		EXPECT_EQ(memcmp(&got, &c.want, sizeof(got)), 0) << c.name;
	}
}

TEST_F(Ioctl, StatusAfterLoadHasPositionZeroSpeedLimitAndReservedBytesZero)
{
	Axis x("x-motor");
	unsigned char raw[16];
	memset(raw, 0xAA, sizeof(raw));
	ASSERT_EQ(x.ioctl(MOTOR_IOC_GET_STATUS, raw), 0);
	motor_status s;
	memcpy(&s, raw, sizeof(s));
	EXPECT_EQ(s.steps, 0);
	EXPECT_EQ(s.speed, 900);
	EXPECT_EQ(s.is_rotating, 0);
	EXPECT_EQ(s.is_calibrating, 0);
	EXPECT_EQ(s.direction, 1);
	// The five fields take bytes 0 to 6; the rest is reserved.
	for (int i = 7; i < 16; i++)
		EXPECT_EQ(raw[i], 0) << "byte " << i;
}

TEST_F(Ioctl, BadUserAddressesGiveEfault)
{
	Axis x("x-motor");
	void *bad[] = {nullptr, reinterpret_cast<void *>(1),
		       reinterpret_cast<void *>(0xffff888000000000ul)};
	for (void *p : bad) {
		for (unsigned long cmd : {MOTOR_IOC_GET_INFO, MOTOR_IOC_GET_STATUS,
					  MOTOR_IOC_SET_LIMIT, MOTOR_IOC_ACTION})
			EXPECT_EQ(x.ioctl(cmd, p), -EFAULT) << std::hex << cmd << " " << p;
	}
	// A record that runs off the end of a mapping into an unmapped page.
	long page = sysconf(_SC_PAGESIZE);
	auto *map = static_cast<char *>(
	    mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	ASSERT_NE(map, MAP_FAILED);
	ASSERT_EQ(munmap(map + page, page), 0);
	for (unsigned long cmd : {MOTOR_IOC_GET_INFO, MOTOR_IOC_SET_LIMIT, MOTOR_IOC_ACTION})
		EXPECT_EQ(x.ioctl(cmd, map + page - 8), -EFAULT) << std::hex << cmd;
	munmap(map, page);
	EXPECT_EQ(x.status().is_rotating, 0); // the refused action did nothing
}

TEST_F(Ioctl, WrongTypeNrOrEncodingIsRefusedWithItsMessage)
{
	Axis x("x-motor");
	unsigned char buf[16] = {};
	const struct {
		unsigned long cmd;
		int result;
		const char *message;
	} cases[] = {
	    {0x8010AB00, -ENOTTY, "gpio motors cmd type error!"},
	    {0x0000DF04, -ENOTTY, "gpio motors cmd type error!"},
	    {0x8010DE05, -ENOTTY, "gpio motors cmd NR error!"},
	    {0x0000DEFF, -ENOTTY, "gpio motors cmd NR error!"},
	    {0x8010DE03, -ENOTTY, "unsupported gpio motors cmd"}, // ACTION, read direction
	    {0x8008DE00, -ENOTTY, "unsupported gpio motors cmd"}, // GET_INFO, 8 bytes
	    {0x4010DE04, -ENOTTY, "unsupported gpio motors cmd"}, // DUMP with a record
	    {0xC010DE01, -ENOTTY, "unsupported gpio motors cmd"},
	};
	for (const auto &c : cases) {
		KernelLog log;
		EXPECT_EQ(x.ioctl(c.cmd, buf), c.result) << std::hex << c.cmd;
		EXPECT_EQ(log.count_level(c.message, kern_err), 1) << std::hex << c.cmd;
	}
}

TEST_F(Ioctl, OpenWithWriteAccessIsRefusedAndReadOnlyOpensCoexist)
{
	// The log message shows that the refusal comes from the driver's own check of the open mode
	// and not from the node's file permissions.
	for (int mode : {O_WRONLY, O_RDWR}) {
		KernelLog log;
		Axis w("x-motor", mode);
		EXPECT_FALSE(w.is_open());
		EXPECT_EQ(w.open_error(), EACCES);
		EXPECT_EQ(log.count_level("You can't open the RO devices RW!", kern_default), 1);
	}
	Axis a("x-motor"), b("x-motor");
	EXPECT_TRUE(a.is_open());
	EXPECT_TRUE(b.is_open());
}

TEST_F(Ioctl, LimitsWithMinAboveMaxAreRefusedAndAnEqualPairRestoresTheFullRange)
{
	Axis x("x-motor");
	EXPECT_EQ(x.set_limit(10, 9), -EINVAL);
	ASSERT_EQ(x.set_limit(10, 100), 0);
	KernelLog log;
	// 101 and 9 are one step outside the limits 10 to 100 on either side.
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 101), -EINVAL);
	EXPECT_EQ(log.count_level("abs mv steps_pos:101 invalid", kern_err), 1);
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 9), -EINVAL);
	// Limits outside the user range are taken as they are but the range still bounds moves.
	ASSERT_EQ(x.set_limit(-50, 1000), 0);
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, -1), -EINVAL);
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 228), -EINVAL);
	// Equal limits do not pin the axis to step 5: the dump shows 0 and 227 again, and a move to
	// 227 works.
	ASSERT_EQ(x.set_limit(5, 5), 0);
	ASSERT_EQ(x.dump(), 0);
	EXPECT_TRUE(log.contains("limit_min:0 limit_max:227 "));
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 227, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 227);
}

TEST_F(Ioctl, ActionValidationFollowsTheRangeAndTypeRules)
{
	Axis x("x-motor");
	const struct {
		int32_t type;
		int16_t value;
		uint32_t flags;
		int result;
		const char *message;
	} cases[] = {
	    {-1, 0, 0, -EINVAL, "motor_action unknown type:-1!"},
	    {6, 0, 0, -EINVAL, "motor_action unknown type:6!"},
	    {MOTOR_ACTION_ABS_MOVE, 228, 0, -EINVAL, "abs mv steps_pos:228 invalid"},
	    {MOTOR_ACTION_ABS_MOVE, -1, 0, -EINVAL, "abs mv steps_pos:-1 invalid"},
	    {MOTOR_ACTION_ABS_MOVE, -57, MOTOR_FLAG_PHY, -EINVAL, "abs mv steps_pos:-57 invalid"},
	    {MOTOR_ACTION_ABS_MOVE, 285, MOTOR_FLAG_PHY, -EINVAL, "abs mv steps_pos:285 invalid"},
	    {MOTOR_ACTION_CALIBRATE, 0, 0, -EINVAL, nullptr},
	    {MOTOR_ACTION_CALIBRATE_STAY, 0x0100, 0, -EINVAL, nullptr}, // direction byte 0
	    {MOTOR_ACTION_STOP, 0, 0, 0, nullptr},
	    {MOTOR_ACTION_ABS_MOVE, 0, MOTOR_FLAG_WAIT, 0, nullptr}, // already there
	};
	for (const auto &c : cases) {
		KernelLog log;
		EXPECT_EQ(x.action(c.type, c.value, 0, c.flags), c.result)
		    << c.type << " " << c.value;
		if (c.message) {
			EXPECT_EQ(log.count_level(c.message, kern_err), 1) << c.message;
		}
	}
	EXPECT_TRUE(x.wait_idle());
	EXPECT_EQ(x.status().steps, 0);
}

TEST_F(Ioctl, DumpLogsFiveLinesAtTheDefaultLevel)
{
	Axis x("x-motor");
	KernelLog log;
	ASSERT_EQ(x.dump(), 0);
	const char *want[] = {
	    "name:x-motor, steps:0 speed:900 step_freq:0 curr_freq:0 is_rotating:0 "
	    "is_calibrating:0 rotate_steps:0 rotate_index:0 direction:1",
	    "start_angle:0 end_angle:20 max_steps:227 limit_min:0 limit_max:227 "
	    "forward_direction:1 step0_angle:0 max_speed:900",
	    "model: name:24BYJ48_64 phase:4 teeth:8 r_ration:64 r_ration_div:1 beats:8 "
	    "start_freq:500 response_freq:1000",
	    "construct: phy_min_steps:-56 phy_max_steps:284 phy_start_angle:-5 "
	    "phy_end_angle:25 master teeth:10 slave teeth:10",
	    "-------------------------------------------",
	};
	const auto &got = log.all();
	ASSERT_EQ(got.size(), 5u);
	for (size_t i = 0; i < 5; i++) {
		EXPECT_EQ(got[i].text, want[i]);
		EXPECT_EQ(got[i].level, kern_default);
	}
}

// A caller in a loop of bad commands and dumps: the log gets the first few of each kind
// (10 in 5 s, the kernel's default), then at most a line saying how many were suppressed.
// Where the guest clock follows the host's the loop may span more than one interval.
TEST_F(Ioctl, BadCommandsInALoopAddOnlyAFewDozenLines)
{
	Axis x("x-motor");
	KernelLog log;
	timespec t0, t1;
	clock_gettime(CLOCK_MONOTONIC, &t0);
	for (int i = 0; i < 1000; i++) {
		unsigned char rec[16] = {};
		ASSERT_EQ(x.ioctl(0x8010AB00, rec), -ENOTTY);
		ASSERT_EQ(x.action(-1, 0), -EINVAL);
		ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 228), -EINVAL);
	}
	for (int i = 0; i < 300; i++)
		ASSERT_EQ(x.dump(), 0);
	clock_gettime(CLOCK_MONOTONIC, &t1);
	const auto &got = log.all();
	double secs = double(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
	printf("RATE-LIMIT-TEST 3000 bad commands and 300 dumps in %.1f s: %zu kernel log lines\n",
	       secs, got.size());
	ASSERT_FALSE(got.empty());
	EXPECT_EQ(got[0].text, "gpio motors cmd type error!");
	EXPECT_EQ(got[0].level, kern_err);
	EXPECT_GE(log.count_level("motor_action unknown type:-1!", kern_err), 1);
	// an interval: 10 of the ioctl's kind, 10 of the actions', 10 dumps of 5 lines, and a
	// count of those suppressed for each kind
	const size_t per_interval = 10 + 10 + 10 * 5 + 3;
	size_t intervals = size_t(secs / 5) + 1;
	EXPECT_LE(got.size(), per_interval * intervals);
}

} // namespace
