// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// arpping on a real link: a veth pair between two namespaces of the test's own, the peer's
// kernel or a small raw-socket station of the test answering on the other end.
#include "net/testing/arp_netns_fixture.h"

#include <cambase/arp.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

namespace arptest
{
namespace
{

using clock_type = std::chrono::steady_clock;

long ms_since(clock_type::time_point start)
{
	return static_cast<long>(
	    std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start)
		.count());
}

void put_ip(bytes &f, size_t offset, const char *text)
{
	uint32_t a = ip(text);
	memcpy(&f[offset], &a, 4);
}

// An ARP frame addressed to `to`, from `from` (Ethernet source and sender hardware address).
bytes arp_frame(const mac &to, const mac &from, uint16_t operation, const char *sender_ip,
		const char *target_ip, size_t length = 60)
{
	bytes f(60, 0);
	memcpy(&f[0], to.data(), 6);
	memcpy(&f[6], from.data(), 6);
	f[12] = 0x08, f[13] = 0x06, f[14] = 0x00, f[15] = 0x01, f[16] = 0x08, f[17] = 0x00;
	f[18] = 6, f[19] = 4;
	f[20] = static_cast<uint8_t>(operation >> 8), f[21] = static_cast<uint8_t>(operation);
	memcpy(&f[22], from.data(), 6);
	put_ip(f, 28, sender_ip);
	memcpy(&f[32], to.data(), 6);
	put_ip(f, 38, target_ip);
	f.resize(length);
	return f;
}

// What the station in the peer namespace sends once it has seen the probe's request.
struct station_script {
	std::vector<bytes> at_once;
	int delay_ms = 0;
	std::optional<bytes> after_delay;
};

// A raw ARP socket on the peer's end of the veth: captures the first request for `target` and
// answers it by its script. Every wait is bounded, so the station always ends.
class peer_station
{
public:
	peer_station(const std::string &ns, const char *target, station_script script)
	    : target_(ip(target)), script_(std::move(script)), thread_(ns, [this] { serve(); })
	{
	}

	// True once the station's socket is open and bound, so no request can be missed.
	bool ready()
	{
		auto state = ready_.get_future();
		return state.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
		       state.get();
	}

	// Waits for the station to end and returns the request it captured (empty if none).
	bytes request()
	{
		thread_.join();
		return request_;
	}

private:
	void serve()
	{
		int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
		struct sockaddr_ll at {
		};
		at.sll_family = AF_PACKET;
		at.sll_protocol = htons(ETH_P_ARP);
		at.sll_ifindex = static_cast<int>(if_nametoindex(peer_if));
		bool bound = fd >= 0 && at.sll_ifindex > 0 &&
			     bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
		ready_.set_value(bound);
		if (bound && capture(fd)) {
			for (const auto &f : script_.at_once)
				send(fd, f.data(), f.size(), 0);
			if (script_.after_delay) {
				usleep(static_cast<useconds_t>(script_.delay_ms) * 1000);
				send(fd, script_.after_delay->data(), script_.after_delay->size(),
				     0);
			}
		}
		if (fd >= 0)
			close(fd);
	}

	bool capture(int fd)
	{
		auto start = clock_type::now();
		for (long left = 10000; left > 0; left = 10000 - ms_since(start)) {
			struct pollfd pfd = {fd, POLLIN, 0};
			if (poll(&pfd, 1, static_cast<int>(left)) <= 0)
				continue;
			uint8_t buf[1600];
			struct sockaddr_ll from {
			};
			socklen_t from_length = sizeof from;
			ssize_t n = recvfrom(fd, buf, sizeof buf, 0,
					     reinterpret_cast<sockaddr *>(&from), &from_length);
			if (n < 42 || from.sll_pkttype == PACKET_OUTGOING)
				continue;
			if (buf[20] == 0 && buf[21] == 1 && memcmp(&buf[38], &target_, 4) == 0) {
				request_.assign(buf, buf + n);
				return true;
			}
		}
		return false;
	}

	uint32_t target_;
	station_script script_;
	std::promise<bool> ready_;
	bytes request_;
	netns_thread thread_; // last: starts once everything it uses exists
};

struct outcome {
	int result = -2;
	long ms = 0;
};

class ArpOnVeth : public ArpNetns
{
protected:
	outcome probe(const char *target, const uint8_t *accept_mac, unsigned int timeout_ms,
		      const char *sender = probe_addr, const std::string &ifname = probe_if)
	{
		outcome o;
		in_probe_ns([&] {
			auto start = clock_type::now();
			o.result = arpping(ip(target), accept_mac, sender ? ip(sender) : 0,
					   probe_mac.data(), ifname.c_str(), timeout_ms);
			o.ms = ms_since(start);
		});
		return o;
	}
};

// Answers come back in microseconds on a veth; "at once" leaves seconds of slack.
constexpr unsigned int long_wait_ms = 10000;
constexpr long at_once_ms = 5000;

TEST_F(ArpOnVeth, PeerKernelAnswers)
{
	const struct {
		const char *what;
		const uint8_t *accept_mac;
		const char *sender;
		int result;
	} cases[] = {
	    {"no accept_mac", nullptr, probe_addr, 0},
	    {"accept_mac is the peer's", peer_mac.data(), probe_addr, 1},
	    {"accept_mac is another one", probe_mac.data(), probe_addr, 0},
	    {"sender address 0", nullptr, nullptr, 0},
	};
	for (const auto &c : cases) {
		outcome o = probe(peer_addr, c.accept_mac, long_wait_ms, c.sender);
		EXPECT_EQ(o.result, c.result) << c.what;
		EXPECT_LT(o.ms, at_once_ms) << c.what << ": the answer must end the wait";
	}
}

// Each frame seen on the way costs its elapsed milliseconds cut to whole ones, plus one, so a
// wait may end a millisecond or so per frame before the time-out; "about" allows for that.
constexpr long slack_ms = 20;

TEST_F(ArpOnVeth, UnusedAddressWaitsOutTheTimeout)
{
	outcome o = probe(unused_addr, nullptr, 300);
	EXPECT_EQ(o.result, 1);
	EXPECT_GE(o.ms, 300 - slack_ms);
	EXPECT_LT(o.ms, 300 + at_once_ms);

	o = probe(unused_addr, nullptr, 0);
	EXPECT_EQ(o.result, 1);
	EXPECT_LT(o.ms, at_once_ms);
}

TEST_F(ArpOnVeth, RequestOnTheWire)
{
	peer_station station(peer_ns, unused_addr, {});
	ASSERT_TRUE(station.ready());
	EXPECT_EQ(probe(unused_addr, nullptr, 300).result, 1);
	bytes seen = station.request();
	ASSERT_EQ(seen.size(), 60u);

	const bytes broadcast(6, 0xFF), own(probe_mac.begin(), probe_mac.end());
	const struct {
		size_t offset;
		bytes value;
		const char *field;
	} fields[] = {
	    {0, broadcast, "Ethernet destination"},
	    {6, own, "Ethernet source"},
	    {12, {0x08, 0x06}, "EtherType"},
	    {14, {0x00, 0x01}, "hardware type"},
	    {16, {0x08, 0x00}, "protocol type"},
	    {18, {6}, "hardware address length"},
	    {19, {4}, "protocol address length"},
	    {20, {0x00, 0x01}, "operation"},
	    {22, own, "sender hardware address"},
	    {28, {192, 0, 2, 1}, "sender protocol address"},
	    {32, bytes(6, 0), "target hardware address"},
	    {38, {192, 0, 2, 77}, "target protocol address"},
	    {42, bytes(18, 0), "padding"},
	};
	for (const auto &f : fields)
		EXPECT_EQ(bytes(seen.begin() + f.offset, seen.begin() + f.offset + f.value.size()),
			  f.value)
		    << f.field;
}

// Frames arpping must not take as an answer for unused_addr.
std::vector<std::pair<const char *, bytes>> ignored_frames(const mac &to, const mac &from)
{
	return {
	    {"request from the probed address", arp_frame(to, from, 1, unused_addr, probe_addr)},
	    {"reply from another address", arp_frame(to, from, 2, other_addr, probe_addr)},
	    {"41-byte reply", arp_frame(to, from, 2, unused_addr, probe_addr, 41)},
	};
}

TEST_F(ArpOnVeth, IgnoredFramesDoNotEndTheWait)
{
	for (const auto &[what, frame] : ignored_frames(probe_mac, peer_mac)) {
		peer_station station(peer_ns, unused_addr, {{frame}, 0, std::nullopt});
		ASSERT_TRUE(station.ready());
		outcome o = probe(unused_addr, nullptr, 600);
		EXPECT_EQ(o.result, 1) << what;
		EXPECT_GE(o.ms, 600 - slack_ms) << what;
		EXPECT_FALSE(station.request().empty()) << what << ": the station saw no request";
	}
}

TEST_F(ArpOnVeth, ReplyAfterIgnoredFrames)
{
	station_script script;
	for (const auto &named : ignored_frames(probe_mac, peer_mac))
		script.at_once.push_back(named.second);
	script.delay_ms = 400;
	script.after_delay = arp_frame(probe_mac, peer_mac, 2, unused_addr, probe_addr);
	peer_station station(peer_ns, unused_addr, script);
	ASSERT_TRUE(station.ready());

	outcome o = probe(unused_addr, nullptr, long_wait_ms);
	EXPECT_EQ(o.result, 0);
	EXPECT_GE(o.ms, 400) << "an ignored frame ended the wait";
	EXPECT_LT(o.ms, 400 + at_once_ms);
	EXPECT_FALSE(station.request().empty());
}

TEST_F(ArpOnVeth, StationReplyFromAcceptedMac)
{
	const mac other = {0x02, 0x00, 0x5E, 0x00, 0x02, 0x4D};
	for (const uint8_t *accept :
	     {other.data(), static_cast<const uint8_t *>(peer_mac.data())}) {
		bytes reply = arp_frame(probe_mac, other, 2, unused_addr, probe_addr);
		peer_station station(peer_ns, unused_addr, {{reply}, 0, std::nullopt});
		ASSERT_TRUE(station.ready());
		outcome o = probe(unused_addr, accept, long_wait_ms);
		EXPECT_EQ(o.result, accept == other.data() ? 1 : 0);
		EXPECT_LT(o.ms, at_once_ms);
		station.request();
	}
}

TEST_F(ArpOnVeth, LongInterfaceNameIsCutTo13Characters)
{
	std::string name = std::string(probe_if) + "junk";
	outcome o = probe(peer_addr, nullptr, long_wait_ms, probe_addr, name);
	EXPECT_EQ(o.result, 0);
	EXPECT_LT(o.ms, at_once_ms);

	// Control: with a 13-character prefix that names no interface, nothing can be sent.
	o = probe(peer_addr, nullptr, long_wait_ms, probe_addr, "cbprobe-veth9junk");
	EXPECT_EQ(o.result, 1);
	EXPECT_LT(o.ms, at_once_ms) << "a failed send must not wait";
}

// Removes CAP_NET_RAW from the calling (single-threaded) process's capability sets.
bool drop_net_raw()
{
	struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
	struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
	if (syscall(SYS_capget, &header, data) != 0)
		return false;
	const uint32_t bit = 1u << (CAP_NET_RAW % 32);
	auto &word = data[CAP_NET_RAW / 32];
	word.effective &= ~bit;
	word.permitted &= ~bit;
	word.inheritable &= ~bit;
	return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(ArpOnVeth, WithoutNetRawTheSocketCannotBeMade)
{
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		if (!enter_netns(probe_ns))
			_exit(100);
		if (!drop_net_raw())
			_exit(101);
		int r = arpping(ip(peer_addr), nullptr, ip(probe_addr), probe_mac.data(), probe_if,
				500);
		_exit(r + 2);
	}
	int status = 0;
	auto start = clock_type::now();
	pid_t done = 0;
	while ((done = waitpid(child, &status, WNOHANG)) == 0 && ms_since(start) < 10000)
		usleep(10000);
	if (done == 0) {
		kill(child, SIGKILL);
		waitpid(child, &status, 0);
		FAIL() << "the probe without CAP_NET_RAW did not end";
	}
	ASSERT_TRUE(WIFEXITED(status));
	ASSERT_NE(WEXITSTATUS(status), 100) << "child could not enter the namespace";
	ASSERT_NE(WEXITSTATUS(status), 101) << "child could not drop CAP_NET_RAW";
	EXPECT_EQ(WEXITSTATUS(status) - 2, -1);
}

// iputils arping in duplicate-address mode exits 1 when an answer came (address in use) and 0
// when none did; arpping, probing from address 0 as arping -D does, must agree.
TEST_F(ArpOnVeth, AgreesWithIputilsArping)
{
	if (run_quiet("command -v arping") != 0)
		GTEST_SKIP() << "iputils arping is not installed";
	const struct {
		const char *target;
		int in_use;
	} cases[] = {{peer_addr, 1}, {unused_addr, 0}};
	for (const auto &c : cases) {
		int arping_exit =
		    run_quiet_in(probe_ns, "arping -D -q -c 1 -w 2 -I " + std::string(probe_if) +
					       " " + c.target);
		int ours = probe(c.target, nullptr, 1000, nullptr).result;
		EXPECT_EQ(arping_exit, c.in_use) << c.target << ": arping -D";
		EXPECT_EQ(ours, c.in_use ? 0 : 1) << c.target << ": arpping";
	}
}

// The fixture must leave the machine as it found it: no mount (iproute2's "ip netns add"
// mounts /run/netns on itself and leaves it), no namespace file. Watched from a private mount
// namespace, so that other programs' mounts meanwhile do not count.
class FixtureCycle : public ArpNetns
{
public:
	void TestBody() override {}
	void cycle()
	{
		SetUp();
		TearDown();
	}
};

std::string mount_table()
{
	std::string all;
	FILE *f = fopen("/proc/self/mountinfo", "r");
	if (f == nullptr)
		return all;
	char line[1024];
	while (fgets(line, sizeof line, f) != nullptr)
		all += line;
	fclose(f);
	return all;
}

TEST(ArpNetnsFixture, LeavesNoMountBehind)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to create namespaces";
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		if (unshare(CLONE_NEWNS) != 0 ||
		    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
			_exit(2); // no private mount namespace here: nothing to watch
		std::string before = mount_table();
		FixtureCycle fixture;
		fixture.cycle();
		bool same = mount_table() == before;
		_exit(::testing::Test::HasFailure() ? 3 : same ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status));
	if (WEXITSTATUS(status) == 2)
		GTEST_SKIP() << "cannot make a private mount namespace here";
	EXPECT_NE(WEXITSTATUS(status), 3) << "the fixture failed";
	EXPECT_EQ(WEXITSTATUS(status), 0) << "the mount table changed over one fixture cycle";
}

} // namespace
} // namespace arptest
