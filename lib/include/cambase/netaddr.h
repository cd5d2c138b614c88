/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Checks for network settings: address class, address, mask, address-and-mask pair, a whole
 * interface setting, and domain names.
 *
 * Addresses and masks are 32-bit values in network byte order, exactly as inet_pton or
 * inet_addr store them; "first octet" is the first byte in memory. None of these functions
 * keeps state, allocates or prints; all may be called from any thread.
 */
#ifndef CAMBASE_NETADDR_H
#define CAMBASE_NETADDR_H

#include <cambase/export.h>

#include <stdint.h>

CAMBASE_BEGIN_DECLS

/* The class letter of the address by its first octet: 'A' 0-127, 'B' 128-191, 'C' 192-223,
 * 'D' 224-239, 'E' 240-255. */
CAMBASE_API int ip_network_id(uint32_t addr);

/* 1 when the first octet is 1 to 126 or 128 to 239, else 0. Multicast (class D) passes; test
 * is_multi_ip as well when only unicast will do. */
CAMBASE_API int valid_ip_addr(uint32_t addr);

/* 1 when the first octet is 224 to 239 (multicast), else 0. */
CAMBASE_API int is_multi_ip(uint32_t addr);

/* 1 when the mask is a non-empty run of leading one bits (prefix length 1 to 32), else 0. */
CAMBASE_API int valid_mask(uint32_t mask);

/*
 * 1 when addr is a usable host address under mask: a valid, non-multicast address whose
 * network part is neither 0 nor all ones, whose host part is neither the network nor the
 * broadcast address, and whose class network (first one, two or three octets for class A, B,
 * C) is below the mask. The mask itself is not checked for holes here.
 */
CAMBASE_API int valid_ip_mask_pair(uint32_t addr, uint32_t mask);

/*
 * 0 when the interface setting is acceptable, -1 otherwise: MTU 576 to 1500, a valid
 * non-multicast address, a valid mask, a valid pair, and a gateway that is 0 (none) or a valid
 * non-multicast address (it need not lie in the subnet).
 */
CAMBASE_API int check_valid_param(unsigned int mtu, uint32_t addr, uint32_t mask, uint32_t gateway);

/*
 * 1 when name is a well-formed domain name, else 0: at most 255 characters; a run of 1 to 254
 * letters, digits, '_', '.' and '-', followed by nothing but white space; labels of 1 to 63
 * characters separated by single dots, no leading or trailing dot. Trailing white space counts
 * in the last label's length. An all-digit name such as a dotted quad is accepted.
 */
CAMBASE_API int valid_domain(const char *name);

CAMBASE_END_DECLS

#endif
