// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include <cambase/netaddr.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <random>
#include <string>

namespace
{

// Dotted text to the network-order value inet_pton stores.
uint32_t ip(const char *text)
{
	struct in_addr a {
	};
	EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
	return a.s_addr;
}

// The mask of a prefix length, written out in dotted text.
std::string prefix_text(int bits)
{
	uint32_t m = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
	return std::to_string(m >> 24) + "." + std::to_string(m >> 16 & 255) + "." +
	       std::to_string(m >> 8 & 255) + "." + std::to_string(m & 255);
}

std::string with_first_octet(int octet, const char *rest)
{
	return std::to_string(octet) + rest;
}

struct octet_range {
	int first, last;
	int letter;
};

const octet_range classes[] = {
    {0, 127, 'A'}, {128, 191, 'B'}, {192, 223, 'C'}, {224, 239, 'D'}, {240, 255, 'E'},
};

TEST(NetworkId, EveryFirstOctetByClassRange)
{
	for (const auto &c : classes)
		for (int o = c.first; o <= c.last; o++)
			for (const char *rest : {".0.0.0", ".255.255.255", ".1.2.3"})
				EXPECT_EQ(ip_network_id(ip(with_first_octet(o, rest).c_str())),
					  c.letter)
				    << o << rest;
}

TEST(NetworkId, NamedExamples)
{
	const struct {
		const char *addr;
		int letter;
	} cases[] = {
	    {"0.0.0.0", 'A'},	{"10.0.0.1", 'A'},	  {"127.255.255.255", 'A'},
	    {"128.0.0.0", 'B'}, {"191.255.0.1", 'B'},	  {"192.0.0.0", 'C'},
	    {"223.1.1.1", 'C'}, {"224.0.0.0", 'D'},	  {"239.255.255.255", 'D'},
	    {"240.0.0.1", 'E'}, {"255.255.255.255", 'E'},
	};
	for (const auto &c : cases)
		EXPECT_EQ(ip_network_id(ip(c.addr)), c.letter) << c.addr;
}

TEST(ValidIpAddr, EveryFirstOctet)
{
	for (int o = 0; o <= 255; o++) {
		int expected = (o >= 1 && o <= 126) || (o >= 128 && o <= 239);
		for (const char *rest : {".0.0.0", ".255.255.255", ".1.2.3"})
			EXPECT_EQ(valid_ip_addr(ip(with_first_octet(o, rest).c_str())), expected)
			    << o << rest;
	}
}

TEST(ValidIpAddr, NamedExamples)
{
	const struct {
		const char *addr;
		int valid;
	} cases[] = {
	    {"0.0.0.0", 0},	    {"0.1.2.3", 0},	    {"127.0.0.1", 0},
	    {"240.0.0.1", 0},	    {"255.255.255.255", 0}, {"1.2.3.4", 1},
	    {"126.255.255.255", 1}, {"128.0.0.1", 1},	    {"224.0.0.1", 1},
	    {"239.255.255.255", 1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(valid_ip_addr(ip(c.addr)), c.valid) << c.addr;
}

TEST(IsMultiIp, EveryFirstOctet)
{
	for (int o = 0; o <= 255; o++)
		for (const char *rest : {".0.0.0", ".255.255.255", ".0.0.251"})
			EXPECT_EQ(is_multi_ip(ip(with_first_octet(o, rest).c_str())),
				  o >= 224 && o <= 239 ? 1 : 0)
			    << o << rest;
}

TEST(ValidMask, EveryPrefixLength)
{
	for (int bits = 0; bits <= 32; bits++)
		EXPECT_EQ(valid_mask(ip(prefix_text(bits).c_str())), bits >= 1 ? 1 : 0)
		    << prefix_text(bits);
}

TEST(ValidMask, Holes)
{
	const char *holes[] = {
	    "0.0.0.1",	       "0.255.255.255",	  "1.0.0.0",	     "127.255.255.255",
	    "255.0.255.0",     "255.255.0.255",	  "255.255.255.253", "255.255.254.255",
	    "254.255.255.255", "255.255.255.127", "128.0.0.1",	     "170.170.170.170",
	};
	for (const char *mask : holes)
		EXPECT_EQ(valid_mask(ip(mask)), 0) << mask;
}

// A host-order value is a valid mask exactly when it equals one of the 32 prefix masks.
bool reference_mask(uint32_t host)
{
	for (int bits = 1; bits <= 32; bits++)
		if (host == 0xFFFFFFFFu << (32 - bits))
			return true;
	return false;
}

TEST(ValidMask, RandomValuesAgainstReference)
{
	std::mt19937 rng(20240611);
	std::uniform_int_distribution<uint32_t> any;
	std::uniform_int_distribution<int> bit(0, 31), prefix(1, 32);
	int accepted = 0;
	for (int i = 0; i < 4000; i++) {
		uint32_t host;
		switch (i % 3) {
		case 0: // uniformly random: almost never valid
			host = any(rng);
			break;
		case 1: // a prefix mask with one bit flipped: valid only when the flip extends or
			// shortens the run at its end
			host = (0xFFFFFFFFu << (32 - prefix(rng))) ^ (1u << bit(rng));
			break;
		default: // a prefix mask: always valid
			host = 0xFFFFFFFFu << (32 - prefix(rng));
			break;
		}
		int expected = reference_mask(host);
		accepted += expected;
		EXPECT_EQ(valid_mask(htonl(host)), expected) << std::hex << host;
	}
	// Both answers must have been exercised for the comparison to mean anything.
	EXPECT_GT(accepted, 1000);
	EXPECT_LT(accepted, 3000);
}

TEST(ValidIpMaskPair, NamedExamples)
{
	const struct {
		const char *addr, *mask;
		int valid;
	} cases[] = {
	    {"192.168.1.10", "255.255.255.0", 1},
	    {"192.168.1.0", "255.255.255.0", 0},   // network address
	    {"192.168.1.255", "255.255.255.0", 0}, // broadcast address
	    {"192.168.1.10", "255.255.0.0", 1},
	    {"192.168.1.10", "128.0.0.0", 0},
	    {"130.1.1.1", "128.0.0.0", 0}, // network bits all ones
	    {"172.16.5.4", "192.0.0.0", 1},
	    {"10.1.2.3", "255.255.255.255", 0}, // no host part
	    {"10.0.0.0", "255.0.0.0", 0},
	    {"10.255.255.255", "255.0.0.0", 0},
	    {"10.0.0.1", "255.0.0.0", 1},
	    {"172.16.0.0", "255.255.0.0", 0},
	    {"172.16.255.255", "255.255.0.0", 0},
	    {"172.16.0.1", "255.255.0.0", 1},
	    {"192.168.1.1", "255.255.255.252", 1},
	    {"192.168.1.3", "255.255.255.252", 0},
	    {"192.168.1.4", "255.255.255.252", 0},
	    // Addresses refused whatever the mask.
	    {"0.1.2.3", "255.0.0.0", 0},
	    {"127.0.0.1", "255.0.0.0", 0},
	    {"224.0.0.1", "255.255.255.0", 0},
	    {"239.1.2.3", "255.0.0.0", 0},
	    {"240.0.0.1", "255.255.255.0", 0},
	    {"255.255.255.254", "255.255.255.0", 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(valid_ip_mask_pair(ip(c.addr), ip(c.mask)), c.valid)
		    << c.addr << " " << c.mask;
}

// Worked out by hand from the bits of each address: the prefix lengths for which the network
// part is neither 0 nor all ones and the host part neither 0 nor all ones.
TEST(ValidIpMaskPair, EveryPrefixLength)
{
	const struct {
		const char *addr;
		int first, last; // valid exactly for these prefix lengths
	} cases[] = {
	    {"10.1.2.3", 5, 29},      // 00001010 ... 00000011
	    {"192.168.1.10", 3, 30},  // 11000000 ... 00001010
	    {"172.16.5.4", 2, 29},    // 10101100 ... 00000100
	    {"128.0.0.1", 2, 30},     // 10000000 ... 00000001
	    {"1.0.0.2", 8, 30},	      // 00000001 ... 00000010
	    {"223.255.255.1", 3, 30}, // 11011111 ... 00000001
	};
	for (const auto &c : cases)
		for (int bits = 0; bits <= 32; bits++)
			EXPECT_EQ(valid_ip_mask_pair(ip(c.addr), ip(prefix_text(bits).c_str())),
				  bits >= c.first && bits <= c.last ? 1 : 0)
			    << c.addr << "/" << bits;
}

// With masks that have holes (the pair check does not refuse them), the class network of the
// address decides: it keeps one, two or three octets for class A, B, C and must be below the
// mask. Each pair passes the network and host part rules.
TEST(ValidIpMaskPair, ClassRule)
{
	const struct {
		const char *addr, *mask;
		int valid;
	} cases[] = {
	    {"10.1.2.3", "0.255.255.255", 0}, // 10.0.0.0 above the mask
	    {"10.1.2.3", "255.0.255.0", 1},
	    {"10.1.2.3", "10.0.0.4", 1},      // 10.0.0.0 below; 10.1.0.0 would not be
	    {"172.16.5.4", "0.0.255.255", 0}, // 172.16.0.0 above
	    {"172.16.5.4", "255.255.0.255", 1},
	    {"172.16.5.4", "172.16.2.0", 1},	  // 172.16.0.0 below; 172.16.5.0 would not be
	    {"172.16.5.4", "172.0.0.1", 0},	  // 172.16.0.0 above; 172.0.0.0 would be below
	    {"192.168.1.10", "0.255.255.255", 0}, // 192.168.1.0 above
	    {"192.168.1.10", "192.168.2.0", 1},	  // 192.168.1.0 below
	    {"192.168.1.10", "192.168.0.128", 0}, // 192.168.1.0 above; 192.0.0.0 would be below
	};
	for (const auto &c : cases)
		EXPECT_EQ(valid_ip_mask_pair(ip(c.addr), ip(c.mask)), c.valid)
		    << c.addr << " " << c.mask;
}

TEST(CheckValidParam, Settings)
{
	const struct {
		unsigned int mtu;
		const char *addr, *mask, *gateway;
		int result;
	} cases[] = {
	    {1500, "192.168.1.10", "255.255.255.0", "0.0.0.0", 0},
	    {576, "192.168.1.10", "255.255.255.0", "0.0.0.0", 0},
	    {575, "192.168.1.10", "255.255.255.0", "0.0.0.0", -1},
	    {1501, "192.168.1.10", "255.255.255.0", "0.0.0.0", -1},
	    {0, "192.168.1.10", "255.255.255.0", "0.0.0.0", -1},
	    {4294967295u, "192.168.1.10", "255.255.255.0", "0.0.0.0", -1},
	    // Address
	    {1500, "0.0.0.0", "255.255.255.0", "0.0.0.0", -1},
	    {1500, "127.0.0.1", "255.0.0.0", "0.0.0.0", -1},
	    {1500, "224.0.0.1", "255.255.255.0", "0.0.0.0", -1},
	    {1500, "240.0.0.1", "255.255.255.0", "0.0.0.0", -1},
	    // Mask: a pair that passes on its own still fails with a mask that has holes.
	    {1500, "10.1.2.3", "255.0.255.0", "0.0.0.0", -1},
	    {1500, "10.1.2.3", "0.0.0.0", "0.0.0.0", -1},
	    {1500, "10.1.2.3", "255.0.0.0", "0.0.0.0", 0},
	    // Pair
	    {1500, "192.168.1.0", "255.255.255.0", "0.0.0.0", -1},
	    {1500, "192.168.1.255", "255.255.255.0", "0.0.0.0", -1},
	    {1500, "10.1.2.3", "255.255.255.255", "0.0.0.0", -1},
	    // Gateway: any valid unicast address, in the subnet or not.
	    {1500, "192.168.1.10", "255.255.255.0", "192.168.1.1", 0},
	    {1500, "192.168.1.10", "255.255.255.0", "10.0.0.1", 0},
	    {1500, "192.168.1.10", "255.255.255.0", "192.168.1.255", 0},
	    {1500, "192.168.1.10", "255.255.255.0", "224.0.0.1", -1},
	    {1500, "192.168.1.10", "255.255.255.0", "239.255.255.255", -1},
	    {1500, "192.168.1.10", "255.255.255.0", "127.0.0.1", -1},
	    {1500, "192.168.1.10", "255.255.255.0", "0.0.0.1", -1},
	    {1500, "192.168.1.10", "255.255.255.0", "240.0.0.1", -1},
	    {1500, "192.168.1.10", "255.255.255.0", "255.255.255.255", -1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(check_valid_param(c.mtu, ip(c.addr), ip(c.mask), ip(c.gateway)), c.result)
		    << c.mtu << " " << c.addr << " " << c.mask << " " << c.gateway;
}

} // namespace
