// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Query datagrams as they leave the socket, captured by a receiver on 127.0.0.1:53 inside a
// private network namespace.
#include "codec.h"
#include "dns/testing/netns_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

using cambase::test::ipv4;
using bytes = std::vector<uint8_t>;

namespace
{

// The twelve header bytes build_query must produce: the id high byte first, flags 0x0100
// (recursion desired), a question count of 1 and three zero counts.
bytes header(uint16_t id)
{
	return {uint8_t(id >> 8), uint8_t(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
}

// Takes the left side by value, so a chain of + leaves its operands unchanged. In these chains
// bytes{7} is one byte of value 7, not seven bytes.
bytes operator+(bytes a, const bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

bytes text(const char *s)
{
	return bytes(s, s + strlen(s));
}

// Type A and class IN, two bytes each, which follow the name in every question.
const bytes qtype_qclass = {0, 1, 0, 1};

class QueryCapture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Must come before the sockets are made, since a socket belongs to the namespace it was
		// created in.
		ENTER_PRIVATE_NETNS("127.0.0.1");
		rx = socket(AF_INET, SOCK_DGRAM, 0);
		ASSERT_GE(rx, 0);
		sockaddr_in at{};
		at.sin_family = AF_INET;
		at.sin_port = htons(53);
		at.sin_addr.s_addr = ipv4("127.0.0.1");
		ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&at), sizeof(at)), 0);
		tx = socket(AF_INET, SOCK_DGRAM, 0);
		ASSERT_GE(tx, 0);
	}
	// Runs even when an ASSERT ended SetUp early; the initial -1 marks a socket that was never
	// opened.
	void TearDown() override
	{
		if (rx >= 0)
			close(rx);
		if (tx >= 0)
			close(tx);
	}

	// The next datagram that reached the receiver, or nothing within the wait.
	bytes receive(int wait_ms = 5000)
	{
		pollfd p{rx, POLLIN, 0};
		if (poll(&p, 1, wait_ms) != 1)
			return {};
		// Larger than the longest query build_query makes, 12 + 260 = 272 bytes, so none is cut
		// short.
		uint8_t buf[2048];
		ssize_t n = recv(rx, buf, sizeof(buf), 0);
		return n > 0 ? bytes(buf, buf + n) : bytes{};
	}

	// The receiver queues datagrams, so each one must be read before the next send or a later call
	// would return an older one.
	bytes send_and_capture(const char *name)
	{
		EXPECT_EQ(send_dns_query_packet(name, ipv4("127.0.0.1"), tx), 0) << name;
		return receive();
	}

	int rx = -1;
	int tx = -1;
};

TEST_F(QueryCapture, FirstQueryOfTheProcessCarriesIdThree)
{
	// next_query_id adds one before it returns, so the initial 2 gives 3, but only while no other
	// case has sent a query.
	if (dns_query_id != 2)
		GTEST_SKIP()
		    << "only meaningful as the first case of its process (ctest runs each alone)";
	bytes got = send_and_capture("abcdefg.hij");
	bytes want = header(3) + bytes{7} + text("abcdefg") + bytes{3} + text("hij") + bytes{0} +
		     qtype_qclass;
	EXPECT_EQ(got, want);
	// 12 header bytes, 13 for the name and 4 for type and class.
	EXPECT_EQ(got.size(), 29u);
}

TEST_F(QueryCapture, DatagramsOfEdgeNamesByteForByte)
{
	struct row {
		const char *name;
		bytes question;
		// Host part length plus 6, as for abcdefg.hij: 11 + 6 = 17. A path after '/' does not
		// count.
		int field_length;
	} rows[] = {
	    {"abcdefg.hij", bytes{7} + text("abcdefg") + bytes{3} + text("hij") + bytes{0}, 17},
	    {"abcdefg.hij/index", bytes{7} + text("abcdefg") + bytes{3} + text("hij") + bytes{0},
	     17},
	    {"/index.html", bytes{0, 0}, 6},
	    {"/", bytes{0, 0}, 6},
	    {"cde.", bytes{3} + text("cde") + bytes{0, 0}, 10},
	    {"a", bytes{1, 'a', 0}, 7},
	    {".", bytes{0, 0, 0}, 7},
	    {"a..b", bytes{1, 'a', 0, 1, 'b', 0}, 10},
	    {"www.example.com/x/y",
	     bytes{3} + text("www") + bytes{7} + text("example") + bytes{3} + text("com") +
		 bytes{0},
	     21},
	};
	for (const row &r : rows) {
		// Read before the send, which advances the counter. The plain + 1 holds while the counter
		// is below 59999.
		uint16_t id = static_cast<uint16_t>(dns_query_id + 1);
		bytes got = send_and_capture(r.name);
		EXPECT_EQ(got, header(id) + r.question + qtype_qclass) << r.name;
		EXPECT_EQ(got.size(), static_cast<size_t>(r.field_length + 12)) << r.name;
		EXPECT_EQ(dns_query_field_length(r.name), r.field_length) << r.name;
	}
}

TEST_F(QueryCapture, IdWrapsFrom59999ToZero)
{
	// (59998 + 1) % 60000 is 59999, and the next step gives 60000 % 60000 = 0.
	dns_query_id = 59998;
	bytes a = send_and_capture("a.b");
	bytes b = send_and_capture("a.b");
	ASSERT_GE(a.size(), 2u);
	ASSERT_GE(b.size(), 2u);
	EXPECT_EQ(a[0] << 8 | a[1], 59999);
	EXPECT_EQ(b[0] << 8 | b[1], 0);
	EXPECT_EQ(dns_query_id, 0);
}

TEST_F(QueryCapture, RefusedNamesSendNothingAndTakeNoId)
{
	// 254 is the longest host part that fits: 254 + 6 fills the 260-byte question area. Dots at
	// 63, 127 and 191 keep every label within 63 characters.
	std::string longest(254, 'a');
	for (size_t i = 63; i < longest.size(); i += 64)
		longest[i] = '.';
	std::string label63 = std::string(63, 'x') + ".com";
	// 255 + 6 = 261 is one byte too many, while the last label grows only to 63, so the total
	// length alone refuses it.
	std::string too_long = longest + "a";
	// 68 characters fit the area, so here the label limit alone refuses the name.
	std::string label64 = std::string(64, 'x') + ".com";
	std::string label64_behind_path = "ok.com/" + std::string(300, 'p'); // path is ignored

	EXPECT_EQ(send_dns_query_packet(nullptr, ipv4("127.0.0.1"), tx), -1);
	EXPECT_EQ(send_dns_query_packet("", ipv4("127.0.0.1"), tx), -1);
	EXPECT_EQ(send_dns_query_packet("a.b", 0, tx), -1);
	EXPECT_EQ(send_dns_query_packet("a.b", ipv4("127.0.0.1"), -1), -1);
	uint16_t before = dns_query_id;
	EXPECT_EQ(send_dns_query_packet(too_long.c_str(), ipv4("127.0.0.1"), tx), -1);
	EXPECT_EQ(send_dns_query_packet(label64.c_str(), ipv4("127.0.0.1"), tx), -1);
	// send_query checks the name before it calls next_query_id, so a refusal leaves no gap in the
	// ids.
	EXPECT_EQ(dns_query_id, before);
	EXPECT_TRUE(receive(200).empty());

	for (const std::string &ok : {longest, label63, label64_behind_path}) {
		bytes got = send_and_capture(ok.c_str());
		size_t n = cambase::dns::host_part_length(ok.c_str());
		// 12 for the header, n + 2 for the name and 4 for type and class; the longest name gives
		// 272.
		EXPECT_EQ(got.size(), n + 18) << ok;
	}
}

TEST_F(QueryCapture, AsyncOpensNonBlockingSocketAndSends)
{
	// A value no call would store, which shows that fd_out is written only on success.
	int fd = -7;
	EXPECT_EQ(dns_query_async(nullptr, ipv4("127.0.0.1"), &fd), -1);
	EXPECT_EQ(dns_query_async("", ipv4("127.0.0.1"), &fd), -1);
	EXPECT_EQ(dns_query_async("a.b", 0, &fd), -1);
	// This name is refused only after the socket was opened, so open_and_send_query closes it
	// again before returning -1.
	EXPECT_EQ(dns_query_async(std::string(300, 'a').c_str(), ipv4("127.0.0.1"), &fd), -1);
	EXPECT_EQ(fd, -7);

	ASSERT_EQ(dns_query_async("host.lan", ipv4("127.0.0.1"), &fd), 0);
	ASSERT_GE(fd, 0);
	EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
	sockaddr_in from{};
	socklen_t len = sizeof(from);
	pollfd p{rx, POLLIN, 0};
	ASSERT_EQ(poll(&p, 1, 5000), 1);
	uint8_t buf[512];
	ssize_t n = recvfrom(rx, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &len);
	// host.lan has 8 characters; the other 18 bytes are the fixed part of every query.
	EXPECT_EQ(n, 8 + 18);
	// The reply goes back to the port the kernel chose for the caller's socket.
	sockaddr_in local{};
	socklen_t llen = sizeof(local);
	ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&local), &llen), 0);
	EXPECT_EQ(from.sin_port, local.sin_port);
	// After a successful call the descriptor belongs to the caller.
	close(fd);
}

TEST(QueryBuild, FieldLengthOfNullEmptyAndPathNames)
{
	EXPECT_EQ(dns_query_field_length(nullptr), 0);
	EXPECT_EQ(dns_query_field_length(""), 0);
	EXPECT_EQ(dns_query_field_length("/"), 6);
	EXPECT_EQ(dns_query_field_length("abcdefg.hij"), 17);
	EXPECT_EQ(dns_query_field_length("abcdefg.hij/index"), 17);
}

TEST(QueryBuild, OversizedHostPartsAreRefusedBeforeAnyWrite)
{
	uint8_t out[DNS_PACKET_MAX];
	// A pattern that build_query's clearing of the packet would overwrite, so out[0] shows whether
	// a refused call wrote there.
	memset(out, 0xAB, sizeof(out));
	EXPECT_EQ(cambase::dns::build_query(std::string(255, 'a').c_str(), 1, out), -1);
	// Dots alone make only empty labels, so the length check must refuse this one.
	EXPECT_EQ(cambase::dns::build_query(std::string(1500, '.').c_str(), 1, out), -1);
	EXPECT_EQ(out[0], 0xAB);
	EXPECT_EQ(cambase::dns::build_query(std::string(254, '.').c_str(), 1, out), 254 + 18);
}

} // namespace
