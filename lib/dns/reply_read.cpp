// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Reading IPv4 addresses out of a reply. The walk trusts ANCOUNT, the name bytes and RDLENGTH
// only as far as the bytes it was given: a record whose name, fixed fields or RDATA run past
// the bound ends the walk, and addresses of the records before it stand.
#include "codec.h"

#include <string.h>

namespace cambase::dns
{

namespace
{

constexpr size_t header_size = 12;
constexpr size_t fixed_fields = 10; // TYPE, CLASS, TTL, RDLENGTH
constexpr uint16_t type_a = 1;

uint16_t get16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Byte by byte: a zero byte ends the name, a byte with both top bits set begins a two-byte
// pointer; every other byte is passed over (label lengths are not used to jump).
bool skip_name_bytewise(const uint8_t *reply, size_t length, size_t &pos)
{
	while (pos < length) {
		uint8_t b = reply[pos];
		if (b == 0) {
			pos += 1;
			return true;
		}
		if (b >= 0xC0) {
			pos += 2;
			return true;
		}
		pos++;
	}
	return false;
}

// Only the first byte: exactly 0xC0 is a two-byte pointer; otherwise up to the next zero byte.
bool skip_name_first_byte(const uint8_t *reply, size_t length, size_t &pos)
{
	if (pos < length && reply[pos] == 0xC0) {
		pos += 2;
		return true;
	}
	const void *zero = pos < length ? memchr(reply + pos, 0, length - pos) : nullptr;
	if (zero == nullptr)
		return false;
	pos = static_cast<size_t>(static_cast<const uint8_t *>(zero) - reply) + 1;
	return true;
}

struct answer {
	uint16_t type;
	size_t rdata;
	size_t rdlength;
};

// The fixed fields at pos and the RDATA behind them must lie inside the bound.
bool read_answer(const uint8_t *reply, size_t length, size_t pos, answer &a)
{
	if (pos > length || length - pos < fixed_fields)
		return false;
	a.type = get16(reply + pos);
	a.rdlength = get16(reply + pos + 8);
	a.rdata = pos + fixed_fields;
	if (length - a.rdata < a.rdlength)
		return false;
	// RDLENGTH is not required to be 4; the address is the first four bytes at RDATA.
	return a.type != type_a || length - a.rdata >= 4;
}

uint32_t address_at(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, sizeof(v));
	return v;
}

template <typename SkipName, typename OnAddress>
void walk_answers(const uint8_t *reply, size_t length, int question_len, SkipName skip_name,
		  OnAddress on_address)
{
	if (reply == nullptr || question_len < 0 || length < header_size)
		return;
	unsigned ancount = get16(reply + 6);
	size_t pos = header_size + static_cast<size_t>(question_len);
	for (unsigned i = 0; i < ancount; i++) {
		answer a;
		if (!skip_name(reply, length, pos) || !read_answer(reply, length, pos, a))
			return;
		bool more = a.type != type_a || on_address(address_at(reply + a.rdata));
		pos = a.rdata + a.rdlength;
		if (!more)
			return;
	}
}

} // namespace

uint32_t first_address(const uint8_t *reply, size_t length, int question_len)
{
	uint32_t found = 0;
	walk_answers(reply, length, question_len, skip_name_first_byte, [&](uint32_t addr) {
		found = addr;
		return false;
	});
	return found;
}

int collect_addresses(const uint8_t *reply, size_t length, int question_len, uint32_t *addrs,
		      int max)
{
	if (addrs == nullptr || max < 1)
		return 0;
	int count = 0;
	walk_answers(reply, length, question_len, skip_name_bytewise, [&](uint32_t addr) {
		addrs[count++] = addr;
		return count < max;
	});
	return count;
}

} // namespace cambase::dns

using namespace cambase::dns;

extern "C" {

uint32_t dns_query_ip(const void *reply, int question_len)
{
	return first_address(static_cast<const uint8_t *>(reply), DNS_PACKET_MAX, question_len);
}

int get_muti_ip_addr_from_response_pkt(const void *reply, int question_len, uint32_t *addrs,
				       int max)
{
	return collect_addresses(static_cast<const uint8_t *>(reply), DNS_PACKET_MAX, question_len,
				 addrs, max);
}

} // extern "C"
