// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The demo's own DNS server: a UDP socket on 127.0.0.1:53, served by the daemon's event loop
 * like any other socket. It answers A questions for the names in its table and "no such
 * name" (RCODE 3) for every other name. Just enough of RFC 1035 for the demo.
 */
#include "camd.h"

#include <cambase/inet.h>
#include <cambase/sock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define MAX_ADDRESSES 4

struct dns_host {
	const char *name;
	const char *addresses[MAX_ADDRESSES]; /* up to the first NULL */
};

static const struct dns_host hosts[] = {
    {"nvr.camera.lan", {"192.0.2.20", "192.0.2.21", NULL}},
};

static int responder_fd = -1, responder_handle = -1;
static unsigned answered; /* loop thread only */

/* Reads the question's name into text form; returns the offset after QTYPE and QCLASS or 0. */
static size_t read_question(const uint8_t *msg, size_t len, char *name, size_t size)
{
	size_t at = 12, used = 0;

	while (at < len && msg[at] != 0) {
		size_t label = msg[at++];
		if (label > 63 || at + label > len || used + label + 2 > size)
			return 0;
		if (used)
			name[used++] = '.';
		memcpy(name + used, msg + at, label);
		used += label;
		at += label;
	}
	name[used] = '\0';
	return at + 5 <= len ? at + 5 : 0; /* the zero byte, QTYPE, QCLASS */
}

static const struct dns_host *find_host(const char *name)
{
	size_t i;

	for (i = 0; i < sizeof(hosts) / sizeof(hosts[0]); i++)
		if (strcmp(hosts[i].name, name) == 0)
			return &hosts[i];
	return NULL;
}

/* Appends one A record whose name points at the question (offset 12). */
static size_t put_answer(uint8_t *at, const char *address)
{
	static const uint8_t fixed[] = {0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
	struct in_addr a;

	inet_pton(AF_INET, address, &a);
	memcpy(at, fixed, sizeof(fixed));
	memcpy(at + sizeof(fixed), &a.s_addr, 4);
	return sizeof(fixed) + 4;
}

static void on_query(int fd)
{
	uint8_t msg[512], reply[512 + MAX_ADDRESSES * 16];
	struct sockaddr_in from;
	socklen_t from_len = sizeof(from);
	char name[256];
	const struct dns_host *host;
	ssize_t n = recvfrom(fd, msg, sizeof(msg), 0, (struct sockaddr *)&from, &from_len);
	size_t end, len;
	unsigned count = 0;

	if (n < 12 || (end = read_question(msg, (size_t)n, name, sizeof(name))) == 0)
		return;
	host = find_host(name);
	memcpy(reply, msg, end); /* the ID and the question go back as they came */
	len = end;
	while (host && count < MAX_ADDRESSES && host->addresses[count])
		len += put_answer(reply + len, host->addresses[count++]);
	reply[2] = 0x80 | (msg[2] & 0x01);	 /* QR, the query's RD */
	reply[3] = 0x80 | (host ? 0 : 3);	 /* RA; RCODE 0 or 3 (no such name) */
	reply[4] = 0, reply[5] = 1;		 /* QDCOUNT */
	reply[6] = 0, reply[7] = (uint8_t)count; /* ANCOUNT */
	memset(reply + 8, 0, 4);		 /* NSCOUNT, ARCOUNT */
	if (sendto(fd, reply, len, 0, (struct sockaddr *)&from, from_len) == (ssize_t)len)
		answered++;
}

int dns_responder_start(void)
{
	responder_fd = sock_create_udp(INADDR_LOOPBACK, 53); /* host byte order */
	if (responder_fd < 0)
		return -1;
	responder_handle = inet_add_socket(responder_fd, on_query, NULL, NULL);
	if (responder_handle < 0) {
		close(responder_fd);
		return -1;
	}
	return 0;
}

void dns_responder_stop(void)
{
	inet_del_socket(responder_handle);
	close(responder_fd);
}

unsigned dns_responder_answered(void)
{
	return answered;
}
