// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// The dnsmasq fixture outlives no test: a test process interrupted at the terminal (SIGINT to
// its whole process group, dnsmasq included) leaves no server running and no file behind.
#include "dns/testing/dnsmasq_runner.h"
#include "dns/testing/manager_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <glob.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace
{

using namespace cambase::test;

std::set<std::string> hosts_files()
{
	std::set<std::string> names;
	glob_t g{};
	if (glob("/tmp/dns-test-hosts-*", 0, nullptr, &g) == 0)
		names.insert(g.gl_pathv, g.gl_pathv + g.gl_pathc);
	globfree(&g);
	return names;
}

// Whether the process is gone (or a zombie that nothing will run again), within 10 s.
bool gone(pid_t pid)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	do {
		std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
		FILE *f = fopen(stat_path.c_str(), "r");
		if (f == nullptr)
			return true;
		char state = '?';
		int got = fscanf(f, "%*d %*s %c", &state);
		fclose(f);
		if (got == 1 && state == 'Z')
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	} while (std::chrono::steady_clock::now() < end);
	return false;
}

// The first process found whose parent is pid; -1 if none.
pid_t child_of(pid_t pid)
{
	pid_t found = -1;
	DIR *proc = opendir("/proc");
	if (proc == nullptr)
		return -1;
	while (struct dirent *e = readdir(proc)) {
		std::string stat_path = std::string("/proc/") + e->d_name + "/stat";
		FILE *f = e->d_name[0] >= '1' && e->d_name[0] <= '9' ? fopen(stat_path.c_str(), "r")
								     : nullptr;
		if (f == nullptr)
			continue;
		int parent = 0;
		if (fscanf(f, "%*d %*s %*c %d", &parent) == 1 && parent == pid)
			found = atoi(e->d_name);
		fclose(f);
		if (found > 0)
			break;
	}
	closedir(proc);
	return found;
}

TEST(DnsmasqFixture, AnInterruptedTestLeavesNoServerAndNoFile)
{
	ENTER_RESOLVER_NETNS();
	std::set<std::string> files_before = hosts_files();
	int channel[2];
	ASSERT_EQ(pipe(channel), 0);
	pid_t test = fork();
	ASSERT_GE(test, 0);
	if (test == 0) {
		// The interrupted test, in a process group of its own as at a terminal.
		setpgid(0, 0);
		close(channel[0]);
		dnsmasq server;
		std::string why;
		pid_t served = server.start("10.0.0.1 a.lan\n", {"192.0.2.1"}, why) ? 1 : -1;
		(void)!write(channel[1], &served, sizeof served);
		for (;;)
			pause();
	}
	close(channel[1]);
	pid_t started = 0;
	ASSERT_EQ(read(channel[0], &started, sizeof started), static_cast<ssize_t>(sizeof started));
	close(channel[0]);
	if (started != 1) {
		kill(test, SIGKILL);
		waitpid(test, nullptr, 0);
		GTEST_SKIP() << "dnsmasq did not start (installed? package dnsmasq-base)";
	}
	// dnsmasq is the test process's only child
	pid_t server = child_of(test);
	ASSERT_GT(server, 0) << "no child process of the test found";

	ASSERT_EQ(kill(-test, SIGINT), 0);
	int status = 0;
	ASSERT_EQ(waitpid(test, &status, 0), test);
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
	EXPECT_TRUE(gone(server)) << "dnsmasq (pid " << server << ") outlived the interrupted test";
	if (!gone(server))
		kill(server, SIGKILL);
	std::set<std::string> left;
	for (const std::string &f : hosts_files())
		if (!files_before.count(f))
			left.insert(f);
	EXPECT_TRUE(left.empty()) << "left behind: " << *left.begin();
}

} // namespace
