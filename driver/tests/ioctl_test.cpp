// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The control device: records, command decoding, actions, open/release, dump.
#include <cstddef>
#include <cstring>

#include "harness.h"

namespace
{

using panstep_test::File;
using panstep_test::kXLines;
using panstep_test::log_count;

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

constexpr uint32_t kX = KS_MKDEV(151, 0);
constexpr uint64_t kMs = 1000000;

class Ioctl : public panstep_test::OpenPanAxis
{
protected:
	void SetUp() override
	{
		OpenPanAxis::SetUp();
		ksim::clear_log();
	}
	motor_status status()
	{
		motor_status s;
		std::memset(&s, 0xAA, sizeof s);
		EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_GET_STATUS, &s), 0);
		return s;
	}
};

TEST_F(Ioctl, CommandDecoding)
{
	struct Case {
		uint32_t cmd;
		long result;
		const char *message; // error level, or null for none
	};
	const Case cases[] = {
	    {0x8010DE00, 0, nullptr},
	    {0x8010DE01, 0, nullptr},
	    {0x0000DE04, 0, nullptr},
	    {0x8010DF00, -KS_ENOTTY, "gpio motors cmd type error!\n"},
	    {0x4010DD03, -KS_ENOTTY, "gpio motors cmd type error!\n"},
	    {0x00000000, -KS_ENOTTY, "gpio motors cmd type error!\n"},
	    {0x8010DE05, -KS_ENOTTY, "gpio motors cmd NR error!\n"},
	    {0x0000DEFF, -KS_ENOTTY, "gpio motors cmd NR error!\n"},
	    {0x8010DE03, -KS_ENOIOCTLCMD, "unsupported gpio motors cmd\n"}, // ACTION, read bits
	    {0xC010DE03, -KS_ENOIOCTLCMD, "unsupported gpio motors cmd\n"},
	    {0x4008DE03, -KS_ENOIOCTLCMD, "unsupported gpio motors cmd\n"}, // wrong size
	    {0x4010DE00, -KS_ENOIOCTLCMD, "unsupported gpio motors cmd\n"},
	    {0x0010DE04, -KS_ENOIOCTLCMD, "unsupported gpio motors cmd\n"},
	    {0x8000DE01, -KS_ENOIOCTLCMD, "unsupported gpio motors cmd\n"},
	    {0x8010DE02, -KS_ENOIOCTLCMD, "unsupported gpio motors cmd\n"},
	};
	// each case in an interval of the messages' rate limit of its own
	constexpr unsigned kRateInterval = 5000;
	for (const Case &c : cases) {
		ksim::sleep_ms(kRateInterval);
		ksim::clear_log();
		unsigned char rec[16] = {};
		EXPECT_EQ(panstep_test::ioctl_dev(f_, c.cmd, rec), c.result) << std::hex << c.cmd;
		if (c.message) {
			EXPECT_EQ(log_count(3, c.message), 1)
			    << std::hex << c.cmd << panstep_test::log_text();
			EXPECT_EQ(ksim::log().size(), 1u);
		} else if (c.cmd != MOTOR_IOC_DUMP) {
			EXPECT_TRUE(ksim::log().empty()) << std::hex << c.cmd;
		}
	}
	// every NR of the type byte with the GET_INFO size and direction bits
	for (uint32_t nr = 0; nr <= 255; nr++) {
		ksim::sleep_ms(kRateInterval);
		ksim::clear_log();
		unsigned char rec[16] = {};
		long r = panstep_test::ioctl_dev(f_, 0x8010DE00u | nr, rec);
		if (nr <= 1) {
			EXPECT_EQ(r, 0) << nr;
		} else if (nr <= 4) {
			EXPECT_EQ(r, -KS_ENOIOCTLCMD) << nr;
			EXPECT_EQ(log_count(3, "unsupported gpio motors cmd\n"), 1);
		} else {
			EXPECT_EQ(r, -KS_ENOTTY) << nr;
			EXPECT_EQ(log_count(3, "gpio motors cmd NR error!\n"), 1);
		}
	}
}

TEST_F(Ioctl, InfoAndStatusRecords)
{
	unsigned char raw[16];
	std::memset(raw, 0xAA, sizeof raw);
	ASSERT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_GET_INFO, raw), 0);
	motor_info info;
	std::memcpy(&info, raw, sizeof info);
	EXPECT_EQ(info.angle_range, 340);
	EXPECT_EQ(info.max_speed, 900);
	EXPECT_EQ(info.max_steps, 3868);
	EXPECT_EQ(info.phy_min_steps, -113);
	EXPECT_EQ(info.phy_max_steps, 3925);
	EXPECT_EQ(info.step0_angle, 10);
	EXPECT_EQ(info.forward_direction, 1);
	for (int i = 13; i < 16; i++)
		EXPECT_EQ(raw[i], 0) << "info byte " << i;
	// little-endian layout on the wire
	EXPECT_EQ(raw[4] | raw[5] << 8, 3868);

	motor_status s = status();
	EXPECT_EQ(s.steps, 0);
	EXPECT_EQ(s.speed, 900);
	EXPECT_EQ(s.is_rotating, 0);
	EXPECT_EQ(s.is_calibrating, 0);
	EXPECT_EQ(s.direction, 1);
	for (int i = 0; i < 9; i++)
		EXPECT_EQ(s.reserved[i], 0) << "status byte " << 7 + i;

	ASSERT_EQ(action(MOTOR_ACTION_ABS_MOVE, 40, 0, 300), 0);
	s = status();
	EXPECT_EQ(s.is_rotating, 1);
	settle(0);
	ASSERT_EQ(action(MOTOR_ACTION_ABS_MOVE, 20, 0, 300), 0);
	settle(0);
	s = status();
	EXPECT_EQ(s.steps, 20);
	EXPECT_EQ(s.speed, 300);
	EXPECT_EQ(s.direction, -1);
	EXPECT_EQ(s.is_rotating, 0);

	// without a get_status slot nothing is copied
	auto slot = d_->get_status;
	d_->get_status = nullptr;
	unsigned char untouched[16];
	std::memset(untouched, 0x55, sizeof untouched);
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_GET_STATUS, untouched), 0);
	EXPECT_EQ(untouched[0], 0x55);
	d_->get_status = slot;
}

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
	unsigned long u = ksim::user_map(buf, 15);
	EXPECT_EQ(motor_ioctl(d_, MOTOR_IOC_GET_INFO, u), -KS_EFAULT);
	ksim::user_unmap(buf);
	// a failing copy after the check
	motor_limit lim{};
	lim.limit_min = 10;
	lim.limit_max = 20;
	ksim::fail_nth(ksim::Op::copy_from_user, 1);
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_SET_LIMIT, &lim), -KS_EFAULT);
	EXPECT_EQ(d_->config->limit_min, 0);
	ksim::fail_nth(ksim::Op::copy_to_user, 1);
	unsigned char rec[16];
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_GET_STATUS, rec), -KS_EFAULT);
	EXPECT_EQ(d_->is_rotating, 0);
	EXPECT_TRUE(ksim::log().empty());
}

TEST_F(Ioctl, SetLimit)
{
	struct Case {
		int min, max;
		long result;
		int want_min, want_max;
	};
	const Case cases[] = {
	    {100, 2000, 0, 100, 2000}, {2001, 2000, -KS_EINVAL, 100, 2000},
	    {5, 5, 0, 0, 3868},	       {-1000, 9000, 0, -1000, 9000},
	    {-7, -7, 0, 0, 3868},      {0, 1, 0, 0, 1},
	};
	for (const Case &c : cases) {
		motor_limit lim;
		std::memset(&lim, 0xEE, sizeof lim); // reserved bytes are ignored
		lim.limit_min = static_cast<int16_t>(c.min);
		lim.limit_max = static_cast<int16_t>(c.max);
		EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_SET_LIMIT, &lim), c.result);
		EXPECT_EQ(d_->config->limit_min, c.want_min) << c.min << ".." << c.max;
		EXPECT_EQ(d_->config->limit_max, c.want_max) << c.min << ".." << c.max;
	}
	// the user limits narrow the range of later actions
	motor_limit lim{};
	lim.limit_min = 100;
	lim.limit_max = 200;
	ASSERT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_SET_LIMIT, &lim), 0);
	EXPECT_EQ(action(MOTOR_ACTION_ABS_MOVE, 250), -KS_EINVAL);
	EXPECT_EQ(action(MOTOR_ACTION_ROTATE, 1, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(d_->steps, 200);
}

TEST_F(Ioctl, Actions)
{
	struct Case {
		int type, value;
		unsigned flags;
		long result;
		int end;
	};
	const Case cases[] = {
	    {MOTOR_ACTION_ROTATE, 1, MOTOR_FLAG_WAIT, 0, 3868},
	    {MOTOR_ACTION_ROTATE, 0x0100, MOTOR_FLAG_WAIT, 0, 0}, // direction byte 0: low end
	    {MOTOR_ACTION_ROTATE, 0x00FF, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY, 0, -113}, // byte -1
	    {MOTOR_ACTION_ROTATE, 0x0101, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY, 0, 3925},
	    {MOTOR_ACTION_ABS_MOVE, 500, MOTOR_FLAG_WAIT, 0, 500},
	    {MOTOR_ACTION_ABS_MOVE, 3869, MOTOR_FLAG_WAIT, -KS_EINVAL, 500},
	    {MOTOR_ACTION_ABS_MOVE, -113, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY, 0, -113},
	    {MOTOR_ACTION_ABS_MOVE, 4000, MOTOR_FLAG_WAIT | MOTOR_FLAG_NO_CLAMP, -KS_EINVAL, -113},
	    {MOTOR_ACTION_REL_MOVE, -500, MOTOR_FLAG_WAIT, 0, 0},
	    {MOTOR_ACTION_REL_MOVE, -300, MOTOR_FLAG_WAIT | MOTOR_FLAG_NO_CLAMP, 0, -300},
	    {MOTOR_ACTION_REL_MOVE, 100, MOTOR_FLAG_WAIT | 0xFFFFFFF8u, 0,
	     0}, // clamped: bits 3-31 ignored
	    {MOTOR_ACTION_STOP, 0, 0, 0, 0},
	    {MOTOR_ACTION_CALIBRATE, 0x0100, MOTOR_FLAG_WAIT, -KS_EINVAL, 0},
	    {MOTOR_ACTION_CALIBRATE_STAY, 1, MOTOR_FLAG_WAIT, 0, 3925},
	    {MOTOR_ACTION_CALIBRATE, -1, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY, 0, 3925},
	};
	for (const Case &c : cases) {
		ksim::clear_log();
		EXPECT_EQ(action(c.type, c.value, c.flags, 800), c.result)
		    << "type " << c.type << " value " << c.value;
		settle(0);
		EXPECT_EQ(d_->steps, c.end) << "type " << c.type << " value " << c.value;
		if (c.type == MOTOR_ACTION_ABS_MOVE && c.result) {
			EXPECT_EQ(log_count(3, "abs mv steps_pos:" + std::to_string(c.value) +
						   " invalid\n"),
				  1);
		}
	}
	for (int type : {-1, 6, 1000, INT32_MIN}) {
		ksim::clear_log();
		EXPECT_EQ(action(type, 1), -KS_EINVAL);
		EXPECT_EQ(log_count(3, "motor_action unknown type:" + std::to_string(type) + "!\n"),
			  1);
	}
}

TEST_F(Ioctl, EveryActionIsBusyDuringCalibration)
{
	ASSERT_EQ(action(MOTOR_ACTION_CALIBRATE, 1), 0);
	ksim::sleep_ms(100);
	for (int type : {0, 1, 2, 3, 4, 5, -1, 6}) {
		EXPECT_EQ(action(type, 1, MOTOR_FLAG_WAIT), -KS_EBUSY) << type;
	}
	EXPECT_TRUE(ksim::log().empty());
	// status and limits still work
	motor_status s = status();
	EXPECT_EQ(s.is_calibrating, 1);
	EXPECT_EQ(s.is_rotating, 1);
	motor_limit lim{};
	lim.limit_min = 1;
	lim.limit_max = 2;
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_SET_LIMIT, &lim), 0);
	wait_calibrate_done(d_);
	EXPECT_EQ(d_->steps, -113);
	EXPECT_EQ(action(MOTOR_ACTION_ABS_MOVE, 2, MOTOR_FLAG_WAIT), 0);
}

TEST_F(Ioctl, OpenAndRelease)
{
	File w;
	EXPECT_EQ(panstep_test::open_dev(kX, true, &w), -KS_EACCES);
	EXPECT_EQ(log_count(-1, "You can't open the RO devices RW!\n"), 1)
	    << panstep_test::log_text();
	File a, b;
	ASSERT_EQ(panstep_test::open_dev(kX, false, &a), 0);
	ASSERT_EQ(panstep_test::open_dev(kX, false, &b), 0);
	EXPECT_EQ(a.dev, d_);
	// closing mid-movement idles the lines; the next step drives them again
	ASSERT_EQ(action(MOTOR_ACTION_ABS_MOVE, 300, 0, 100), 0);
	ASSERT_TRUE(ksim::run_until([&] { return d_->steps == 10; }, 10000000000ULL));
	panstep_test::close_dev(a);
	for (unsigned l : kXLines)
		EXPECT_EQ(ksim::gpio_level(l), 0);
	ASSERT_TRUE(ksim::run_until([&] { return d_->steps == 11; }, 10000000000ULL));
	int lit = 0;
	for (unsigned l : kXLines)
		lit += ksim::gpio_level(l);
	EXPECT_GT(lit, 0);
	settle(0);
	EXPECT_EQ(d_->steps, 300);
	panstep_test::close_dev(b);
	for (unsigned l : kXLines)
		EXPECT_EQ(ksim::gpio_level(l), 0);
}

TEST_F(Ioctl, UnsupportedAxisIgnoresEverything)
{
	motor_support[0] = 0;
	EXPECT_EQ(panstep_test::ioctl_dev(f_, 0x1234, nullptr), 0);
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_DUMP, nullptr), 0);
	EXPECT_TRUE(ksim::log().empty());
	motor_support[0] = 1;
}

TEST_F(Ioctl, DumpLines)
{
	ASSERT_EQ(action(MOTOR_ACTION_ABS_MOVE, 100, MOTOR_FLAG_WAIT, 300), 0);
	settle(0);
	ksim::clear_log();
	ksim::clear_sleeps();
	EXPECT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_DUMP, nullptr), 0);
	ASSERT_EQ(ksim::sleeps().size(), 1u);
	EXPECT_EQ(ksim::sleeps()[0].ms, 1u);
	const char *want[] = {
	    "name:x-motor, steps:100 speed:300 step_freq:341 curr_freq:100 is_rotating:0 "
	    "is_calibrating:0 rotate_steps:0 rotate_index:4 direction:1\n",
	    "start_angle:10 end_angle:350 max_steps:3868 limit_min:0 limit_max:3868 "
	    "forward_direction:1 step0_angle:10 max_speed:900\n",
	    "model: name:24BYJ48_64 phase:4 teeth:8 r_ration:64 r_ration_div:1 beats:8 "
	    "start_freq:500 response_freq:1000\n",
	    "construct: phy_min_steps:-113 phy_max_steps:3925 phy_start_angle:0 phy_end_angle:355 "
	    "master teeth:1 slave teeth:1\n",
	    "-------------------------------------------\n",
	};
	ASSERT_EQ(ksim::log().size(), 5u);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(ksim::log()[i].text, want[i]);
		EXPECT_EQ(ksim::log()[i].level, -1);
	}
	EXPECT_EQ(std::strlen(want[4]), 44u);
}

// A caller in a loop of bad commands and dumps: each kind of message comes at most 10 times in
// 5 s, the first ones with their words; the next interval's first message says how many went.
TEST_F(Ioctl, MessagesACallerTriggersAreRateLimited)
{
	struct motor_action bad_type {
	};
	bad_type.type = 99;
	struct motor_action bad_pos {
	};
	bad_pos.type = MOTOR_ACTION_ABS_MOVE;
	bad_pos.value = -1000;
	for (int i = 0; i < 1000; i++) {
		unsigned char rec[16] = {};
		ASSERT_EQ(panstep_test::ioctl_dev(f_, 0x8010DF00u, rec), -KS_ENOTTY);
		ASSERT_EQ(panstep_test::ioctl_dev(f_, 0x8010DE05u, rec), -KS_ENOTTY);
		ASSERT_EQ(panstep_test::ioctl_dev(f_, 0x8010DE03u, rec), -KS_ENOIOCTLCMD);
		ASSERT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_ACTION, &bad_type), -KS_EINVAL);
		ASSERT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_ACTION, &bad_pos), -KS_EINVAL);
		if (i < 300) {
			ASSERT_EQ(panstep_test::ioctl_dev(f_, MOTOR_IOC_DUMP, nullptr), 0);
		}
	}
	// 1 ms a dump: all of this within the first interval
	ASSERT_LT(ksim::now_ns(), 5000 * kMs);
	ASSERT_FALSE(ksim::log().empty());
	EXPECT_EQ(ksim::log()[0].text, "gpio motors cmd type error!\n");
	EXPECT_EQ(ksim::log()[0].level, 3);
	// two kinds: the ioctl's own (3 messages) and the refused actions (2), and 10 dumps
	EXPECT_EQ(ksim::log().size(), 10u + 10u + 10u * 5u) << panstep_test::log_text();
	EXPECT_EQ(log_count(3, "gpio motors cmd type error!\n"), 4);
	EXPECT_EQ(log_count(3, "motor_action unknown type:99!\n"), 5);

	ksim::sleep_ms(5000);
	ksim::clear_log();
	unsigned char rec[16] = {};
	ASSERT_EQ(panstep_test::ioctl_dev(f_, 0x8010DF00u, rec), -KS_ENOTTY);
	ASSERT_EQ(ksim::log().size(), 2u) << panstep_test::log_text();
	EXPECT_EQ(ksim::log()[0].text, "ks_msg_ratelimit: 2990 callbacks suppressed\n");
	EXPECT_EQ(ksim::log()[1].text, "gpio motors cmd type error!\n");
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
	    "mover", [this, &moved] { moved = action(MOTOR_ACTION_ABS_MOVE, 2000, 0, 300); });
	ASSERT_TRUE(ksim::run_until([] { return PostSpy::preempted; }, 1000 * kMs));
	EXPECT_EQ(action(MOTOR_ACTION_CALIBRATE, 1, MOTOR_FLAG_WAIT), 0);
	ksim::join(mover);
	settle(0);
	d_->post_cmd = PostSpy::real;

	EXPECT_TRUE(moved == 0 || moved == -KS_EBUSY) << moved;
	ASSERT_EQ(PostSpy::calibrating_at_post.size(), 1u);
	EXPECT_EQ(PostSpy::calibrating_at_post[0], 0);
	EXPECT_EQ(d_->steps, -113); // the calibration's end, after its sweep in full
}

} // namespace
