// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "dns/testing/netns_support.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <vector>

extern char **environ;

namespace cambase::test
{

namespace
{

bool run_ip(std::vector<const char *> args)
{
	args.insert(args.begin(), "ip");
	args.push_back(nullptr);
	pid_t pid;
	const char *paths[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
	for (const char *path : paths) {
		if (access(path, X_OK) != 0)
			continue;
		if (posix_spawn(&pid, path, nullptr, nullptr, const_cast<char **>(args.data()),
				environ) != 0)
			return false;
		int status = 0;
		if (waitpid(pid, &status, 0) != pid)
			return false;
		return WIFEXITED(status) && WEXITSTATUS(status) == 0;
	}
	return false;
}

std::string interfaces_other_than_lo()
{
	std::string others;
	struct if_nameindex *list = if_nameindex();
	if (list == nullptr)
		return "(if_nameindex failed)";
	for (struct if_nameindex *i = list; i->if_index != 0; i++) {
		if (strcmp(i->if_name, "lo") != 0)
			others += std::string(others.empty() ? "" : " ") + i->if_name;
	}
	if_freenameindex(list);
	return others;
}

int thread_count()
{
	DIR *tasks = opendir("/proc/self/task");
	if (tasks == nullptr)
		return -1;
	int n = 0;
	while (struct dirent *e = readdir(tasks)) {
		if (e->d_name[0] != '.')
			n++;
	}
	closedir(tasks);
	return n;
}

netns_result enter_once(std::initializer_list<const char *> addresses)
{
	// unshare moves only the calling thread: a loop thread started before would stay behind
	// in the old namespace, and its sockets would never reach this one's servers.
	// Under qemu-user the emulator's own threads count too; there unshare is refused anyway.
	if (thread_count() > 1)
		return {
		    netns_status::unavailable,
		    "the process already has other threads (enter the namespace before starting "
		    "any; under qemu-user, the emulator's)"};
	if (geteuid() != 0)
		return {netns_status::unavailable, "needs root to create a network namespace"};
	if (unshare(CLONE_NEWNET) != 0)
		return {
		    netns_status::unavailable,
		    std::string("cannot create a network namespace here (e.g. under qemu-user): ") +
			strerror(errno)};
	std::string others = interfaces_other_than_lo();
	if (!others.empty())
		return {netns_status::broken, "namespace has interfaces besides lo: " + others};
	if (!run_ip({"link", "set", "lo", "up"}))
		return {netns_status::unavailable,
			"'ip link set lo up' failed (iproute2 missing?)"};
	for (const char *a : addresses) {
		std::string cidr = std::string(a) + "/32";
		if (strncmp(a, "127.", 4) == 0)
			continue; // already on lo as 127.0.0.0/8
		if (!run_ip({"addr", "add", cidr.c_str(), "dev", "lo"}))
			return {netns_status::broken, "'ip addr add " + cidr + " dev lo' failed"};
	}
	others = interfaces_other_than_lo();
	if (!others.empty())
		return {netns_status::broken, "namespace has interfaces besides lo: " + others};
	return {netns_status::ready, ""};
}

} // namespace

netns_result enter_private_netns(std::initializer_list<const char *> addresses)
{
	// One namespace per process: the cases of a suite that share a process share its loop
	// thread, which must see the same servers as every later case.
	static std::vector<std::string> entered_with;
	static netns_result first = {netns_status::unavailable, ""};
	static bool tried = false;
	std::vector<std::string> wanted(addresses.begin(), addresses.end());
	if (!tried) {
		tried = true;
		entered_with = wanted;
		first = enter_once(addresses);
		return first;
	}
	if (wanted != entered_with)
		return {netns_status::broken,
			"the process is already in a namespace with other addresses"};
	return first;
}

int bound_udp(uint32_t address, uint16_t port)
{
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
	sockaddr_in at{};
	at.sin_family = AF_INET;
	at.sin_port = htons(port);
	at.sin_addr.s_addr = address;
	if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof(at)) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

uint32_t ipv4(const char *dotted)
{
	in_addr a{};
	inet_pton(AF_INET, dotted, &a);
	return a.s_addr;
}

} // namespace cambase::test
