// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "dns/testing/dnsmasq_runner.h"

#include "dns/testing/netns_support.h"

#include <cambase/dns.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace cambase::test
{

dnsmasq::~dnsmasq()
{
	stop();
}

bool dnsmasq::start(const std::string &hosts, std::initializer_list<const char *> listen,
		    std::string &why)
{
	const char *binary = "/usr/sbin/dnsmasq";
	if (access(binary, X_OK) != 0) {
		why = "dnsmasq is not installed (package dnsmasq-base)";
		return false;
	}
	// The hosts file has no name: dnsmasq reads it through this process's descriptor, so
	// nothing is left in /tmp however the test ends.
	char path[] = "/tmp/dns-test-hosts-XXXXXX";
	hosts_fd_ = mkostemp(path, O_CLOEXEC);
	if (hosts_fd_ < 0) {
		why = "cannot create the hosts file";
		return false;
	}
	unlink(path);
	if (write(hosts_fd_, hosts.data(), hosts.size()) != static_cast<ssize_t>(hosts.size())) {
		why = "cannot write the hosts file";
		stop();
		return false;
	}
	std::string hosts_path =
	    "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(hosts_fd_);

	// --no-daemon: in the foreground, with no group of its own to change to (a change of group
	// would clear the parent-death signal below) and no forked TCP children; and a SIGINT,
	// which dnsmasq otherwise takes for a change of the clock, ends it, as it ends a test
	// interrupted at the terminal.
	std::vector<std::string> args = {"dnsmasq",	      "--no-daemon",
					 "--no-resolv",	      "--no-hosts",
					 "--bind-interfaces", "--conf-file=/dev/null",
					 "--pid-file",	      "--user=root",
					 "--port=53",	      "--addn-hosts=" + hosts_path};
	for (const char *a : listen)
		args.push_back(std::string("--listen-address=") + a);
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	pid_t parent = getpid();
	pid_ = fork();
	if (pid_ == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (getppid() != parent)
			_exit(1);
		int null = ::open("/dev/null", O_RDWR);
		dup2(null, 1);
		dup2(null, 2);
		execv(binary, argv.data());
		_exit(127);
	}
	if (pid_ < 0) {
		why = "fork failed";
		return false;
	}
	// Ready once it answers a query on the first address.
	for (int attempt = 0; attempt < 100; attempt++) {
		int status;
		if (waitpid(pid_, &status, WNOHANG) == pid_) {
			pid_ = -1;
			why = "dnsmasq exited at start";
			return false;
		}
		if (answers(*listen.begin(), 100))
			return true;
	}
	why = "dnsmasq did not answer within 10 s";
	stop();
	return false;
}

bool dnsmasq::answers(const char *address, int wait_ms)
{
	// A probe is sent again every 100 ms: right after a storm the server's receive queue may
	// still be full, and a single datagram dropped there would wait out the whole bound.
	int probe = socket(AF_INET, SOCK_DGRAM, 0);
	bool answered = false;
	for (int waited = 0; probe >= 0 && !answered && waited < wait_ms;) {
		const int slice = wait_ms - waited < 100 ? wait_ms - waited : 100;
		if (send_dns_query_packet("ready.probe", ipv4(address), probe) != 0) {
			usleep(static_cast<useconds_t>(slice) * 1000);
			waited += slice;
			continue;
		}
		pollfd p{probe, POLLIN, 0};
		int ready = poll(&p, 1, slice);
		if (ready == 1) {
			uint8_t buf[DNS_PACKET_MAX];
			answered = recv(probe, buf, sizeof(buf), 0) > 0;
		}
		waited += slice;
	}
	if (probe >= 0)
		close(probe);
	return answered;
}

void dnsmasq::stop()
{
	if (pid_ > 0) {
		kill(pid_, SIGTERM);
		int status;
		for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) != pid_; i++)
			usleep(20 * 1000);
		if (waitpid(pid_, &status, WNOHANG) == 0) {
			kill(pid_, SIGKILL);
			waitpid(pid_, &status, 0);
		}
		pid_ = -1;
	}
	if (hosts_fd_ >= 0)
		close(hosts_fd_);
	hosts_fd_ = -1;
}

} // namespace cambase::test
