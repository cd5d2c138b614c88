// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Fuzz target for the reply readers and the query builder. The first byte picks the question
// length; the rest is the datagram, given to the bounded readers in a block of exactly its
// size and to the exported ones in a zero-padded receive buffer.
#include "dns/codec.h"

#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	int question_len = data[0];
	const uint8_t *datagram = data + 1;
	size_t length = size - 1;

	uint8_t *exact = static_cast<uint8_t *>(malloc(length ? length : 1));
	memcpy(exact, datagram, length);
	uint32_t addrs[8];
	uint32_t first = cambase::dns::first_address(exact, length, question_len);
	int n = cambase::dns::collect_addresses(exact, length, question_len, addrs, 8);
	if (n < 0 || n > 8)
		abort();
	(void)first;

	uint8_t *full = static_cast<uint8_t *>(calloc(1, DNS_PACKET_MAX));
	memcpy(full, datagram, length < DNS_PACKET_MAX ? length : DNS_PACKET_MAX);
	dns_query_ip(full, question_len);
	if (get_muti_ip_addr_from_response_pkt(full, question_len, addrs, 8) > 8)
		abort();

	// The same bytes as a name: either refused or exactly host part + 18 bytes.
	char *name = static_cast<char *>(calloc(1, length + 1));
	memcpy(name, datagram, length);
	int built = cambase::dns::build_query(name, 1, full);
	if (built != -1 && built != static_cast<int>(cambase::dns::host_part_length(name) + 18))
		abort();
	free(name);
	free(full);
	free(exact);
	return 0;
}
