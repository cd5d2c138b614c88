// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include <cambase/sysutil.h>

#include "command_internal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string scratch_path(const char *name)
{
	return std::string(::testing::TempDir()) + "cambase-" + std::to_string(getpid()) + "-" +
	       name;
}

bool exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

TEST(ClockTest, MicrosecondsAreMonotonicAndMatchUptime)
{
	uint64_t prev = tolu_get_us();
	for (int i = 0; i < 1000; i++) {
		uint64_t now = tolu_get_us();
		ASSERT_GE(now, prev);
		prev = now;
	}
	int up = get_sys_uptime();
	EXPECT_GT(up, 0);
	// Both count from boot: whole seconds of the fine clock are within a second or two of
	// uptime.
	EXPECT_NEAR(static_cast<double>(tolu_get_us() / 1000000), up, 2.0);
}

TEST(CommandTest, ReturnsZeroWhateverTheExitStatus)
{
	EXPECT_EQ(tolu_system("exit 3"), 0);
	EXPECT_EQ(tolu_system("/nonexistent/command-that-is-missing"), 0);
	EXPECT_EQ(tolu_system(nullptr), -1);

	std::string marker = scratch_path("ran");
	EXPECT_EQ(tolu_system(("echo hi > " + marker).c_str()), 0);
	EXPECT_TRUE(exists(marker)) << "the command ran to its end before the call returned";
	unlink(marker.c_str());
}

void custom_handler(int) {}

TEST(CommandTest, SignalsAreIgnoredDuringTheCommandAndRestoredAfter)
{
	struct sigaction mine {
	};
	mine.sa_handler = custom_handler;
	sigemptyset(&mine.sa_mask);
	ASSERT_EQ(sigaction(SIGINT, &mine, nullptr), 0);
	ASSERT_EQ(sigaction(SIGQUIT, &mine, nullptr), 0);

	// The child signals its parent: the process must ignore both while the command runs.
	// A handler would not kill us, so check with the default action instead.
	struct sigaction dfl {
	};
	dfl.sa_handler = SIG_DFL;
	sigemptyset(&dfl.sa_mask);
	ASSERT_EQ(sigaction(SIGINT, &dfl, nullptr), 0);
	ASSERT_EQ(tolu_system("kill -INT $PPID; kill -QUIT $PPID"), 0);

	ASSERT_EQ(sigaction(SIGINT, &mine, nullptr), 0);
	EXPECT_EQ(tolu_system("true"), 0);
	struct sigaction now {
	};
	ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
	EXPECT_EQ(now.sa_handler, custom_handler);
	ASSERT_EQ(sigaction(SIGQUIT, nullptr, &now), 0);
	EXPECT_EQ(now.sa_handler, custom_handler);
}

TEST(CommandTest, SignalMaskIsRestored)
{
	sigset_t mask;
	pthread_sigmask(SIG_SETMASK, nullptr, &mask);
	sigdelset(&mask, SIGCHLD);
	pthread_sigmask(SIG_SETMASK, &mask, nullptr);
	tolu_system("true");
	pthread_sigmask(SIG_SETMASK, nullptr, &mask);
	EXPECT_FALSE(sigismember(&mask, SIGCHLD));

	sigaddset(&mask, SIGCHLD);
	sigaddset(&mask, SIGUSR1);
	pthread_sigmask(SIG_SETMASK, &mask, nullptr);
	tolu_system("true");
	pthread_sigmask(SIG_SETMASK, nullptr, &mask);
	EXPECT_TRUE(sigismember(&mask, SIGCHLD));
	EXPECT_TRUE(sigismember(&mask, SIGUSR1));
}

// What the signal state was when the runner asked for its child.
struct state_at_fork {
	bool chld_blocked;
	void (*int_handler)(int);
	void (*quit_handler)(int);
	int int_flags;
	bool int_mask_empty;
};
state_at_fork seen;

void record_state()
{
	sigset_t mask;
	pthread_sigmask(SIG_SETMASK, nullptr, &mask);
	seen.chld_blocked = sigismember(&mask, SIGCHLD);
	struct sigaction act {
	};
	sigaction(SIGINT, nullptr, &act);
	seen.int_handler = act.sa_handler;
	seen.int_flags = act.sa_flags;
	seen.int_mask_empty = true;
	for (int sig = 1; sig < NSIG; sig++)
		if (sigismember(&act.sa_mask, sig) == 1)
			seen.int_mask_empty = false;
	sigaction(SIGQUIT, nullptr, &act);
	seen.quit_handler = act.sa_handler;
}

pid_t failing_fork()
{
	record_state();
	errno = EAGAIN;
	return -1;
}

pid_t recording_fork()
{
	record_state();
	return fork();
}

struct fork_seam {
	explicit fork_seam(cambase::fork_fn fn) { cambase::set_command_fork(fn); }
	~fork_seam() { cambase::set_command_fork(nullptr); }
};

TEST(CommandTest, SignalsAreSetUpBeforeTheChildIsCreated)
{
	struct sigaction mine {
	};
	mine.sa_handler = custom_handler;
	mine.sa_flags = SA_RESTART;
	sigaddset(&mine.sa_mask, SIGUSR1);
	ASSERT_EQ(sigaction(SIGINT, &mine, nullptr), 0);
	ASSERT_EQ(sigaction(SIGQUIT, &mine, nullptr), 0);
	sigset_t mask;
	pthread_sigmask(SIG_SETMASK, nullptr, &mask);
	sigdelset(&mask, SIGCHLD);
	pthread_sigmask(SIG_SETMASK, &mask, nullptr);

	for (auto fn : {recording_fork, failing_fork}) {
		fork_seam seam(fn);
		seen = {};
		EXPECT_EQ(tolu_system("true"), fn == failing_fork ? -1 : 0);
		EXPECT_TRUE(seen.chld_blocked);
		EXPECT_EQ(seen.int_handler, SIG_IGN);
		EXPECT_EQ(seen.quit_handler, SIG_IGN);
		// The C library may add its own restorer flag; none of the caller's flags remain.
		EXPECT_EQ(seen.int_flags &
			      (SA_RESTART | SA_SIGINFO | SA_NODEFER | SA_RESETHAND | SA_ONSTACK),
			  0);
		EXPECT_TRUE(seen.int_mask_empty);

		// Both paths put everything back.
		struct sigaction now {
		};
		ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
		EXPECT_EQ(now.sa_handler, custom_handler);
		EXPECT_TRUE(now.sa_flags & SA_RESTART);
		ASSERT_EQ(sigaction(SIGQUIT, nullptr, &now), 0);
		EXPECT_EQ(now.sa_handler, custom_handler);
		pthread_sigmask(SIG_SETMASK, nullptr, &mask);
		EXPECT_FALSE(sigismember(&mask, SIGCHLD));
	}
}

TEST(CommandTest, WaitOutlastsInterruptionsAndEndsOnOtherErrors)
{
	// A handler without SA_RESTART makes waitpid fail with EINTR; the wait goes on.
	struct sigaction usr {
	};
	usr.sa_handler = custom_handler;
	sigemptyset(&usr.sa_mask);
	ASSERT_EQ(sigaction(SIGUSR1, &usr, nullptr), 0);
	std::string marker = scratch_path("late");
	unlink(marker.c_str());
	EXPECT_EQ(tolu_system(("kill -USR1 $PPID; sleep 0.2; touch " + marker).c_str()), 0);
	EXPECT_TRUE(exists(marker)) << "returned before the command had ended";
	unlink(marker.c_str());

	// With SIGCHLD ignored the child is reaped by the kernel and waitpid ends with ECHILD.
	struct sigaction ign {
	}, saved{};
	ign.sa_handler = SIG_IGN;
	sigemptyset(&ign.sa_mask);
	ASSERT_EQ(sigaction(SIGCHLD, &ign, &saved), 0);
	EXPECT_EQ(tolu_system("true"), 0);
	ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
}

// Runs a command in the child that leaves a marker only when descriptor fd is closed there.
bool closed_in_child(int fd)
{
	std::string marker = scratch_path("closed");
	unlink(marker.c_str());
	std::string cmd = "[ -e /proc/$$/fd/" + std::to_string(fd) + " ] || touch " + marker;
	EXPECT_EQ(tolu_system(cmd.c_str()), 0);
	bool closed = exists(marker);
	unlink(marker.c_str());
	return closed;
}

TEST(CommandTest, DescriptorsAboveTwoAreClosedInTheChild)
{
	int fd = open("/dev/null", O_RDONLY);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(dup2(fd, 40), 40);
	EXPECT_TRUE(closed_in_child(fd));
	EXPECT_TRUE(closed_in_child(40));
	EXPECT_FALSE(closed_in_child(2)) << "standard error stays open";
	// Still open in the caller.
	EXPECT_NE(fcntl(40, F_GETFD), -1);

	// A soft limit of 3 closes nothing.
	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
	struct rlimit three = saved;
	three.rlim_cur = 3;
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &three), 0);
	bool closed = closed_in_child(40);
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
	EXPECT_FALSE(closed);
	close(40);
	close(fd);
}

TEST(FileCacheTest, RangeRules)
{
	int pipefd[2];
	ASSERT_EQ(pipe(pipefd), 0);
	// Advice and fdatasync both fail on a pipe: a success shows that neither was issued.
	EXPECT_EQ(drop_file_cache_range(pipefd[0], 0, 0, 1), 0);
	EXPECT_EQ(drop_file_cache_range(pipefd[0], 0, -5, 0), 0);
	EXPECT_EQ(drop_file_cache_range(-1, 0, 100, 1), 0);
	EXPECT_EQ(drop_file_cache_range(pipefd[0], 0, 10, 0), -1);
	EXPECT_EQ(drop_file_cache_range(pipefd[1], 0, 10, 1), -1);
	EXPECT_EQ(sync_file_cache(pipefd[1]), -1);
	close(pipefd[0]);
	close(pipefd[1]);

	// /dev/null takes the advice but refuses fdatasync: a failed sync alone makes it -1.
	int null_fd = open("/dev/null", O_RDWR);
	ASSERT_GE(null_fd, 0);
	ASSERT_EQ(sync_file_cache(null_fd), -1);
	EXPECT_EQ(drop_file_cache_range(null_fd, 0, 10, 0), 0);
	EXPECT_EQ(drop_file_cache_range(null_fd, 0, 10, 1), -1);
	// Its size is 0, so the whole-file form stops at the length rule, before any sync.
	EXPECT_EQ(drop_file_cache(null_fd, 1), 0);
	close(null_fd);
}

TEST(FileCacheTest, WholeFile)
{
	EXPECT_EQ(drop_file_cache(-1, 0), -1);
	std::string path = scratch_path("cache");
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(drop_file_cache(fd, 1), 0); // empty file
	char block[4096] = {1};
	ASSERT_EQ(write(fd, block, sizeof block), static_cast<ssize_t>(sizeof block));
	EXPECT_EQ(sync_file_cache(fd), 0);
	EXPECT_EQ(drop_file_cache(fd, 1), 0);
	EXPECT_EQ(drop_file_cache_range(fd, 0, 4096, 0), 0);
	close(fd);
	EXPECT_EQ(drop_file_cache(fd, 0), -1); // closed descriptor: fstat fails
	unlink(path.c_str());
}

} // namespace
