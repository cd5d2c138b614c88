// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// arpping on scripted system calls: the request it sends, how it reads answers, how it spends
// the time-out, and that its socket is closed on every path.
#include "net/arp_ops.h"

#include <cambase/arp.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <limits.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

namespace
{

using cambase::arp_ops;
using bytes = std::vector<uint8_t>;

constexpr int fake_fd = 42;
const uint8_t own_mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t peer_mac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

uint32_t ip(const char *text)
{
	struct in_addr a {
	};
	EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
	return a.s_addr;
}

// What one poll call does: wait `spend_us` on the fake clock, then return `result` (with
// errno `error` when negative) and the given revents.
struct poll_step {
	int result;
	int error;
	short revents;
	uint64_t spend_us;
};

// What one recv call does: deliver `frame`, or fail with `error` when it is non-zero.
struct recv_step {
	bytes frame;
	int error;
};

struct fake_system {
	int socket_result = fake_fd;
	int setsockopt_result = 0;
	ssize_t sendto_result = 60;
	std::deque<poll_step> polls;
	std::deque<recv_step> recvs;
	uint64_t clock_us = 1000000;

	std::vector<int> socket_args;
	int broadcast_level = -1, broadcast_name = -1, broadcast_value = -1;
	bytes sent;
	int send_flags = -1;
	socklen_t to_length = 0;
	struct sockaddr to {
	};
	std::vector<int> poll_timeouts;
	int recv_calls = 0;
	std::vector<int> closed;
};

fake_system *fake;

int fake_socket(int domain, int type, int protocol)
{
	fake->socket_args = {domain, type, protocol};
	if (fake->socket_result < 0)
		errno = EPERM;
	return fake->socket_result;
}

int fake_setsockopt(int, int level, int name, const void *value, socklen_t length)
{
	fake->broadcast_level = level;
	fake->broadcast_name = name;
	if (length == sizeof(int))
		memcpy(&fake->broadcast_value, value, sizeof(int));
	return fake->setsockopt_result;
}

ssize_t fake_sendto(int, const void *buf, size_t length, int flags, const struct sockaddr *to,
		    socklen_t to_length)
{
	const uint8_t *p = static_cast<const uint8_t *>(buf);
	fake->sent.assign(p, p + length);
	fake->send_flags = flags;
	fake->to_length = to_length;
	memcpy(&fake->to, to, sizeof fake->to);
	if (fake->sendto_result < 0)
		errno = ENXIO;
	return fake->sendto_result;
}

int fake_poll(struct pollfd *fds, nfds_t count, int timeout_ms)
{
	EXPECT_EQ(count, 1u);
	EXPECT_EQ(fds[0].fd, fake_fd);
	EXPECT_EQ(fds[0].events, POLLIN);
	fake->poll_timeouts.push_back(timeout_ms);
	poll_step step{0, 0, 0, static_cast<uint64_t>(timeout_ms) * 1000};
	if (!fake->polls.empty()) {
		step = fake->polls.front();
		fake->polls.pop_front();
	}
	fake->clock_us += step.spend_us;
	fds[0].revents = step.revents;
	if (step.result < 0)
		errno = step.error;
	return step.result;
}

ssize_t fake_recv(int fd, void *buf, size_t length, int flags)
{
	EXPECT_EQ(fd, fake_fd);
	EXPECT_EQ(flags, 0);
	EXPECT_EQ(length, 60u);
	fake->recv_calls++;
	if (fake->recvs.empty()) {
		ADD_FAILURE() << "read without a readable socket";
		errno = EAGAIN;
		return -1;
	}
	recv_step step = fake->recvs.front();
	fake->recvs.pop_front();
	if (step.error) {
		errno = step.error;
		return -1;
	}
	size_t n = std::min(length, step.frame.size());
	if (n > 0)
		memcpy(buf, step.frame.data(), n);
	return static_cast<ssize_t>(n);
}

int fake_close(int fd)
{
	fake->closed.push_back(fd);
	return 0;
}

uint64_t fake_now(void)
{
	return fake->clock_us;
}

const arp_ops fake_ops = {fake_socket, fake_setsockopt, fake_sendto, fake_poll,
			  fake_recv,   fake_close,	fake_now};

// An ARP frame as the peer would send it, cut to `length` bytes.
bytes arp_frame(uint16_t operation, const uint8_t *sender_mac, const char *sender_ip,
		size_t length = 60)
{
	bytes f(60, 0);
	memcpy(&f[0], own_mac, 6);
	memcpy(&f[6], sender_mac, 6);
	f[12] = 0x08, f[13] = 0x06, f[14] = 0x00, f[15] = 0x01, f[16] = 0x08, f[17] = 0x00;
	f[18] = 6, f[19] = 4;
	f[20] = static_cast<uint8_t>(operation >> 8), f[21] = static_cast<uint8_t>(operation);
	memcpy(&f[22], sender_mac, 6);
	uint32_t sip = ip(sender_ip);
	memcpy(&f[28], &sip, 4);
	memcpy(&f[32], own_mac, 6);
	f[38] = 192, f[39] = 0, f[40] = 2, f[41] = 1;
	f.resize(length);
	return f;
}

const poll_step readable = {1, 0, POLLIN, 0};

class ArppingCalls : public ::testing::Test
{
protected:
	void SetUp() override { fake = &sys; }
	void TearDown() override { fake = nullptr; }

	int probe(const uint8_t *accept_mac = nullptr, unsigned int timeout_ms = 100,
		  const char *ifname = "eth0")
	{
		return cambase::arpping_with(fake_ops, ip("192.0.2.7"), accept_mac, ip("192.0.2.1"),
					     own_mac, ifname, timeout_ms);
	}
	void expect_closed_once() { EXPECT_EQ(sys.closed, std::vector<int>{fake_fd}); }

	fake_system sys;
};

TEST_F(ArppingCalls, RequestFrameAndDestination)
{
	EXPECT_EQ(probe(nullptr, 0, "a-very-long-interface-name"), 1);

	EXPECT_EQ(sys.socket_args, (std::vector<int>{AF_PACKET, 10, htons(0x0806)}));
	EXPECT_EQ(sys.broadcast_level, SOL_SOCKET);
	EXPECT_EQ(sys.broadcast_name, SO_BROADCAST);
	EXPECT_EQ(sys.broadcast_value, 1);

	const bytes expected = {
	    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // Ethernet destination: broadcast
	    0x02, 0x11, 0x22, 0x33, 0x44, 0x55, // Ethernet source
	    0x08, 0x06,				// ARP
	    0x00, 0x01,				// Ethernet hardware
	    0x08, 0x00,				// IPv4
	    6,	  4,				// address lengths
	    0x00, 0x01,				// request
	    0x02, 0x11, 0x22, 0x33, 0x44, 0x55, // sender hardware address
	    192,  0,	2,    1,		// sender protocol address
	    0,	  0,	0,    0,    0,	  0,	// target hardware address
	    192,  0,	2,    7,		// target protocol address
	    0,	  0,	0,    0,    0,	  0,	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	};
	EXPECT_EQ(sys.sent, expected);
	EXPECT_EQ(sys.send_flags, 0);
	EXPECT_EQ(sys.to_length, 16u);
	EXPECT_EQ(sys.to.sa_family, 0);
	// 13 characters of the name, then zeros to the end of the 14-byte field.
	EXPECT_EQ(std::string(sys.to.sa_data, sizeof sys.to.sa_data),
		  std::string("a-very-long-i\0", 14));
	expect_closed_once();
}

TEST_F(ArppingCalls, ShortNameIsZeroFilled)
{
	probe(nullptr, 0, "veth0");
	EXPECT_EQ(std::string(sys.to.sa_data, sizeof sys.to.sa_data),
		  std::string("veth0\0\0\0\0\0\0\0\0\0", 14));
}

TEST_F(ArppingCalls, SenderIpZeroAndAddressesUnchanged)
{
	cambase::arpping_with(fake_ops, ip("10.20.30.40"), nullptr, 0, own_mac, "eth0", 0);
	ASSERT_EQ(sys.sent.size(), 60u);
	EXPECT_EQ(bytes(sys.sent.begin() + 28, sys.sent.begin() + 32), (bytes{0, 0, 0, 0}));
	EXPECT_EQ(bytes(sys.sent.begin() + 38, sys.sent.begin() + 42), (bytes{10, 20, 30, 40}));
}

// One frame arrives, then the time runs out: what the frame makes of the result.
TEST_F(ArppingCalls, AnswerMatching)
{
	const uint8_t other_mac[6] = {0x02, 0, 0, 0, 0, 1};
	const struct {
		const char *what;
		bytes frame;
		const uint8_t *accept_mac;
		int result;
	} cases[] = {
	    {"reply from the probed address", arp_frame(2, peer_mac, "192.0.2.7"), nullptr, 0},
	    {"reply from accept_mac", arp_frame(2, peer_mac, "192.0.2.7"), peer_mac, 1},
	    {"reply from another mac", arp_frame(2, peer_mac, "192.0.2.7"), other_mac, 0},
	    {"42-byte reply", arp_frame(2, peer_mac, "192.0.2.7", 42), nullptr, 0},
	    {"41-byte reply", arp_frame(2, peer_mac, "192.0.2.7", 41), nullptr, 1},
	    {"empty frame", bytes{}, nullptr, 1},
	    {"request from the probed address", arp_frame(1, peer_mac, "192.0.2.7"), nullptr, 1},
	    {"reply from another address", arp_frame(2, peer_mac, "192.0.2.8"), nullptr, 1},
	    {"operation 0x0102", arp_frame(0x0102, peer_mac, "192.0.2.7"), nullptr, 1},
	};
	for (const auto &c : cases) {
		sys = fake_system{};
		sys.polls = {readable};
		sys.recvs = {{c.frame, 0}};
		EXPECT_EQ(probe(c.accept_mac), c.result) << c.what;
		expect_closed_once();
		// An answer ends the wait at once; anything else leaves it running to the time-out.
		bool answered = c.result == 0 || c.accept_mac == peer_mac;
		EXPECT_EQ(sys.poll_timeouts.size(), answered ? 1u : 2u) << c.what;
	}
}

// EtherType, Ethernet source and target hardware address are not examined; the sender
// hardware address at offset 22 is what accept_mac is compared with.
TEST_F(ArppingCalls, OnlyTheFieldsItReadsMatter)
{
	bytes frame = arp_frame(2, peer_mac, "192.0.2.7");
	frame[12] = 0x86, frame[13] = 0xDD;
	memset(&frame[6], 0x01, 6);
	memset(&frame[32], 0x77, 6);
	for (const uint8_t *accept : {static_cast<const uint8_t *>(nullptr), peer_mac}) {
		sys = fake_system{};
		sys.polls = {readable};
		sys.recvs = {{frame, 0}};
		EXPECT_EQ(probe(accept), accept ? 1 : 0);
		EXPECT_EQ(sys.poll_timeouts.size(), 1u);
	}
}

TEST_F(ArppingCalls, TimeoutZeroPollsOnceWithoutWaiting)
{
	EXPECT_EQ(probe(nullptr, 0), 1);
	EXPECT_EQ(sys.poll_timeouts, std::vector<int>{0});
	EXPECT_EQ(sys.recv_calls, 0);
	expect_closed_once();
}

// remaining -= whole milliseconds elapsed + 1, and the wait goes on while it is not negative.
TEST_F(ArppingCalls, RemainingTimeAfterIgnoredFrames)
{
	const bytes ignored = arp_frame(1, peer_mac, "192.0.2.7");
	const struct {
		unsigned int timeout_ms;
		std::vector<uint64_t> spend_us; // time each poll takes before it reports a frame
		std::vector<int> poll_timeouts;
	} cases[] = {
	    {100, {30500}, {100, 69}},	      // 100 - (30 + 1)
	    {100, {999, 999}, {100, 99, 98}}, // under a millisecond still costs one
	    {10, {9000}, {10, 0}},	      // exactly used up: one more poll without waiting
	    {10, {9000, 0}, {10, 0}},	      // a frame in that last poll changes nothing
	    {5, {0, 0, 0, 0, 0}, {5, 4, 3, 2, 1, 0}},
	    {1000, {2000000}, {1000}}, // a poll that overran ends the wait
	};
	for (const auto &c : cases) {
		sys = fake_system{};
		for (uint64_t us : c.spend_us) {
			sys.polls.push_back({1, 0, POLLIN, us});
			sys.recvs.push_back({ignored, 0});
		}
		std::string what = "timeout " + std::to_string(c.timeout_ms);
		EXPECT_EQ(probe(nullptr, c.timeout_ms), 1) << what;
		EXPECT_EQ(sys.poll_timeouts, c.poll_timeouts) << what;
		expect_closed_once();
	}
}

TEST_F(ArppingCalls, PollWithoutInputReadsNothing)
{
	sys.polls = {{1, 0, POLLERR, 10000}};
	EXPECT_EQ(probe(nullptr, 10), 1);
	EXPECT_EQ(sys.recv_calls, 0);
	expect_closed_once();
}

TEST_F(ArppingCalls, InterruptedPollIsRetriedWithOneMillisecondLess)
{
	sys.polls = {{-1, EINTR, 0, 0}, {-1, ENOMEM, 0, 0}, {-1, EINTR, 0, 0}, readable};
	sys.recvs = {{arp_frame(2, peer_mac, "192.0.2.7"), 0}};
	EXPECT_EQ(probe(nullptr, 100), 0);
	EXPECT_EQ(sys.poll_timeouts, (std::vector<int>{100, 99, 98, 97}));
	expect_closed_once();

	sys = fake_system{};
	sys.polls = {{-1, EINTR, 0, 0}, {-1, EINTR, 0, 0}, {0, 0, 0, 1000}};
	EXPECT_EQ(probe(nullptr, 1), 1);
	EXPECT_EQ(sys.poll_timeouts, (std::vector<int>{1, 0, 0})); // never below 0
	expect_closed_once();
}

TEST_F(ArppingCalls, InterruptedReadIsRepeated)
{
	sys.polls = {readable};
	sys.recvs = {{{}, EINTR}, {{}, EINTR}, {arp_frame(2, peer_mac, "192.0.2.7"), 0}};
	EXPECT_EQ(probe(), 0);
	EXPECT_EQ(sys.recv_calls, 3);
	expect_closed_once();
}

TEST_F(ArppingCalls, FailuresAfterTheSocketReportNoConflictAndClose)
{
	const struct {
		const char *what;
		int setsockopt_result;
		ssize_t sendto_result;
		std::deque<poll_step> polls;
		std::deque<recv_step> recvs;
		size_t polls_made;
	} cases[] = {
	    {"SO_BROADCAST refused", -1, 60, {}, {}, 0},
	    {"send failed", 0, -1, {}, {}, 0},
	    {"poll failed", 0, 60, {{-1, EBADF, 0, 0}}, {}, 1},
	    {"poll failed after an interruption",
	     0,
	     60,
	     {{-1, EINTR, 0, 0}, {-1, EINVAL, 0, 0}},
	     {},
	     2},
	    {"read failed", 0, 60, {readable}, {{{}, EIO}}, 1},
	};
	for (const auto &c : cases) {
		sys = fake_system{};
		sys.setsockopt_result = c.setsockopt_result;
		sys.sendto_result = c.sendto_result;
		sys.polls = c.polls;
		sys.recvs = c.recvs;
		EXPECT_EQ(probe(), 1) << c.what;
		EXPECT_EQ(sys.poll_timeouts.size(), c.polls_made) << c.what;
		if (c.setsockopt_result < 0) {
			EXPECT_TRUE(sys.sent.empty()) << c.what;
		}
		expect_closed_once();
	}
}

TEST_F(ArppingCalls, NoSocketMeansMinusOne)
{
	sys.socket_result = -1;
	EXPECT_EQ(probe(), -1);
	EXPECT_TRUE(sys.sent.empty());
	EXPECT_TRUE(sys.closed.empty());
}

TEST_F(ArppingCalls, MissingSenderMacOrNameIsRefusedBeforeAnySocket)
{
	EXPECT_EQ(cambase::arpping_with(fake_ops, ip("192.0.2.7"), nullptr, 0, nullptr, "eth0", 10),
		  -1);
	EXPECT_EQ(
	    cambase::arpping_with(fake_ops, ip("192.0.2.7"), nullptr, 0, own_mac, nullptr, 10), -1);
	EXPECT_TRUE(sys.socket_args.empty());
	EXPECT_TRUE(sys.closed.empty());
}

// Time-outs beyond what poll can take are waited in pieces of INT_MAX milliseconds and still end.
TEST_F(ArppingCalls, HugeTimeoutIsPolledInPiecesAndEnds)
{
	const uint64_t piece_us = static_cast<uint64_t>(INT_MAX) * 1000;
	sys.polls = {{0, 0, 0, piece_us}, {0, 0, 0, piece_us}};
	EXPECT_EQ(probe(nullptr, UINT_MAX), 1);
	EXPECT_EQ(sys.poll_timeouts, (std::vector<int>{INT_MAX, INT_MAX}));
	expect_closed_once();
}

} // namespace
