// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// tolu_system: a system(3) that closes inherited descriptors in the child and reports only
// whether the command could be started.
#include <cambase/sysutil.h>

#include "command_internal.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

cambase::fork_fn fork_call = fork;

// Closes every descriptor from 3 up to the soft RLIMIT_NOFILE. Runs in the child after fork,
// so it uses only async-signal-safe calls.
void close_inherited_descriptors()
{
	struct rlimit lim {
	};
	if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
		return;
	rlim_t limit = lim.rlim_cur;
	// An unlimited soft limit would make the loop endless, and one raised towards the
	// kernel's ceiling (about 2^30) would cost a second or more per command: close up to
	// 2^20, the default nr_open, which no descriptor of a normal process exceeds.
	if (limit == RLIM_INFINITY || limit > 1u << 20)
		limit = 1u << 20;
	for (rlim_t fd = 3; fd < limit; fd++)
		close(static_cast<int>(fd));
}

} // namespace

void cambase::set_command_fork(fork_fn fn)
{
	fork_call = fn ? fn : fork;
}

extern "C" int tolu_system(const char *command)
{
	if (!command)
		return -1;
	sigset_t block, saved_mask;
	sigemptyset(&block);
	sigaddset(&block, SIGCHLD);
	pthread_sigmask(SIG_BLOCK, &block, &saved_mask);

	struct sigaction ignore {
	}, saved_int{}, saved_quit{};
	ignore.sa_handler = SIG_IGN;
	ignore.sa_flags = 0;
	sigemptyset(&ignore.sa_mask);
	sigaction(SIGINT, &ignore, &saved_int);
	sigaction(SIGQUIT, &ignore, &saved_quit);

	auto restore = [&] {
		sigaction(SIGINT, &saved_int, nullptr);
		sigaction(SIGQUIT, &saved_quit, nullptr);
		pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
	};

	pid_t pid = fork_call();
	if (pid < 0) {
		restore();
		return -1;
	}
	if (pid == 0) {
		restore();
		close_inherited_descriptors();
		execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
		_exit(127);
	}
	while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
	}
	restore();
	return 0;
}
