// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Unbinding and binding the panstep platform driver through sysfs on a board whose device tree
// has a cambase,panstep node: repeated, with files of the axes open across the unbind (their
// calls fail with ENODEV, a poll reports POLLERR | POLLHUP, a blocked read is woken), then
// unloads and loads. No movement: the board's host compares every line change with the
// movements its guest reports. Skipped on a board without such a node.
#include "kernel_log.h"
#include "panstep_env.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{

const std::string kDriver = "/sys/bus/platform/drivers/panstep";

// The platform device made from the cambase,panstep node, or "".
std::string panstep_device()
{
	const std::string devices = "/sys/bus/platform/devices";
	std::string found;
	DIR *d = opendir(devices.c_str());
	if (!d)
		return found;
	while (dirent *e = readdir(d)) {
		std::ifstream in(devices + "/" + e->d_name + "/of_node/compatible");
		std::string compatible;
		if (std::getline(in, compatible, '\0') && compatible == "cambase,panstep") {
			found = e->d_name;
			break;
		}
	}
	closedir(d);
	return found;
}

// Writes value to a sysfs attribute: 0 or the negative errno.
int write_attr(const std::string &path, const std::string &value)
{
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	ssize_t n = write(fd, value.data(), value.size());
	int err = n == ssize_t(value.size()) ? 0 : n < 0 ? -errno : -EIO;
	close(fd);
	return err;
}

bool exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

class Bind : public ::testing::Test
{
protected:
	void SetUp() override
	{
		device_ = panstep_device();
		if (device_.empty())
			GTEST_SKIP() << "no cambase,panstep platform device on this board";
		ASSERT_EQ(load_panstep({}), 0);
		ASSERT_TRUE(bound()) << "the node's device is not bound after the load";
	}
	void TearDown() override
	{
		if (module_loaded("panstep")) {
			EXPECT_EQ(unload_panstep(), 0);
		}
		// nothing the kernel complains about (an oops or a warning panics the board)
		for (const auto &r : log_.all())
			EXPECT_GT(r.level, 3) << r.text;
	}
	bool bound() const { return exists(kDriver + "/" + device_); }
	int unbind() { return write_attr(kDriver + "/unbind", device_); }
	int bind() { return write_attr(kDriver + "/bind", device_); }
	static bool nodes(bool present)
	{
		return node_exists("x-motor") == present && node_exists("y-motor") == present;
	}
	static void expect_axis_works(const char *name)
	{
		Axis a(name);
		ASSERT_TRUE(a.is_open()) << name << ": " << strerror(a.open_error());
		motor_info info{};
		EXPECT_EQ(a.info(info), 0) << name;
		EXPECT_GT(info.max_steps, 0) << name;
		motor_status st{};
		EXPECT_EQ(a.status(st), 0) << name;
	}

	std::string device_;
	KernelLog log_;
};

TEST_F(Bind, UnbindAndBindRepeatedTakeTheNodesAwayAndBringThemBack)
{
	for (int round = 0; round < 5; round++) {
		SCOPED_TRACE(round);
		ASSERT_EQ(unbind(), 0);
		EXPECT_FALSE(bound());
		EXPECT_TRUE(nodes(false));
		EXPECT_FALSE(class_exists("x-motor"));
		EXPECT_EQ(unbind(), -ENODEV) << "a second unbind of the same device";
		ASSERT_EQ(bind(), 0);
		EXPECT_TRUE(bound());
		EXPECT_TRUE(nodes(true));
		expect_axis_works("x-motor");
		expect_axis_works("y-motor");
	}
	// the load's and the five binds'
	EXPECT_EQ(log_.count("Registered character driver x-motor"), 6);
}

TEST_F(Bind, EveryCallOfAFileOpenAcrossTheUnbindFailsCleanly)
{
	Axis x("x-motor"), y("y-motor"), reader("x-motor"), poller("y-motor");
	ASSERT_TRUE(x.is_open() && y.is_open() && reader.is_open() && poller.is_open());
	// asleep in the driver when the unbind comes
	ssize_t read_result = 0;
	int read_errno = 0, poll_result = 0;
	short revents = 0;
	std::thread blocked_read([&] {
		motor_event e;
		read_result = read(reader.fd(), &e, sizeof(e));
		read_errno = errno;
	});
	std::thread blocked_poll([&] {
		pollfd p = {poller.fd(), POLLIN, 0};
		poll_result = poll(&p, 1, 60000);
		revents = p.revents;
	});
	sleep_ms(300);
	ASSERT_EQ(unbind(), 0);
	blocked_read.join();
	blocked_poll.join();
	EXPECT_EQ(read_result, -1);
	EXPECT_EQ(read_errno, ENODEV);
	EXPECT_EQ(poll_result, 1);
	EXPECT_EQ(revents & (POLLERR | POLLHUP), POLLERR | POLLHUP);

	for (Axis *a : {&x, &y}) {
		motor_info info{};
		EXPECT_EQ(a->info(info), -ENODEV);
		motor_status st{};
		EXPECT_EQ(a->status(st), -ENODEV);
		EXPECT_EQ(a->set_limit(0, 10), -ENODEV);
		EXPECT_EQ(a->action(MOTOR_ACTION_REL_MOVE, 10, 0, MOTOR_FLAG_WAIT), -ENODEV);
		EXPECT_EQ(a->action(MOTOR_ACTION_STOP, 0), -ENODEV);
		EXPECT_EQ(a->dump(), -ENODEV);
		motor_event e;
		int fl = fcntl(a->fd(), F_GETFL);
		ASSERT_EQ(fcntl(a->fd(), F_SETFL, fl | O_NONBLOCK), 0);
		errno = 0;
		EXPECT_EQ(read(a->fd(), &e, sizeof(e)), -1);
		EXPECT_EQ(errno, ENODEV);
		pollfd p = {a->fd(), POLLIN, 0};
		EXPECT_EQ(poll(&p, 1, 0), 1);
		EXPECT_EQ(p.revents & (POLLERR | POLLHUP), POLLERR | POLLHUP);
	}
	// the open files hold the module, not the device
	long r = syscall(SYS_delete_module, "panstep", O_NONBLOCK);
	int err = errno;
	EXPECT_EQ(r, -1);
	EXPECT_TRUE(err == EWOULDBLOCK || err == EBUSY) << strerror(err);

	// bound again: new files reach the new axes, the old ones still nothing
	ASSERT_EQ(bind(), 0);
	expect_axis_works("x-motor");
	motor_info info{};
	EXPECT_EQ(x.info(info), -ENODEV);
}

TEST_F(Bind, UnloadAndLoadAfterAnUnbindBindTheNodeAgain)
{
	for (int round = 0; round < 3; round++) {
		SCOPED_TRACE(round);
		{
			Axis x("x-motor");
			ASSERT_TRUE(x.is_open());
			ASSERT_EQ(unbind(), 0);
			motor_info info{};
			EXPECT_EQ(x.info(info), -ENODEV);
		}
		// unbound, with no file open: the unload takes what is left
		ASSERT_EQ(unload_panstep(), 0);
		EXPECT_FALSE(exists(kDriver));
		EXPECT_FALSE(char_major_registered(motor_major));
		ASSERT_EQ(load_panstep({}), 0);
		EXPECT_TRUE(bound());
		EXPECT_TRUE(nodes(true));
		expect_axis_works("y-motor");
	}
}

} // namespace
