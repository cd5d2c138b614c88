// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Query building and sending: one A/IN question per host name, one datagram per server.
#include "codec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cambase::dns
{

namespace
{

constexpr size_t header_size = 12;
// The question is assembled in an area of this size before it is copied behind the header.
constexpr size_t question_area = 260;
// QNAME (n + 2) plus QTYPE and QCLASS.
constexpr size_t question_overhead = 6;
constexpr size_t max_label = 63;
constexpr uint16_t flags_rd = 0x0100;
constexpr uint16_t type_a = 1;
constexpr uint16_t class_in = 1;
constexpr uint16_t dns_port = 53;

void put16(uint8_t *p, uint16_t v)
{
	p[0] = static_cast<uint8_t>(v >> 8);
	p[1] = static_cast<uint8_t>(v);
}

// The question must fit its area and every label the 6-bit length byte.
bool host_part_encodable(const char *name, size_t n)
{
	if (n + question_overhead > question_area)
		return false;
	size_t label = 0;
	for (size_t i = 0; i < n; i++) {
		label = name[i] == '.' ? 0 : label + 1;
		if (label > max_label)
			return false;
	}
	return true;
}

// Labels in place: each '.' becomes the length byte of the label after it, so the name takes
// exactly n + 2 bytes, also for a trailing '.' (empty last label) and an empty host part.
void encode_qname(const char *name, size_t n, uint8_t *q)
{
	size_t length_at = 0;
	uint8_t count = 0;
	for (size_t i = 0; i < n; i++) {
		if (name[i] == '.') {
			q[length_at] = count;
			length_at = i + 1;
			count = 0;
		} else {
			q[i + 1] = static_cast<uint8_t>(name[i]);
			count++;
		}
	}
	q[length_at] = count;
	q[n + 1] = 0;
}

} // namespace

uint16_t next_query_id()
{
	dns_query_id = static_cast<uint16_t>((dns_query_id + 1u) % 60000u);
	return dns_query_id;
}

size_t host_part_length(const char *name)
{
	size_t n = 0;
	while (name[n] != '\0' && name[n] != '/')
		n++;
	return n;
}

int build_query(const char *name, uint16_t id, uint8_t *out)
{
	size_t n = host_part_length(name);
	if (!host_part_encodable(name, n))
		return -1;
	uint8_t question[question_area] = {};
	encode_qname(name, n, question);
	put16(question + n + 2, type_a);
	put16(question + n + 4, class_in);

	memset(out, 0, DNS_PACKET_MAX);
	put16(out, id);
	put16(out + 2, flags_rd);
	put16(out + 4, 1); // QDCOUNT
	memcpy(out + header_size, question, n + question_overhead);
	return static_cast<int>(header_size + n + question_overhead);
}

int send_query(const char *name, uint32_t server, int fd, uint16_t *id_out)
{
	if (name == nullptr || name[0] == '\0' || server == 0 || fd < 0)
		return -1;
	size_t n = host_part_length(name);
	if (!host_part_encodable(name, n))
		return -1;
	uint16_t id = next_query_id();
	uint8_t packet[DNS_PACKET_MAX];
	int length = build_query(name, id, packet);

	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_port = htons(dns_port);
	to.sin_addr.s_addr = server;
	if (sendto(fd, packet, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr *>(&to),
		   sizeof(to)) < 0)
		return -1;
	if (id_out != nullptr)
		*id_out = id;
	return 0;
}

int open_and_send_query(const char *name, uint32_t server, int *fd_out, uint16_t *id_out)
{
	if (name == nullptr || name[0] == '\0' || server == 0 || fd_out == nullptr)
		return -1;
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0)
		return -1;
	int on = 1;
	if (ioctl(fd, FIONBIO, &on) < 0 || send_query(name, server, fd, id_out) != 0) {
		close(fd);
		return -1;
	}
	*fd_out = fd;
	return 0;
}

} // namespace cambase::dns

using namespace cambase::dns;

extern "C" {

uint16_t dns_query_id = 2;

int send_dns_query_packet(const char *name, uint32_t server, int fd)
{
	return send_query(name, server, fd, nullptr);
}

int dns_query_async(const char *name, uint32_t server, int *fd_out)
{
	return open_and_send_query(name, server, fd_out, nullptr);
}

int dns_query_field_length(const char *name)
{
	if (name == nullptr || name[0] == '\0')
		return 0;
	return static_cast<int>(host_part_length(name) + 6);
}

} // extern "C"
