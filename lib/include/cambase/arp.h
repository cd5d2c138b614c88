/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Address-conflict probe: broadcast one ARP request on an interface and wait for a reply from
 * the probed address.
 */
#ifndef CAMBASE_ARP_H
#define CAMBASE_ARP_H

#include <cambase/export.h>

#include <stdint.h>

CAMBASE_BEGIN_DECLS

/*
 * Asks who has probe_ip on the interface ifname (at most 13 characters of the name are used)
 * and waits up to timeout_ms milliseconds for a reply from probe_ip. The request carries
 * sender_mac as Ethernet source and sender hardware address and sender_ip (may be 0) as sender
 * protocol address. Addresses are in network byte order, as inet_pton stores them; sender_mac
 * and accept_mac point to 6 bytes.
 *
 * Returns 0 when a reply arrived from a hardware address other than accept_mac (the address is
 * in use; any reply counts when accept_mac is null), -1 when the packet socket cannot be
 * created (for instance without CAP_NET_RAW) or sender_mac or ifname is null, and 1 otherwise:
 * no conflicting reply within the time-out, a reply from accept_mac, or any failure after the
 * socket was made. Blocks the caller for up to about timeout_ms; needs CAP_NET_RAW.
 */
CAMBASE_API int arpping(uint32_t probe_ip, const uint8_t *accept_mac, uint32_t sender_ip,
			const uint8_t *sender_mac, const char *ifname, unsigned int timeout_ms);

CAMBASE_END_DECLS

#endif
