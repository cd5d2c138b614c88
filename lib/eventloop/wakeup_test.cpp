// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// The wake-up socket in a long-lived process: what an earlier process or another user left at
// its path, the umask, descriptors above FD_SETSIZE, and the path at exit.
#include "eventloop/testing/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <vector>

using namespace inet_test;

namespace
{

void noop(void *) {}

// A timer added from this thread (not the loop's) makes the wake-up socket readable.
bool timer_wakes_the_socket()
{
	const int fd = registry().wake_fd;
	if (fd < 0 || fd >= FD_SETSIZE)
		return false;
	int h = inet_add_high_precision_timer(noop, nullptr, 60000, INET_TIMER_ONCE);
	pollfd p{fd, POLLIN, 0};
	bool readable = poll(&p, 1, 5000) == 1;
	char buf[8];
	(void)recv(fd, buf, sizeof(buf), 0);
	inet_del_timer(h);
	return readable;
}

// What a killed process of ours leaves: a socket file nobody receives on.
void leave_dead_socket(const std::string &path)
{
	int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	sockaddr_un a{};
	a.sun_family = AF_UNIX;
	snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
	ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
	close(fd);
}

TEST(WakeupPath, AStaleSocketOfOurOwnUserIsReplaced)
{
	SKIP_IF_WAKE_PATH_IS_ANOTHER_USERS();
	remove_wake_path_at_exit();
	leave_dead_socket(wake_path());
	::testing::internal::CaptureStdout();
	EXPECT_EQ(inet_init(), 0);
	EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(std::string(registry().wake_path), wake_path());
	EXPECT_TRUE(timer_wakes_the_socket());
}

TEST(WakeupPath, AnotherUsersFileIsLeftAloneAndAnAbstractAddressServes)
{
	SKIP_IF_WAKE_PATH_IS_ANOTHER_USERS();
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to leave a file of another user";
	remove_wake_path_at_exit();
	leave_dead_socket(wake_path());
	ASSERT_EQ(chown(wake_path().c_str(), 65534, 65534), 0);
	::testing::internal::CaptureStdout();
	EXPECT_EQ(inet_init(), 0);
	EXPECT_NE(::testing::internal::GetCapturedStdout().find("abstract address"),
		  std::string::npos);
	struct stat st;
	ASSERT_EQ(lstat(wake_path().c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, 65534u);
	EXPECT_TRUE(timer_wakes_the_socket());
}

TEST(WakeupPath, UnderUmaskZeroOnlyOurUserMaySendToIt)
{
	SKIP_IF_WAKE_PATH_IS_ANOTHER_USERS();
	remove_wake_path_at_exit();
	mode_t saved = umask(0);
	EXPECT_EQ(inet_init(), 0);
	umask(saved);
	struct stat st;
	ASSERT_EQ(stat(wake_path().c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Descriptors 3 .. limit-1 taken; returns them for closing.
std::vector<int> fill_descriptors_below(int limit)
{
	std::vector<int> taken;
	for (;;) {
		int fd = dup(1);
		if (fd < 0)
			break;
		if (fd >= limit) {
			close(fd);
			break;
		}
		taken.push_back(fd);
	}
	return taken;
}

bool raise_descriptor_limit(rlim_t to)
{
	struct rlimit r;
	if (getrlimit(RLIMIT_NOFILE, &r) != 0)
		return false;
	if (r.rlim_cur >= to)
		return true;
	r.rlim_cur = to;
	if (r.rlim_max < to)
		r.rlim_max = to;
	return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

TEST(WakeupPath, WithMoreThanFdSetSizeDescriptorsOpenItStaysInsideTheSets)
{
	if (!raise_descriptor_limit(FD_SETSIZE + 200))
		GTEST_SKIP() << "cannot raise the descriptor limit above FD_SETSIZE";
	remove_wake_path_at_exit();
	// Every descriptor up to FD_SETSIZE + 100 is open, but one low one is free again.
	std::vector<int> taken = fill_descriptors_below(FD_SETSIZE + 100);
	ASSERT_GT(taken.size(), 500u);
	close(taken[100]);
	taken.erase(taken.begin() + 100);
	EXPECT_EQ(inet_init(), 0);
	EXPECT_LT(registry().wake_fd, FD_SETSIZE);
	EXPECT_TRUE(timer_wakes_the_socket());
	for (int fd : taken)
		close(fd);
}

TEST(WakeupPath, WithNoDescriptorFreeInsideTheSetsInitFails)
{
	if (!raise_descriptor_limit(FD_SETSIZE + 200))
		GTEST_SKIP() << "cannot raise the descriptor limit above FD_SETSIZE";
	remove_wake_path_at_exit();
	std::vector<int> taken = fill_descriptors_below(FD_SETSIZE);
	::testing::internal::CaptureStdout();
	const int result = inet_init();
	for (int fd : taken)
		close(fd);
	const std::string printed = ::testing::internal::GetCapturedStdout();
	EXPECT_EQ(result, -1);
	EXPECT_EQ(printed, "wake-up socket above FD_SETSIZE!\ninit timer_triger_fd error.\n");
	EXPECT_EQ(registry().wake_fd, -1);
}

TEST(WakeupPath, AProcessThatEndsNormallyTakesItsPathAlong)
{
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
		_exit(inet_init() == 0 && access(wake_path().c_str(), F_OK) == 0 ? 0 : 1);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	// The child's exit through _exit skips the library's clean-up: this exercises the
	// stale-socket path for a later process, and the parent removes it here.
	std::string path = wake_path(child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	unlink(path.c_str());

	child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		if (wake_path_is_another_users())
			_exit(2);
		if (inet_init() != 0)
			_exit(1);
		exit(0); // a normal exit
	}
	ASSERT_EQ(waitpid(child, &status, 0), child);
	if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
		GTEST_SKIP() << "the child's path belongs to another user";
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	path = wake_path(child);
	EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
	unlink(path.c_str());
}

} // namespace
