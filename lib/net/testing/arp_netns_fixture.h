/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Two network namespaces joined by a veth pair, for tests that put real ARP frames on a wire
// nobody else uses. Each namespace is held by a child process of the test and named by its
// /proc path; nothing is mounted or named on the machine, and the namespaces end with the
// fixture, whatever the test did.
#ifndef CAMBASE_NET_ARP_NETNS_FIXTURE_H
#define CAMBASE_NET_ARP_NETNS_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace arptest
{

using mac = std::array<uint8_t, 6>;
using bytes = std::vector<uint8_t>;

// The probing side: exactly 13 characters, the most arpping passes on.
inline constexpr char probe_if[] = "cbprobe-veth0";
inline constexpr char peer_if[] = "cbpeer0";
inline constexpr char probe_addr[] = "192.0.2.1";
inline constexpr char peer_addr[] = "192.0.2.2";
inline constexpr char unused_addr[] = "192.0.2.77";
inline constexpr char other_addr[] = "192.0.2.78";

uint32_t ip(const char *text);

// Runs fn on a thread of its own that has joined the namespace; fn never runs anywhere else.
class netns_thread
{
public:
	netns_thread(const std::string &ns, std::function<void()> fn);
	~netns_thread() { join(); }
	void join()
	{
		if (thread_.joinable())
			thread_.join();
	}
	// After join(): whether the thread got into the namespace (and so ran fn).
	bool joined() const { return joined_; }

private:
	std::atomic<bool> joined_{false};
	std::thread thread_;
};

// Moves the calling thread into the namespace (a /proc/PID/ns/net path); false (and the
// thread unmoved) on failure.
bool enter_netns(const std::string &ns);

// Runs a command through the shell with its output discarded; its exit status, or -1.
int run_quiet(const std::string &command);
// The same inside the namespace.
int run_quiet_in(const std::string &ns, const std::string &command);

// A new network namespace, alive while its holder (a child process that ends with the test
// process at the latest) runs.
class netns_holder
{
public:
	~netns_holder() { stop(); }
	bool start();
	void stop();
	const std::string &path() const { return path_; }
	pid_t pid() const { return pid_; }

private:
	pid_t pid_ = -1;
	std::string path_;
};

class ArpNetns : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	// Runs fn inside the probing namespace and waits for it.
	void in_probe_ns(const std::function<void()> &fn);

	std::string probe_ns, peer_ns;
	mac probe_mac{}, peer_mac{};

private:
	bool created_ = false;
	netns_holder probe_holder_, peer_holder_;
};

} // namespace arptest

#endif
