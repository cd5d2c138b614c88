// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The control device on the simulation, where it takes the simulation's seams: the records'
// layout, the binding's return codes, the user-memory model (bad addresses, short records,
// failing copies), a missing slot, an unsupported axis, the dump's sleep, a preempted
// movement request. What a caller sees through a file is the contract suite's
// (tests/panstep-contract/ioctl_contract.cpp), run here too.
#include <cstddef>
#include <cstring>

#include "harness.h"

namespace
{

static_assert(sizeof(motor_info) == 16);
static_assert(offsetof(motor_info, angle_range) == 0);
static_assert(offsetof(motor_info, max_speed) == 2);
static_assert(offsetof(motor_info, max_steps) == 4);
static_assert(offsetof(motor_info, phy_min_steps) == 6);
static_assert(offsetof(motor_info, phy_max_steps) == 8);
static_assert(offsetof(motor_info, step0_angle) == 10);
static_assert(offsetof(motor_info, forward_direction) == 12);
static_assert(offsetof(motor_info, reserved) == 13);
static_assert(sizeof(motor_status) == 16);
static_assert(offsetof(motor_status, steps) == 0);
static_assert(offsetof(motor_status, speed) == 2);
static_assert(offsetof(motor_status, is_rotating) == 4);
static_assert(offsetof(motor_status, is_calibrating) == 5);
static_assert(offsetof(motor_status, direction) == 6);
static_assert(offsetof(motor_status, reserved) == 7);
static_assert(sizeof(motor_limit) == 16);
static_assert(offsetof(motor_limit, limit_min) == 0);
static_assert(offsetof(motor_limit, limit_max) == 2);
static_assert(sizeof(motor_action) == 16);
static_assert(offsetof(motor_action, type) == 0);
static_assert(offsetof(motor_action, flags) == 4);
static_assert(offsetof(motor_action, speed) == 8);
static_assert(offsetof(motor_action, value) == 10);
static_assert(sizeof(motor_event) == 16);
static_assert(offsetof(motor_event, seq) == 0);
static_assert(offsetof(motor_event, type) == 4);
static_assert(offsetof(motor_event, steps) == 6);
static_assert(offsetof(motor_event, time_ns) == 8);
static_assert(alignof(motor_event) == 8);
static_assert(MOTOR_EVENT_ARRIVED == 1 && MOTOR_EVENT_STOPPED == 2 && MOTOR_EVENT_CALIBRATED == 3);

// A command number packs direction, size, type and number from the top bits down. GET_INFO is the
// read bit 0x80000000, size 16 as 0x00100000, type 0xDE00 and number 0; a record of another size
// would therefore be another command.
static_assert(MOTOR_IOC_GET_INFO == 0x8010DE00u);
static_assert(MOTOR_IOC_GET_STATUS == 0x8010DE01u);
static_assert(MOTOR_IOC_SET_LIMIT == 0x4010DE02u);
static_assert(MOTOR_IOC_ACTION == 0x4010DE03u);
static_assert(MOTOR_IOC_DUMP == 0x0000DE04u);
static_assert(MOTOR_IOC_ENCODE(MOTOR_IOC_READ, 0, sizeof(motor_info)) == MOTOR_IOC_GET_INFO);
static_assert(MOTOR_IOC_ENCODE(MOTOR_IOC_WRITE, 3, sizeof(motor_action)) == MOTOR_IOC_ACTION);
static_assert(MOTOR_IOC_ENCODE(MOTOR_IOC_NONE, 4, 0) == MOTOR_IOC_DUMP);
static_assert(MOTOR_FLAG_WAIT == 1 && MOTOR_FLAG_PHY == 2 && MOTOR_FLAG_NO_CLAMP == 4);
static_assert(MOTOR_ACTION_ROTATE == 0 && MOTOR_ACTION_CALIBRATE_STAY == 5);

constexpr uint64_t kMs = 1000000;

class Ioctl : public panstep_test::OpenPanAxis
{
protected:
	void SetUp() override
	{
		OpenPanAxis::SetUp();
		ksim::clear_log();
	}
};

// The binding returns -ENOIOCTLCMD for a command of its type it does not take, which the
// system call turns into ENOTTY (what the contract suites see); a foreign type is ENOTTY.
TEST_F(Ioctl, UnsupportedEncodingsReturnEnoioctlcmdForTheSystemCall)
{
	const struct {
		uint32_t cmd;
		long result;
	} cases[] = {
	    {0x8010DE03, -KS_ENOIOCTLCMD}, {0x4008DE03, -KS_ENOIOCTLCMD},
	    {0x0010DE04, -KS_ENOIOCTLCMD}, {0x8010DE02, -KS_ENOIOCTLCMD},
	    {0x8010DF00, -KS_ENOTTY},	   {0x8010DE05, -KS_ENOTTY},
	};
	for (const auto &c : cases) {
		unsigned char rec[16] = {};
		EXPECT_EQ(panstep_test::ioctl_dev(f_, c.cmd, rec), c.result) << std::hex << c.cmd;
	}
}

TEST_F(Ioctl, StatusWithoutAGetStatusSlotCopiesNothing)
{
	auto slot = d_->get_status;
	d_->get_status = nullptr;
	unsigned char untouched[16];
	std::memset(untouched, 0x55, sizeof untouched);
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_GET_STATUS, untouched), 0);
	EXPECT_EQ(untouched[0], 0x55);
	d_->get_status = slot;
}

// Calls motor_ioctl with raw addresses, because here the mapping itself is under test. The dump is
// absent from the list, as it carries no record.
TEST_F(Ioctl, BadUserMemory)
{
	const uint32_t cmds[] = {MOTOR_IOC_GET_INFO, MOTOR_IOC_GET_STATUS, MOTOR_IOC_SET_LIMIT,
				 MOTOR_IOC_ACTION};
	for (uint32_t cmd : cmds) {
		EXPECT_EQ(motor_ioctl(d_, cmd, 0), -KS_EFAULT) << std::hex << cmd;
		EXPECT_EQ(motor_ioctl(d_, cmd, 0x1000), -KS_EFAULT) << std::hex << cmd;
	}
	// a record that ends one byte short
	unsigned char buf[16] = {};
	// Only 15 of the record's 16 bytes are mapped; the whole range has to be accessible before
	// anything is copied.
	unsigned long u = ksim::user_map(buf, 15);
	EXPECT_EQ(motor_ioctl(d_, MOTOR_IOC_GET_INFO, u), -KS_EFAULT);
	ksim::user_unmap(buf);
	// a failing copy after the check
	motor_limit lim{};
	lim.limit_min = 10;
	lim.limit_max = 20;
	ksim::fail_nth(ksim::Op::copy_from_user, 1);
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_SET_LIMIT, &lim), -KS_EFAULT);
	// A failed copy must leave the limits as they were.
	EXPECT_EQ(d_->config->limit_min, 0);
	ksim::fail_nth(ksim::Op::copy_to_user, 1);
	unsigned char rec[16];
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_GET_STATUS, rec), -KS_EFAULT);
	EXPECT_EQ(d_->is_rotating, 0);
	EXPECT_TRUE(ksim::log().empty());
}

// Clearing the support flag on an open device turns each request into a silent success, even a
// command number that decoding would refuse.
TEST_F(Ioctl, UnsupportedAxisIgnoresEverything)
{
	motor_support[0] = 0;
	EXPECT_EQ(panstep_test::ioctl_dev(f_, 0x1234, nullptr), 0);
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_DUMP, nullptr), 0);
	EXPECT_TRUE(ksim::log().empty());
	// Put back so that the close and the unload in TearDown see the axis as it was loaded.
	motor_support[0] = 1;
}

// The dump sleeps 1 ms after its lines (which bounds a caller's dump loop to 1000 a second).
TEST_F(Ioctl, DumpSleepsOneMillisecond)
{
	ksim::clear_sleeps();
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_DUMP, nullptr), 0);
	ASSERT_EQ(ksim::sleeps().size(), 1u);
	EXPECT_EQ(ksim::sleeps()[0].ms, 1u);
	EXPECT_EQ(ksim::log().size(), 5u);
}

// A movement asked for while a calibration starts. The mover is preempted between ACTION's
// check and the posting of its command (a preemptible kernel may do that) while the
// calibration starts: its command must not land in the calibration's sweep, which would take
// it over and record the end stop where the axis is not.
struct PostSpy {
	static inline int (*real)(struct motor_dev *, const struct motor_cmd *) = nullptr;
	static inline bool preempted = false;
	static inline std::vector<int> calibrating_at_post; // of the movement's commands

	static int post(struct motor_dev *dev, const struct motor_cmd *cmd)
	{
		if (cmd->type == MOTOR_CMD_ABS) {
			if (!preempted) {
				preempted = true;
				ksim::sleep_ms(50);
			}
			calibrating_at_post.push_back(dev->is_calibrating);
		}
		return real(dev, cmd);
	}
};

TEST_F(Ioctl, MovementRacingACalibrationStartNeverPostsIntoIt)
{
	PostSpy::real = d_->post_cmd;
	d_->post_cmd = PostSpy::post;
	long moved = 1;
	int mover = ksim::spawn(
	    "mover", [this, &moved] { moved = f_.action(MOTOR_ACTION_ABS_MOVE, 2000, 300); });
	ASSERT_TRUE(ksim::run_until([] { return PostSpy::preempted; }, 1000 * kMs));
	EXPECT_EQ(f_.action(MOTOR_ACTION_CALIBRATE, 1, 0, MOTOR_FLAG_WAIT), 0);
	ksim::join(mover);
	settle(0);
	d_->post_cmd = PostSpy::real;

	EXPECT_TRUE(moved == 0 || moved == -KS_EBUSY) << moved;
	ASSERT_EQ(PostSpy::calibrating_at_post.size(), 1u);
	EXPECT_EQ(PostSpy::calibrating_at_post[0], 0);
	EXPECT_EQ(d_->steps, -113); // the calibration's end, after its sweep in full
}

} // namespace
