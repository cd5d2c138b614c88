// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Address, mask and interface-setting checks. Values arrive in network byte order; every rule
// that compares or masks whole values works on host-order copies.
#include <cambase/netaddr.h>

#include <arpa/inet.h>

namespace
{

constexpr unsigned int min_mtu = 576;
constexpr unsigned int max_mtu = 1500;

unsigned int first_octet(uint32_t addr)
{
	return ntohl(addr) >> 24;
}

// The address with everything but its class network cleared (first one, two or three octets
// for class A, B, C). Other classes never get this far in the pair check; they keep nothing.
uint32_t class_network(uint32_t host_addr, int cls)
{
	switch (cls) {
	case 'A':
		return host_addr & 0xFF000000u;
	case 'B':
		return host_addr & 0xFFFF0000u;
	case 'C':
		return host_addr & 0xFFFFFF00u;
	default:
		return 0;
	}
}

bool usable_unicast(uint32_t addr)
{
	return valid_ip_addr(addr) && !is_multi_ip(addr);
}

} // namespace

extern "C" {

int ip_network_id(uint32_t addr)
{
	unsigned int octet = first_octet(addr);
	if (!(octet & 0x80))
		return 'A';
	if (octet <= 191)
		return 'B';
	if (octet <= 223)
		return 'C';
	if (octet <= 239)
		return 'D';
	return 'E';
}

int valid_ip_addr(uint32_t addr)
{
	unsigned int octet = first_octet(addr);
	if (octet == 0 || octet == 127)
		return 0;
	return (octet >> 4) <= 0xE ? 1 : 0;
}

int is_multi_ip(uint32_t addr)
{
	return (first_octet(addr) >> 4) == 0xE ? 1 : 0;
}

int valid_mask(uint32_t mask)
{
	uint32_t m = ntohl(mask);
	if (m == 0)
		return 0;
	int lowest = __builtin_ctz(m);
	return m == (0xFFFFFFFFu << lowest) ? 1 : 0;
}

int valid_ip_mask_pair(uint32_t addr, uint32_t mask)
{
	if (!usable_unicast(addr))
		return 0;
	uint32_t a = ntohl(addr);
	uint32_t m = ntohl(mask);
	uint32_t network = a & m;
	if (network == 0 || network == m)
		return 0;
	uint32_t host = a & ~m;
	if (host == 0 || host == ~m)
		return 0;
	return class_network(a, ip_network_id(addr)) < m ? 1 : 0;
}

int check_valid_param(unsigned int mtu, uint32_t addr, uint32_t mask, uint32_t gateway)
{
	if (mtu < min_mtu || mtu > max_mtu)
		return -1;
	if (!usable_unicast(addr))
		return -1;
	if (!valid_mask(mask))
		return -1;
	if (!valid_ip_mask_pair(addr, mask))
		return -1;
	if (gateway == 0)
		return 0;
	return usable_unicast(gateway) ? 0 : -1;
}

} // extern "C"
