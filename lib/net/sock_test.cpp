// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Socket helpers on real sockets: each option is read back from the kernel.
#include <cambase/sock.h>

#include "foundation/testing/test_fd_count.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr uint32_t loopback = 0x7F000001; // 127.0.0.1, host order

using cambase::test::open_descriptors;

// The start value -1 is one that no test here expects, so an unread option also shows up in the
// caller's comparison. A failed getsockopt is recorded without stopping the test.
int int_option(int fd, int level, int name)
{
	int value = -1;
	socklen_t len = sizeof(value);
	EXPECT_EQ(getsockopt(fd, level, name, &value, &len), 0);
	return value;
}

// A UDP or TCP socket that holds a loopback port the test then tries to take again.
struct Holder {
	int fd;
	int port;
	// The zeroed sin_port asks the kernel to choose a free port, and getsockname then reads back
	// which one it was. SO_REUSEADDR is not set, so a second bind to the same address and port
	// collides while this object lives.
	explicit Holder(int type)
	{
		fd = socket(AF_INET, type, 0);
		struct sockaddr_in a {
		};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(loopback);
		socklen_t len = sizeof(a);
		EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
		EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
		port = ntohs(a.sin_port);
	}
	~Holder() { close(fd); }
};

// A port free a moment ago (the holder is closed before use).
int free_port(int type)
{
	// The port is copied into the return value before the destructor closes the socket, so the
	// number outlives the reservation.
	Holder h(type);
	return h.port;
}

// Lets one test body run over both creation functions; type is what SO_TYPE must report for the
// socket that create returns.
struct Creator {
	const char *name;
	int (*create)(uint32_t, int);
	int type;
};
const Creator creators[] = {{"udp", sock_create_udp, SOCK_DGRAM},
			    {"tcp", sock_create_tcp, SOCK_STREAM}};

TEST(SockCreateTest, BindsToAddressAndPortInHostOrder)
{
	for (const Creator &c : creators) {
		SCOPED_TRACE(c.name);
		// A negative fd keeps the retry loop running and is also what the ASSERT after it catches
		// once all 20 attempts have failed.
		int fd = -1, port = 0;
		// Another process may take a free port in between: try a few.
		for (int attempt = 0; attempt < 20 && fd < 0; attempt++) {
			port = free_port(c.type);
			::testing::internal::CaptureStderr();
			// Standard error is captured around the call so that a lost race prints nothing. The
			// capture has to be ended in every round, because GoogleTest allows only one at a
			// time.
			fd = c.create(loopback, port);
			::testing::internal::GetCapturedStderr();
		}
		ASSERT_GE(fd, 0);
		EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_TYPE), c.type);
		EXPECT_EQ(sock_port_get(fd), port);
		EXPECT_EQ(sock_addr_get(fd), static_cast<int>(loopback));
		// No option set, no listen.
		EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_REUSEADDR), 0);
		EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_BROADCAST), 0);
		// SO_ACCEPTCONN reads 1 on a listening socket, which only applies to the stream type here.
		if (c.type == SOCK_STREAM) {
			EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_ACCEPTCONN), 0);
		}
		close(fd);
	}
}

TEST(SockCreateTest, OnlyTheLow16BitsOfThePortCount)
{
	int fd = -1, port = 0;
	for (int attempt = 0; attempt < 20 && fd < 0; attempt++) {
		port = free_port(SOCK_DGRAM);
		::testing::internal::CaptureStderr();
		// With a free port of 40000 the call gets 105536, whose low 16 bits are 40000 again.
		fd = sock_create_udp(loopback, port + 0x10000);
		::testing::internal::GetCapturedStderr();
	}
	ASSERT_GE(fd, 0);
	EXPECT_EQ(sock_port_get(fd), port);
	close(fd);
}

TEST(SockCreateTest, PortZeroLeavesTheSocketUnbound)
{
	for (const Creator &c : creators) {
		SCOPED_TRACE(c.name);
		int fd = c.create(0x0A000001, 0); // the address is ignored
		ASSERT_GE(fd, 0);
		EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_TYPE), c.type);
		EXPECT_EQ(sock_port_get(fd), 0);
		EXPECT_EQ(sock_addr_get(fd), 0);
		close(fd);
	}
}

TEST(SockCreateTest, BindFailureClosesTheSocketAndSaysBind)
{
	for (const Creator &c : creators) {
		SCOPED_TRACE(c.name);
		// Lives until the end of the loop body, so the port is still held when create tries to
		// bind it.
		Holder taken(c.type);
		// On Linux a listening TCP socket keeps its port from a second bind even where both
		// sockets set SO_REUSEADDR. UDP has no listening state.
		if (c.type == SOCK_STREAM) {
			ASSERT_EQ(listen(taken.fd, 1), 0);
		}
		// Counted after the holder is open, so the holder is in both numbers and only a socket
		// left behind by create can change the second one.
		const int before = open_descriptors();
		::testing::internal::CaptureStderr();
		EXPECT_EQ(c.create(loopback, taken.port), -1);
		EXPECT_EQ(::testing::internal::GetCapturedStderr(),
			  std::string("bind(): ") + strerror(EADDRINUSE) + "\n");
		EXPECT_EQ(open_descriptors(), before);
	}
	// An address that is not local to this host.
	const int before = open_descriptors();
	::testing::internal::CaptureStderr();
	// The port must not be 0 here: that would skip the bind and the call would succeed.
	EXPECT_EQ(sock_create_udp(0xC0000201, 4000), -1); // 192.0.2.1
	EXPECT_EQ(::testing::internal::GetCapturedStderr(),
		  std::string("bind(): ") + strerror(EADDRNOTAVAIL) + "\n");
	EXPECT_EQ(open_descriptors(), before);
}

TEST(SockOptionTest, BlockingModeFollowsFionbio)
{
	// Port 0 gives an unbound socket, which is enough for setting options and cannot collide with
	// another process.
	int fd = sock_create_udp(0, 0);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
	EXPECT_EQ(sock_non_block(fd), 0);
	EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
	EXPECT_EQ(sock_block(fd), 0);
	EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
	close(fd);
	// The number is still in fd but no longer names an open descriptor, so the helper must pass
	// the failure on as -1.
	EXPECT_EQ(sock_non_block(fd), -1);
	EXPECT_EQ(sock_block(-1), -1);
}

TEST(SockOptionTest, BroadcastIsSwitchedOn)
{
	int fd = sock_create_udp(0, 0);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_BROADCAST), 0);
	EXPECT_EQ(sock_broad_cast(fd), 0);
	EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_BROADCAST), 1);
	close(fd);
	EXPECT_EQ(sock_broad_cast(fd), -1);
}

TEST(SockOptionTest, MulticastTtlKeepsTheLowEightBits)
{
	// The stored value is ttl modulo 256: 300 - 256 = 44, and -1 has all low bits set, giving 255.
	// Linux refuses an int of 256 and takes an int of -1 as the default TTL of 1, so the last rows
	// hold only if the value is narrowed to a byte first.
	const struct {
		int ttl;
		int stored;
	} cases[] = {{1, 1}, {64, 64}, {255, 255}, {256, 0}, {300, 44}, {-1, 255}};
	int fd = sock_create_udp(0, 0);
	ASSERT_GE(fd, 0);
	for (const auto &k : cases) {
		SCOPED_TRACE(k.ttl);
		EXPECT_EQ(sock_mcast_ttl(fd, k.ttl), 0);
		EXPECT_EQ(int_option(fd, IPPROTO_IP, IP_MULTICAST_TTL), k.stored);
	}
	close(fd);
}

TEST(SockOptionTest, MulticastInterfaceIsSet)
{
	int fd = sock_create_udp(0, 0);
	ASSERT_GE(fd, 0);
	// The address goes in network order here, unlike the creation functions, which take host
	// order.
	const int rc = sock_mcast_if(fd, htonl(loopback));
	// errno means something only after a failure, so rc is tested first. Other errors fall through
	// to the expectation below. The socket is closed by hand because GTEST_SKIP returns from the
	// test.
	if (rc != 0 && errno == ENOPROTOOPT) {
		close(fd);
		GTEST_SKIP() << "IP_MULTICAST_IF is not passed through here (qemu-user)";
	}
	EXPECT_EQ(rc, 0);
	struct in_addr got {
	};
	socklen_t len = sizeof(got);
	ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &got, &len), 0);
	EXPECT_EQ(got.s_addr, htonl(loopback));
	close(fd);
}

TEST(SockOptionTest, MulticastMembershipJoinsAndLeaves)
{
	const uint32_t group = htonl(0xEF010203); // 239.1.2.3
	const uint32_t iface = htonl(loopback);
	int fd = sock_create_udp(0, 0);
	ASSERT_GE(fd, 0);
	// Interface comes before group: the other way round names no multicast group.
	EXPECT_EQ(sock_mcast_group(fd, group, iface), -1);
	// An ASSERT, since the repeated join and both leave calls below depend on this membership.
	ASSERT_EQ(sock_mcast_group(fd, iface, group), 0);
	EXPECT_EQ(sock_mcast_group(fd, iface, group), -1); // already a member
	EXPECT_EQ(errno, EADDRINUSE);
	EXPECT_EQ(sock_mcast_leave_group(fd, iface, group), 0);
	EXPECT_EQ(sock_mcast_leave_group(fd, iface, group), -1); // no longer one
	EXPECT_EQ(errno, EADDRNOTAVAIL);
	close(fd);
}

TEST(SockAddressTest, FailuresOfGetsocknameHaveTheirOwnValues)
{
	// A pipe end is an open descriptor but not a socket, while -1 is no descriptor at all;
	// getsockname fails on both. The port getter then gives 65535 and the address getter -1, so
	// one failure test does not serve both.
	int pipefd[2];
	ASSERT_EQ(pipe(pipefd), 0);
	EXPECT_EQ(sock_port_get(pipefd[0]), 65535);
	EXPECT_EQ(sock_addr_get(pipefd[0]), -1);
	EXPECT_EQ(sock_port_get(-1), 65535);
	EXPECT_EQ(sock_addr_get(-1), -1);
	close(pipefd[0]);
	close(pipefd[1]);
}

TEST(SockFdAddTest, AddsPositiveDescriptorsThatFit)
{
	// An added descriptor gives the larger of fd and max, as in {3, 7} and {7, 3}, both 7. A
	// refused one returns max unchanged. Descriptor 0 is refused like a negative one, and
	// FD_SETSIZE is the first number too large for the set.
	const struct {
		int fd, max, result;
		bool set;
	} cases[] = {
	    {0, 4, 4, false},
	    {-1, 4, 4, false},
	    {5, -1, 5, true},
	    {3, 7, 7, true},
	    {7, 3, 7, true},
	    {1, -1, 1, true},
	    {FD_SETSIZE - 1, 2, FD_SETSIZE - 1, true},
	    {FD_SETSIZE, 2, 2, false},
	    {100000, 2, 2, false},
	};
	for (const auto &k : cases) {
		SCOPED_TRACE(k.fd);
		// Guard words around the set catch writes past its end.
		struct {
			fd_set set;
			unsigned char guard[256];
		} area;
		// The pattern goes over the whole struct first and FD_ZERO then clears only the set, so
		// the guard keeps 0xA5 unless something writes there.
		memset(&area, 0xA5, sizeof(area));
		FD_ZERO(&area.set);
		EXPECT_EQ(sock_fd_add(k.fd, k.max, &area.set), k.result);
		// Looks at every bit, so a wrong bit set beside the right one is noticed too.
		for (int fd = 0; fd < FD_SETSIZE; fd++) {
			EXPECT_EQ(FD_ISSET(fd, &area.set) != 0, k.set && fd == k.fd) << fd;
		}
		for (unsigned char g : area.guard) {
			ASSERT_EQ(g, 0xA5);
		}
	}
	EXPECT_EQ(sock_fd_add(3, 1, nullptr), 1);
}

TEST(SockRawTest, MissingInterfaceLeavesNothingOpen)
{
	// Serves twice: it finds out whether packet sockets can be opened at all, and it is the socket
	// for the bind calls below.
	int probe = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ARP));
	if (probe < 0)
		GTEST_SKIP() << "packet sockets unavailable here (" << strerror(errno)
			     << "): needs CAP_NET_RAW and a kernel with AF_PACKET, not qemu-user";
	const int before = open_descriptors();
	EXPECT_EQ(sock_create_raw(ETH_P_ARP, "nosuchif0"), -1);
	EXPECT_EQ(sock_create_raw(ETH_P_ARP, nullptr), -1);
	EXPECT_EQ(open_descriptors(), before);

	EXPECT_EQ(sock_bind_to_device(probe, ETH_P_ARP, "nosuchif0"), -1);
	EXPECT_EQ(sock_bind_to_device(probe, ETH_P_ARP, nullptr), -1);
	EXPECT_EQ(sock_bind_to_device(-1, ETH_P_ARP, "lo"), -1);
	EXPECT_EQ(open_descriptors(), before);
	close(probe);
}

TEST(SockRawTest, PacketSocketIsBoundToTheInterface)
{
	// The skip decision reads errno right after this call, before anything else can change it.
	int fd = sock_create_raw(ETH_P_ARP, "lo");
	if (fd < 0 && (errno == EPERM || errno == EAFNOSUPPORT || errno == EACCES))
		GTEST_SKIP() << "packet sockets unavailable here (" << strerror(errno) << ")";
	ASSERT_GE(fd, 0);
	struct sockaddr_ll ll {
	};
	socklen_t len = sizeof(ll);
	ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&ll), &len), 0);
	EXPECT_EQ(ll.sll_family, AF_PACKET);
	// The kernel reports the protocol in network order, while the helper is given it in host
	// order.
	EXPECT_EQ(ll.sll_protocol, htons(ETH_P_ARP));
	EXPECT_EQ(ll.sll_ifindex, static_cast<int>(if_nametoindex("lo")));
	EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_TYPE), SOCK_RAW);
	// A second interface binding works on an existing packet socket.
	EXPECT_EQ(sock_bind_to_device(fd, ETH_P_IP, "lo"), 0);
	// getsockname overwrote len with the size of the address it returned, so the full buffer size
	// is restored before the second call.
	len = sizeof(ll);
	ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&ll), &len), 0);
	EXPECT_EQ(ll.sll_protocol, htons(ETH_P_IP));
	close(fd);
	// Not a packet socket: the interface lookup works, the bind does not.
	int udp = sock_create_udp(0, 0);
	EXPECT_EQ(sock_bind_to_device(udp, ETH_P_ARP, "lo"), -1);
	close(udp);
}

} // namespace
