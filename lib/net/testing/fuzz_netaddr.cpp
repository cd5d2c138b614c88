// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Address checks on arbitrary values: every result is 0 or 1 (or 0/-1 for the whole setting),
// the class helpers agree with the first octet's ranges, a usable pair has a usable host part,
// and check_valid_param accepts exactly the settings whose parts each pass their own check.
#include "testing/fuzz_input.h"
#include <cambase/netaddr.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

bool yes_no(int v)
{
	return v == 0 || v == 1;
}

// The mask as a prefix: a run of leading ones of length 1 to 32.
bool prefix_mask(uint32_t mask)
{
	uint32_t m = ntohl(mask);
	for (int len = 1; len <= 32; len++) {
		if (m == (len == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> len)))
			return true;
	}
	return false;
}

void check_address(uint32_t addr)
{
	unsigned octet = reinterpret_cast<const uint8_t *>(&addr)[0];
	int cls = ip_network_id(addr);
	char expected = octet < 128   ? 'A'
			: octet < 192 ? 'B'
			: octet < 224 ? 'C'
			: octet < 240 ? 'D'
				      : 'E';
	FUZZ_REQUIRE(cls == expected);
	FUZZ_REQUIRE(valid_ip_addr(addr) ==
		     ((octet >= 1 && octet <= 126) || (octet >= 128 && octet <= 239)));
	FUZZ_REQUIRE(is_multi_ip(addr) == (octet >= 224 && octet <= 239));
}

bool usable_unicast(uint32_t addr)
{
	return valid_ip_addr(addr) && !is_multi_ip(addr);
}

void check_pair(uint32_t addr, uint32_t mask)
{
	int pair = valid_ip_mask_pair(addr, mask);
	FUZZ_REQUIRE(yes_no(pair));
	if (!pair)
		return;
	uint32_t a = ntohl(addr), m = ntohl(mask);
	FUZZ_REQUIRE(usable_unicast(addr));
	FUZZ_REQUIRE((a & ~m) != 0 && (a & ~m) != ~m); // neither network nor broadcast address
	FUZZ_REQUIRE((a & m) != 0 && (a & m) != m);    // network part neither 0 nor all ones
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	uint32_t v[4] = {};
	memcpy(v, data, size < sizeof(v) ? size : sizeof(v));
	unsigned mtu = v[0] % 2048; // mostly near the limits, but any value once in a while
	if (size > sizeof(v))
		mtu = v[0];
	uint32_t addr = v[1], mask = v[2], gateway = v[3];

	check_address(addr);
	check_address(gateway);
	FUZZ_REQUIRE(valid_mask(mask) == prefix_mask(mask));
	check_pair(addr, mask);
	// The same address under every prefix length.
	for (int len = 1; len <= 32; len++)
		check_pair(addr, htonl(len == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> len)));

	bool expected = mtu >= 576 && mtu <= 1500 && usable_unicast(addr) && valid_mask(mask) &&
			valid_ip_mask_pair(addr, mask) && (gateway == 0 || usable_unicast(gateway));
	int got = check_valid_param(mtu, addr, mask, gateway);
	FUZZ_REQUIRE(got == 0 || got == -1);
	FUZZ_REQUIRE((got == 0) == expected);
	return 0;
}
