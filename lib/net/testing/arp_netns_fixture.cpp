// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "net/testing/arp_netns_fixture.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace arptest
{

uint32_t ip(const char *text)
{
	struct in_addr a {
	};
	EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
	return a.s_addr;
}

bool enter_netns(const std::string &ns)
{
	int fd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	int rc = setns(fd, CLONE_NEWNET);
	close(fd);
	return rc == 0;
}

netns_thread::netns_thread(const std::string &ns, std::function<void()> fn)
    : thread_([this, ns, fn] {
	      if (!enter_netns(ns))
		      return;
	      joined_ = true;
	      fn();
      })
{
}

int run_quiet(const std::string &command)
{
	int status = system((command + " >/dev/null 2>&1").c_str());
	if (status == -1 || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

int run_quiet_in(const std::string &ns, const std::string &command)
{
	pid_t pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		if (!enter_netns(ns))
			_exit(126);
		execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(),
		      static_cast<char *>(nullptr));
		_exit(127);
	}
	int status = 0;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR)
			return -1;
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool netns_holder::start()
{
	int ready[2];
	if (pipe2(ready, O_CLOEXEC) != 0)
		return false;
	pid_t parent = getpid();
	pid_ = fork();
	if (pid_ < 0) {
		close(ready[0]);
		close(ready[1]);
		return false;
	}
	if (pid_ == 0) {
		// Ends with the test, however the test ends.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		char ok = getppid() == parent && unshare(CLONE_NEWNET) == 0 ? 1 : 0;
		(void)!write(ready[1], &ok, 1);
		for (;;)
			pause();
	}
	close(ready[1]);
	char ok = 0;
	ssize_t n;
	while ((n = read(ready[0], &ok, 1)) < 0 && errno == EINTR) {
	}
	close(ready[0]);
	path_ = "/proc/" + std::to_string(pid_) + "/ns/net";
	return n == 1 && ok == 1;
}

void netns_holder::stop()
{
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
		}
	}
	pid_ = -1;
}

namespace
{

// A link counts as up once the kernel reports it running (operational state UP): only then
// does the veth queue pass frames.
bool wait_link_up(const std::string &ns, const char *dev)
{
	bool up = false;
	netns_thread t(ns, [&] {
		int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (fd < 0)
			return;
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!up && std::chrono::steady_clock::now() < deadline) {
			struct ifreq ifr {
			};
			strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
			up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
			     (ifr.ifr_flags & IFF_RUNNING) != 0;
			if (!up)
				usleep(20000);
		}
		close(fd);
	});
	t.join();
	return up;
}

bool read_mac(const char *dev, mac &out)
{
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	struct ifreq ifr {
	};
	strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
	bool ok = ioctl(fd, SIOCGIFHWADDR, &ifr) == 0;
	close(fd);
	if (ok)
		memcpy(out.data(), ifr.ifr_hwaddr.sa_data, out.size());
	return ok;
}

bool packet_sockets_work()
{
	int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
	if (fd < 0)
		return false;
	close(fd);
	return true;
}

} // namespace

void ArpNetns::SetUp()
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to create network namespaces";
	// Each namespace lives as long as a child process of ours holds it: nothing is named or
	// mounted on the machine (as "ip netns add" would mount /run/netns), and the namespaces
	// with their veth pair go away with the holders, also when the test dies.
	if (!probe_holder_.start() || !peer_holder_.start())
		GTEST_SKIP() << "cannot create network namespaces here (unshare failed)";
	created_ = true;
	probe_ns = probe_holder_.path();
	peer_ns = peer_holder_.path();

	// The pair is made inside the probing namespace, so no link ever shows on the host.
	const std::string setup_probe[] = {
	    "ip link add " + std::string(probe_if) + " type veth peer name " + peer_if + " netns " +
		std::to_string(peer_holder_.pid()),
	    "ip addr add " + std::string(probe_addr) + "/24 dev " + probe_if,
	    "ip link set lo up",
	    "ip link set " + std::string(probe_if) + " up",
	};
	const std::string setup_peer[] = {
	    "ip addr add " + std::string(peer_addr) + "/24 dev " + peer_if,
	    "ip link set lo up",
	    "ip link set " + std::string(peer_if) + " up",
	};
	for (const auto &command : setup_probe)
		ASSERT_EQ(run_quiet_in(probe_ns, command), 0) << command;
	for (const auto &command : setup_peer)
		ASSERT_EQ(run_quiet_in(peer_ns, command), 0) << command;
	ASSERT_TRUE(wait_link_up(probe_ns, probe_if));
	ASSERT_TRUE(wait_link_up(peer_ns, peer_if));

	bool packets = false, probe_ok = false, peer_ok = false;
	netns_thread pa(probe_ns, [&] {
		packets = packet_sockets_work();
		probe_ok = read_mac(probe_if, probe_mac);
	});
	netns_thread pb(peer_ns, [&] { peer_ok = read_mac(peer_if, peer_mac); });
	pa.join();
	pb.join();
	if (!pa.joined() || !pb.joined())
		GTEST_SKIP()
		    << "cannot enter network namespaces here (setns failed; e.g. qemu-user)";
	if (!packets)
		GTEST_SKIP() << "packet sockets are not available here (e.g. qemu-user)";
	ASSERT_TRUE(probe_ok && peer_ok);
}

void ArpNetns::TearDown()
{
	if (!created_)
		return;
	// The last process in a namespace leaving destroys it, and the veth pair with it.
	probe_holder_.stop();
	peer_holder_.stop();
}

void ArpNetns::in_probe_ns(const std::function<void()> &fn)
{
	netns_thread t(probe_ns, fn);
	t.join();
	ASSERT_TRUE(t.joined()) << "could not enter " << probe_ns;
}

} // namespace arptest
