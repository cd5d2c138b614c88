// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Allocation failures on the device's kernel: every fault point of a both-axes load fails
// once, in turn, and the load either fails with ENOMEM leaving nothing registered, or loads
// (an axis may be dropped) and unloads leaving nothing; then the same for an open of a node
// and for each command. The run's kernel-log and leak checks cover what the kernel says.
// Runs where the kernel has fault injection (the 4.19 boards) on one processor.
#include "fault_injection.h"
#include "kernel_log.h"
#include "panstep_env.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

const char *const axes[] = {"x-motor", "y-motor"};

bool exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

std::string tainted()
{
	std::ifstream in("/proc/sys/kernel/tainted");
	std::string v;
	in >> v;
	return v;
}

// What of an axis is registered: its class, its device under /sys/devices/virtual (where the
// class's directory holds it), its node.
struct AxisState {
	bool cls, dir, node;
	bool any() const { return cls || dir || node; }
};

AxisState axis_state(const std::string &name)
{
	return {class_exists(name), exists("/sys/devices/virtual/" + name), node_exists(name)};
}

// Empty when nothing of the driver is left, else what is.
std::string leftovers()
{
	std::string left;
	if (module_loaded("panstep"))
		left += " module";
	if (char_major_registered(motor_major))
		left += " major";
	for (const char *a : axes) {
		AxisState s = axis_state(a);
		if (s.cls)
			left += std::string(" /sys/class/") + a;
		if (s.dir)
			left += std::string(" /sys/devices/virtual/") + a;
		if (s.node)
			left += std::string(" /dev/") + a;
	}
	return left;
}

std::string log_lines(KernelLog &log)
{
	std::string s;
	for (const auto &r : log.take())
		s += "  <" + std::to_string(r.level) + "> " + r.text + "\n";
	return s;
}

class Faults : public ::testing::Test
{
protected:
	void SetUp() override
	{
		if (sysconf(_SC_NPROCESSORS_ONLN) != 1)
			GTEST_SKIP() << "the fault walk runs on the uniprocessor board";
		if (!inj_.unavailable().empty())
			GTEST_SKIP() << inj_.unavailable();
		ASSERT_EQ(leftovers(), "");
		taint_ = tainted();
	}
	void TearDown() override
	{
		if (module_loaded("panstep")) {
			EXPECT_EQ(unload_panstep(), 0);
		}
		if (!taint_.empty()) {
			EXPECT_EQ(tainted(), taint_) << "the walk tainted the kernel";
		}
	}

	// finit_module with the nth fault point failing: the loader's result (0 or -errno);
	// reached false when the load had fewer fault points.
	int load_failing(int n, bool &reached)
	{
		int fd = open("/modules/panstep.ko", O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			return -errno;
		std::string args = module_args(both_axes_params());
		int r = 0;
		reached = inj_.fail_nth(n, [&] {
			r = syscall(SYS_finit_module, fd, args.c_str(), 0) == 0 ? 0 : -errno;
		});
		close(fd);
		return r;
	}

	FaultInjection inj_;
	std::string taint_;
};

TEST_F(Faults, EveryAllocationOfABothAxesLoadFailsInTurnAndLeavesNothingBehind)
{
	int points = 0, enomem = 0, both = 0, pan_only = 0, tilt_only = 0, neither = 0;
	int nodeless = 0;
	for (int n = 1; n < 5000; n++) {
		KernelLog log;
		bool reached = false;
		int r = load_failing(n, reached);
		if (!reached) {
			// fewer fault points than n: this load ran without an injected failure
			ASSERT_EQ(r, 0) << log_lines(log);
			for (const char *a : axes) {
				AxisState s = axis_state(a);
				EXPECT_TRUE(s.cls && s.dir && s.node) << a;
			}
			ASSERT_EQ(unload_panstep(), 0);
			EXPECT_EQ(leftovers(), "");
			break;
		}
		points = n;
		if (r != 0) {
			EXPECT_EQ(r, -ENOMEM) << "fault point " << n << "\n" << log_lines(log);
			enomem++;
		} else {
			bool on[2];
			for (int a = 0; a < 2; a++) {
				AxisState s = axis_state(axes[a]);
				on[a] = s.any();
				// a node may be missing: devtmpfs's own allocation failed
				EXPECT_TRUE(!s.any() || (s.cls && s.dir))
				    << "fault point " << n << ": " << axes[a]
				    << " half registered\n"
				    << log_lines(log);
				nodeless += s.cls && !s.node;
			}
			(on[0] && on[1] ? both : on[0] ? pan_only : on[1] ? tilt_only : neither)++;
			EXPECT_EQ(unload_panstep(), 0) << "fault point " << n;
		}
		std::string left = leftovers();
		if (!left.empty()) {
			// later loads would only repeat it: stop at the first
			ADD_FAILURE() << "fault point " << n << " left" << left << "\n"
				      << log_lines(log);
			break;
		}
	}
	printf("FAULTS load of both axes: %d fault points; ENOMEM %d, loaded with both axes %d, "
	       "pan only %d, tilt only %d, neither %d; registered without a node %d; "
	       "%d caches not fault points\n",
	       points, enomem, both, pan_only, tilt_only, neither, nodeless,
	       inj_.unmarked_caches());
	EXPECT_GT(points, 0);
}

// The driver's open and commands allocate nothing; the fault points there are the kernel's
// (the path name, the file). Each failing leaves the axis as it was.
TEST_F(Faults, OpenAndEveryCommandFailInTurnWithoutHarm)
{
	ASSERT_EQ(load_panstep(both_axes_params()), 0);
	int open_failed = 0;
	int open_points = inj_.count_points([&] {
		int fd = open("/dev/x-motor", O_RDONLY | O_CLOEXEC);
		if (fd >= 0)
			close(fd);
		else
			open_failed += errno == ENOMEM ? 1 : 1000;
	});
	EXPECT_EQ(open_failed, open_points) << "an open failed otherwise than with ENOMEM";

	Axis x("x-motor");
	ASSERT_TRUE(x.is_open());
	motor_info info{};
	motor_status st{};
	motor_limit lim{0, 100, {}};
	motor_action step{MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 0, 1, {}};
	struct Command {
		const char *name;
		unsigned long cmd;
		void *arg;
	} commands[] = {
	    {"GET_INFO", MOTOR_IOC_GET_INFO, &info},
	    {"GET_STATUS", MOTOR_IOC_GET_STATUS, &st},
	    {"SET_LIMIT", MOTOR_IOC_SET_LIMIT, &lim},
	    {"ACTION (a step, waited for)", MOTOR_IOC_ACTION, &step},
	    {"DUMP", MOTOR_IOC_DUMP, nullptr},
	};
	std::string counts;
	int actions = 0;
	for (const Command &c : commands) {
		int bad = 0;
		int points = inj_.count_points([&] {
			bad += x.ioctl(c.cmd, c.arg) != 0;
			actions += c.cmd == MOTOR_IOC_ACTION;
		});
		EXPECT_EQ(bad, 0) << c.name << " failed under an injected fault";
		counts += std::string(", ") + c.name + " " + std::to_string(points);
	}
	EXPECT_EQ(x.status().steps, actions) << "every ACTION made its one step";
	printf("FAULTS fault points: open %d%s\n", open_points, counts.c_str());
}

} // namespace
