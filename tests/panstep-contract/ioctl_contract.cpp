// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The five commands through an open file: records, validation, error numbers and messages,
// the open mode check, limits and the status dump. The pan axis of the test chip's two-axis
// set: user range 0..227 steps, mechanical -56..284, speed limit 900.
#include "contract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace panstep_contract
{
namespace
{

// The ioctl's messages share one rate limit: 10 in 5 s.
constexpr int kRateBurst = 10;
constexpr int kRateIntervalMs = 5000;

class Ioctl : public Contract
{
protected:
	void SetUp() override
	{
		Contract::SetUp();
		load(both_axes_set());
		rig().mark_log();
	}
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
		unsigned char raw[16];
		memset(raw, 0xAA, sizeof(raw));
		ASSERT_EQ(axis.ioctl(MOTOR_IOC_GET_INFO, raw), 0);
		EXPECT_EQ(memcmp(raw, &c.want, sizeof(raw)), 0) << c.name;
		// little-endian on the wire
		EXPECT_EQ(raw[4] | raw[5] << 8, c.want.max_steps) << c.name;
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
	for (int i = 7; i < 16; i++)
		EXPECT_EQ(raw[i], 0) << "byte " << i;
}

TEST_F(Ioctl, StatusFollowsTheMovementAndItsSpeed)
{
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 40, 300), 0);
	EXPECT_EQ(x.status().is_rotating, 1);
	ASSERT_TRUE(x.wait_idle());
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 20, 300, MOTOR_FLAG_WAIT), 0);
	motor_status s = x.status();
	EXPECT_EQ(s.steps, 20);
	EXPECT_EQ(s.speed, 300);
	EXPECT_EQ(s.direction, -1);
	EXPECT_EQ(s.is_rotating, 0);
}

TEST_F(Ioctl, BadUserAddressesGiveEfault)
{
	if (!rig().any_user_address())
		GTEST_SKIP() << "user memory here is the records the backend maps";
	Axis x("x-motor");
	void *bad[] = {nullptr, reinterpret_cast<void *>(1),
		       reinterpret_cast<void *>(~uintptr_t(0) - 0xffff)};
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
	const char *type = "gpio motors cmd type error!", *nr = "gpio motors cmd NR error!",
		   *unsupported = "unsupported gpio motors cmd";
	const struct {
		unsigned long cmd;
		int result;
		const char *message; // null: none
	} cases[] = {
	    {0x8010DE00, 0, nullptr},
	    {0x8010DE01, 0, nullptr},
	    {0x8010DF00, -ENOTTY, type},
	    {0x4010DD03, -ENOTTY, type},
	    {0x00000000, -ENOTTY, type},
	    {0x8010AB00, -ENOTTY, type},
	    {0x0000DF04, -ENOTTY, type},
	    {0x8010DE05, -ENOTTY, nr},
	    {0x0000DEFF, -ENOTTY, nr},
	    {0x8010DE03, -ENOTTY, unsupported}, // ACTION, read direction
	    {0xC010DE03, -ENOTTY, unsupported},
	    {0x4008DE03, -ENOTTY, unsupported}, // ACTION, 8 bytes
	    {0x4010DE00, -ENOTTY, unsupported},
	    {0x8008DE00, -ENOTTY, unsupported}, // GET_INFO, 8 bytes
	    {0x0010DE04, -ENOTTY, unsupported},
	    {0x4010DE04, -ENOTTY, unsupported}, // DUMP with a record
	    {0x8000DE01, -ENOTTY, unsupported},
	    {0xC010DE01, -ENOTTY, unsupported},
	    {0x8010DE02, -ENOTTY, unsupported},
	};
	int messages = 0;
	for (const auto &c : cases) {
		if (c.message && messages > 0 && messages % kRateBurst == 0)
			rig().sleep_ms(kRateIntervalMs + 100); // the next burst of the rate limit
		messages += c.message != nullptr;
		rig().mark_log();
		unsigned char rec[16] = {};
		EXPECT_EQ(x.ioctl(c.cmd, rec), c.result) << std::hex << c.cmd;
		if (c.message) {
			EXPECT_EQ(log_count(c.message, Level::error), 1) << std::hex << c.cmd;
		}
		// the simulation's log is the driver's alone
		if (rig().virtual_time()) {
			EXPECT_EQ(rig().log().size(), c.message ? 1u : 0u) << std::hex << c.cmd;
		}
	}
	// Every NR of the type byte with GET_INFO's size and direction: 0 and 1 are commands,
	// 2..4 commands with another encoding, the rest no command. The message of each is
	// checked where waiting out the rate limit costs nothing.
	for (unsigned long n = 0; n <= 255; n++) {
		if (rig().virtual_time()) {
			rig().sleep_ms(kRateIntervalMs + 100);
			rig().mark_log();
		}
		unsigned char rec[16] = {};
		EXPECT_EQ(x.ioctl(0x8010DE00ul | n, rec), n <= 1 ? 0 : -ENOTTY) << n;
		if (rig().virtual_time() && n >= 2) {
			EXPECT_EQ(log_count(n <= 4 ? unsupported : nr, Level::error), 1) << n;
		}
	}
}

TEST_F(Ioctl, OpenWithWriteAccessIsRefusedAndReadOnlyOpensCoexist)
{
	for (int mode : {O_WRONLY, O_RDWR}) {
		rig().mark_log();
		Axis w("x-motor", mode);
		EXPECT_FALSE(w.is_open());
		EXPECT_EQ(w.open_error(), EACCES);
		EXPECT_EQ(log_count("You can't open the RO devices RW!", Level::plain), 1);
	}
	Axis a("x-motor"), b("x-motor");
	EXPECT_TRUE(a.is_open());
	EXPECT_TRUE(b.is_open());
	EXPECT_EQ(a.status().steps, 0);
	EXPECT_EQ(b.status().steps, 0);
}

TEST_F(Ioctl, LimitsWithMinAboveMaxAreRefusedAndAnEqualPairRestoresTheFullRange)
{
	Axis x("x-motor");
	const struct {
		int min, max;
		int result;
		int want_min, want_max; // as the dump shows them
	} cases[] = {
	    {100, 200, 0, 100, 200},	   {201, 200, -EINVAL, 100, 200}, {5, 5, 0, 0, 227},
	    {-1000, 9000, 0, -1000, 9000}, {-7, -7, 0, 0, 227},		  {0, 1, 0, 0, 1},
	};
	for (const auto &c : cases) {
		motor_limit lim;
		memset(&lim, 0xEE, sizeof(lim)); // the reserved bytes are ignored
		lim.limit_min = int16_t(c.min);
		lim.limit_max = int16_t(c.max);
		EXPECT_EQ(x.ioctl(MOTOR_IOC_SET_LIMIT, &lim), c.result) << c.min << ".." << c.max;
		rig().mark_log();
		ASSERT_EQ(x.dump(), 0);
		std::string want = "limit_min:" + std::to_string(c.want_min) +
				   " limit_max:" + std::to_string(c.want_max) + " ";
		EXPECT_TRUE(log_contains(want)) << c.min << ".." << c.max << ": " << want;
	}
	EXPECT_EQ(x.set_limit(10, 9), -EINVAL);
	ASSERT_EQ(x.set_limit(10, 100), 0);
	rig().mark_log();
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 101), -EINVAL);
	EXPECT_EQ(log_count("abs mv steps_pos:101 invalid", Level::error), 1);
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 9), -EINVAL);
	// the limits narrow a run to the end too
	EXPECT_EQ(x.action(MOTOR_ACTION_ROTATE, 1, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 100);
	// Limits outside the user range are taken as they are but the range still bounds moves.
	ASSERT_EQ(x.set_limit(-50, 1000), 0);
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, -1), -EINVAL);
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 228), -EINVAL);
	ASSERT_EQ(x.set_limit(5, 5), 0);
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
	    {1000, 0, 0, -EINVAL, "motor_action unknown type:1000!"},
	    {INT32_MIN, 0, 0, -EINVAL, "motor_action unknown type:-2147483648!"},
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
		rig().mark_log();
		EXPECT_EQ(x.action(c.type, c.value, 0, c.flags), c.result)
		    << c.type << " " << c.value;
		if (c.message) {
			EXPECT_EQ(log_count(c.message, Level::error), 1) << c.message;
		}
	}
	EXPECT_TRUE(x.wait_idle());
	EXPECT_EQ(x.status().steps, 0);
}

TEST_F(Ioctl, ActionsMoveWithinTheirRanges)
{
	Axis x("x-motor");
	const struct {
		int32_t type;
		int16_t value;
		uint32_t flags;
		int result;
		int16_t end;
	} cases[] = {
	    {MOTOR_ACTION_ROTATE, 1, MOTOR_FLAG_WAIT, 0, 227},
	    {MOTOR_ACTION_ROTATE, 0x0100, MOTOR_FLAG_WAIT, 0, 0}, // direction byte 0: low end
	    {MOTOR_ACTION_ROTATE, 0x00FF, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY, 0, -56}, // byte -1
	    {MOTOR_ACTION_ROTATE, 0x0101, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY, 0, 284},
	    {MOTOR_ACTION_ABS_MOVE, 100, MOTOR_FLAG_WAIT, 0, 100},
	    {MOTOR_ACTION_ABS_MOVE, 228, MOTOR_FLAG_WAIT, -EINVAL, 100},
	    {MOTOR_ACTION_ABS_MOVE, -56, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY, 0, -56},
	    {MOTOR_ACTION_ABS_MOVE, 300, MOTOR_FLAG_WAIT | MOTOR_FLAG_NO_CLAMP, -EINVAL, -56},
	    {MOTOR_ACTION_REL_MOVE, -100, MOTOR_FLAG_WAIT, 0, 0},
	    {MOTOR_ACTION_REL_MOVE, -60, MOTOR_FLAG_WAIT | MOTOR_FLAG_NO_CLAMP, 0, -60},
	    // clamped: bits 3-31 of the flags are ignored
	    {MOTOR_ACTION_REL_MOVE, 20, MOTOR_FLAG_WAIT | 0xFFFFFFF8u, 0, 0},
	    {MOTOR_ACTION_STOP, 0, 0, 0, 0},
	    {MOTOR_ACTION_CALIBRATE, 0x0100, MOTOR_FLAG_WAIT, -EINVAL, 0},
	    {MOTOR_ACTION_CALIBRATE_STAY, 1, MOTOR_FLAG_WAIT, 0, 284},
	    {MOTOR_ACTION_CALIBRATE, -1, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY, 0, 284},
	};
	for (const auto &c : cases) {
		rig().mark_log();
		EXPECT_EQ(x.action(c.type, c.value, 800, c.flags), c.result)
		    << "type " << c.type << " value " << c.value;
		if (c.type == MOTOR_ACTION_ABS_MOVE && c.result) {
			EXPECT_EQ(
			    log_count("abs mv steps_pos:" + std::to_string(c.value) + " invalid",
				      Level::error),
			    1);
		}
		ASSERT_TRUE(x.wait_idle());
		EXPECT_EQ(x.status().steps, c.end) << "type " << c.type << " value " << c.value;
	}
}

TEST_F(Ioctl, EveryActionIsBusyDuringCalibration)
{
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_CALIBRATE, 1), 0);
	// into the sweep; on a real board the checks must come before its end (0.8 s)
	if (rig().virtual_time())
		rig().sleep_ms(100);
	rig().mark_log();
	for (int type : {0, 1, 2, 3, 4, 5, -1, 6})
		EXPECT_EQ(x.action(type, 1, 0, MOTOR_FLAG_WAIT), -EBUSY) << type;
	EXPECT_EQ(log_count("motor_action unknown type:-1!", Level::error), 0);
	if (rig().virtual_time()) {
		EXPECT_TRUE(rig().log().empty());
	}
	// status and limits still work
	motor_status s = x.status();
	EXPECT_EQ(s.is_calibrating, 1);
	EXPECT_EQ(s.is_rotating, 1);
	EXPECT_EQ(x.set_limit(1, 2), 0);
	ASSERT_TRUE(x.wait_idle());
	EXPECT_EQ(x.status().steps, -56);
	EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 2, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 2);
}

TEST_F(Ioctl, DumpLogsFiveLinesAtTheDefaultLevel)
{
	Axis x("x-motor");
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
	auto got = rig().log();
	ASSERT_EQ(got.size(), 5u);
	for (size_t i = 0; i < 5; i++) {
		EXPECT_EQ(got[i].text, want[i]);
		EXPECT_EQ(got[i].level, Level::plain);
	}
	EXPECT_EQ(strlen(want[4]), 43u);
	// after a movement: its speed, the step frequency it took and where the ramp ended
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 100, 300, MOTOR_FLAG_WAIT), 0);
	ASSERT_TRUE(x.wait_idle());
	rig().mark_log();
	ASSERT_EQ(x.dump(), 0);
	got = rig().log();
	want[0] = "name:x-motor, steps:100 speed:300 step_freq:341 curr_freq:100 is_rotating:0 "
		  "is_calibrating:0 rotate_steps:0 rotate_index:4 direction:1";
	ASSERT_EQ(got.size(), 5u);
	for (size_t i = 0; i < 5; i++) {
		EXPECT_EQ(got[i].text, want[i]);
		EXPECT_EQ(got[i].level, Level::plain);
	}
}

// A caller in a loop of bad commands and dumps: each kind of message comes at most 10 times
// in 5 s (the kernel's default), the first ones with their words; then a line says how many
// were suppressed. Where the guest clock follows the host's the loop may span more than one
// interval: there only a bound is checked.
TEST_F(Ioctl, BadCommandsInALoopAddOnlyAFewDozenLines)
{
	Axis x("x-motor");
	uint64_t t0 = rig().now_ns();
	for (int i = 0; i < 1000; i++) {
		unsigned char rec[16] = {};
		ASSERT_EQ(x.ioctl(0x8010DF00, rec), -ENOTTY);
		ASSERT_EQ(x.ioctl(0x8010DE05, rec), -ENOTTY);
		ASSERT_EQ(x.ioctl(0x8010DE03, rec), -ENOTTY);
		ASSERT_EQ(x.action(99, 0), -EINVAL);
		ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, -1000), -EINVAL);
		if (i < 300) {
			ASSERT_EQ(x.dump(), 0);
		}
	}
	double secs = double(rig().now_ns() - t0) / 1e9;
	auto got = rig().log();
	printf("RATE-LIMIT-TEST 5000 bad commands and 300 dumps in %.1f s: %zu kernel log lines\n",
	       secs, got.size());
	ASSERT_FALSE(got.empty());
	EXPECT_EQ(got[0].text, "gpio motors cmd type error!");
	EXPECT_EQ(got[0].level, Level::error);
	EXPECT_GE(log_count("motor_action unknown type:99!", Level::error), 1);
	// an interval: 10 of the ioctl's kind, 10 of the actions', 10 dumps of 5 lines, and a
	// count of those suppressed for each kind
	const size_t per_interval = 10 + 10 + 10 * 5 + 3;
	EXPECT_LE(got.size(), per_interval * (size_t(secs / 5) + 1));
	if (!rig().virtual_time())
		return;
	// one interval exactly (1 ms a dump): the first of each kind in order
	ASSERT_LT(secs, 5.0);
	EXPECT_EQ(got.size(), 10u + 10u + 10u * 5u);
	EXPECT_EQ(log_count("gpio motors cmd type error!", Level::error), 4);
	EXPECT_EQ(log_count("motor_action unknown type:99!", Level::error), 5);
	rig().sleep_ms(kRateIntervalMs);
	rig().mark_log();
	unsigned char rec[16] = {};
	ASSERT_EQ(x.ioctl(0x8010DF00, rec), -ENOTTY);
	got = rig().log();
	ASSERT_EQ(got.size(), 2u);
	EXPECT_NE(got[0].text.find(": 2990 callbacks suppressed"), std::string::npos)
	    << got[0].text;
	EXPECT_EQ(got[1].text, "gpio motors cmd type error!");
}

} // namespace
} // namespace panstep_contract
