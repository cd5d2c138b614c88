/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Internal interface of the message layer: the ID counter and the bounded forms the query
// manager uses (the exported readers are these with the whole receive buffer as bound).
#pragma once

#include <cambase/dns.h>

#include <stddef.h>
#include <stdint.h>

// Process-wide message-ID counter (not exported); advanced only by query building, which its
// callers serialise.
extern "C" uint16_t dns_query_id;

namespace cambase::dns
{

// Takes the next message ID: (counter + 1) mod 60000, stored back.
uint16_t next_query_id();

// Length of the host part of name: characters before the end or the first '/'.
size_t host_part_length(const char *name);

// Builds the datagram for name into out (DNS_PACKET_MAX bytes) with the given ID; returns its
// length, or -1 when the host part does not fit the question area or has a label over 63.
int build_query(const char *name, uint16_t id, uint8_t *out);

// send_dns_query_packet / dns_query_async that also hand back the ID the query carries.
int send_query(const char *name, uint32_t server, int fd, uint16_t *id_out);
int open_and_send_query(const char *name, uint32_t server, int *fd_out, uint16_t *id_out);

// The readers, walking no further than reply[0, length).
uint32_t first_address(const uint8_t *reply, size_t length, int question_len);
int collect_addresses(const uint8_t *reply, size_t length, int question_len, uint32_t *addrs,
		      int max);

} // namespace cambase::dns
