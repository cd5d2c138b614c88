// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The network helpers against their C library: valid_domain's sscanf patterns (%254[...] with
 * ranges and a literal '-', %254[^.]), the address checks on inet_pton values, the socket
 * helpers' system calls, and arpping's refusals (bad arguments, no right to packet sockets,
 * an interface that does not exist in a private network namespace: nothing is sent).
 */
#include "testing/libc_check/check.h"
#include "testing/libc_check/sandbox.h"

#include <cambase/arp.h>
#include <cambase/netaddr.h>
#include <cambase/sock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

static uint32_t ip(const char *dotted)
{
	struct in_addr a = {0};
	CHECK(inet_pton(AF_INET, dotted, &a) == 1);
	return a.s_addr;
}

static char *repeated(char c, size_t n)
{
	char *s = malloc(n + 1);
	memset(s, c, n);
	s[n] = '\0';
	return s;
}

/* ---- valid_domain ---- */

static void domain_names_by_their_characters(void)
{
	static const struct {
		const char *name;
		int valid;
	} rows[] = {
	    {"a.bc", 1},
	    {"a_b-c.d", 1},
	    {"-a_.b-", 1},
	    {"Cam-01.Example.ORG", 1},
	    {"192.168.1.10", 1},
	    {"a.bc ", 1},
	    {"a.bc\n", 1},
	    {"a.bc\t", 1},
	    {"", 0},
	    {".abc", 0},
	    {"abc.", 0},
	    {"a..b", 0},
	    {"a b", 0},
	    {"a.bc x", 0},
	    /* just outside each range, and the characters between '.' and ']' that a set
	     * "_.-]" read as a range would let in */
	    {"a@b", 0},
	    {"a[b", 0},
	    {"a`b", 0},
	    {"a{b", 0},
	    {"a/b", 0},
	    {"a:b", 0},
	    {"a,b", 0},
	    {"a\\b", 0},
	    {"a^b", 0},
	    {"a]b", 0},
	    /* bytes above 0x7F are no letters, whatever the char type's sign */
	    {"caf\xc3\xa9.fr", 0},
	    {"\xff.com", 0},
	};
	for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
		check_context = rows[i].name;
		CHECK_EQ(valid_domain(rows[i].name), rows[i].valid);
	}
	check_context = NULL;
	CHECK_EQ(valid_domain(NULL), 0);
}

static void domain_names_by_their_lengths(void)
{
	char name[300];
	char *label63 = repeated('a', 63), *label64 = repeated('a', 64);
	snprintf(name, sizeof(name), "%s.com", label63);
	CHECK_EQ(valid_domain(name), 1);
	snprintf(name, sizeof(name), "%s.com", label64);
	CHECK_EQ(valid_domain(name), 0);
	snprintf(name, sizeof(name), "com.%s", label63);
	CHECK_EQ(valid_domain(name), 1);
	snprintf(name, sizeof(name), "com.%s ", label63); /* the blank counts in the label */
	CHECK_EQ(valid_domain(name), 0);
	free(label63);
	free(label64);

	/* 254 characters pass the character run, 255 do not (the run stops at 254) */
	char long_name[260];
	for (int i = 0; i < 254; i++)
		long_name[i] = (i % 50 == 49) ? '.' : 'x';
	long_name[254] = '\0';
	CHECK_EQ(valid_domain(long_name), 1);
	long_name[254] = 'x';
	long_name[255] = '\0';
	CHECK_EQ(valid_domain(long_name), 0);
	char *letters = repeated('a', 256);
	CHECK_EQ(valid_domain(letters), 0); /* longer than 255 */
	free(letters);
}

/* ---- address checks ---- */

static void addresses_masks_and_settings(void)
{
	CHECK_EQ(ip_network_id(ip("10.0.0.1")), 'A');
	CHECK_EQ(ip_network_id(ip("191.255.0.1")), 'B');
	CHECK_EQ(ip_network_id(ip("223.1.1.1")), 'C');
	CHECK_EQ(ip_network_id(ip("239.255.255.255")), 'D');
	CHECK_EQ(ip_network_id(ip("240.0.0.1")), 'E');
	CHECK_EQ(valid_ip_addr(ip("127.0.0.1")), 0);
	CHECK_EQ(valid_ip_addr(ip("224.0.0.1")), 1);
	CHECK_EQ(is_multi_ip(ip("224.0.0.1")), 1);
	CHECK_EQ(valid_mask(ip("255.255.255.0")), 1);
	CHECK_EQ(valid_mask(ip("255.0.255.0")), 0);
	CHECK_EQ(valid_ip_mask_pair(ip("192.168.1.10"), ip("255.255.255.0")), 1);
	CHECK_EQ(valid_ip_mask_pair(ip("192.168.1.255"), ip("255.255.255.0")), 0);
	CHECK_EQ(valid_ip_mask_pair(ip("192.168.1.10"), ip("128.0.0.0")), 0);
	CHECK_EQ(check_valid_param(1500, ip("192.168.1.10"), ip("255.255.255.0"), 0), 0);
	CHECK_EQ(check_valid_param(1501, ip("192.168.1.10"), ip("255.255.255.0"), 0), -1);
	CHECK_EQ(check_valid_param(576, ip("192.168.1.10"), ip("255.255.255.0"), ip("10.0.0.1")),
		 0);
	CHECK_EQ(check_valid_param(576, ip("192.168.1.10"), ip("255.255.255.0"), ip("127.0.0.1")),
		 -1);
}

/* ---- socket helpers ---- */

static int taken_port, second_fd;
static void bind_taken_port(void)
{
	second_fd = sock_create_tcp(INADDR_LOOPBACK, taken_port);
}

static void sockets_are_made_and_set(void)
{
	const char *why = sandbox_own_loopback();
	if (why)
		check_skip("%s", why);
	/* a port that was free a moment ago */
	const int probe = sock_create_udp(INADDR_LOOPBACK, 0);
	CHECK_REQUIRE(probe > 0);
	struct sockaddr_in at;
	memset(&at, 0, sizeof(at));
	at.sin_family = AF_INET;
	at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(at);
	CHECK_REQUIRE(bind(probe, (struct sockaddr *)&at, sizeof(at)) == 0);
	CHECK_REQUIRE(getsockname(probe, (struct sockaddr *)&at, &len) == 0);
	const int port = ntohs(at.sin_port);
	CHECK_EQ(sock_port_get(probe), port);
	close(probe);

	const int fd = sock_create_tcp(INADDR_LOOPBACK, port);
	CHECK_REQUIRE(fd > 0);
	CHECK_EQ(sock_port_get(fd), port);
	CHECK_EQ(sock_addr_get(fd), INADDR_LOOPBACK);
	CHECK_EQ(sock_non_block(fd), 0);
	CHECK_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
	CHECK_EQ(sock_block(fd), 0);
	CHECK_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
	/* the same address and port again: bind fails and says so on standard error */
	taken_port = port;
	char text[128], expected[128];
	snprintf(expected, sizeof(expected), "bind(): %s\n", strerror(EADDRINUSE));
	CHECK_STR(check_output(2, bind_taken_port, text, sizeof(text)), expected);
	CHECK_EQ(second_fd, -1);
	close(fd);
	CHECK_EQ(sock_port_get(fd), 65535);
	CHECK_EQ(sock_addr_get(fd), -1);

	const int udp = sock_create_udp(INADDR_ANY, 0);
	CHECK_REQUIRE(udp > 0);
	CHECK_EQ(sock_broad_cast(udp), 0);
	int on = 0;
	len = sizeof(on);
	CHECK_REQUIRE(getsockopt(udp, SOL_SOCKET, SO_BROADCAST, &on, &len) == 0);
	CHECK_EQ(on, 1);
	CHECK_EQ(sock_mcast_ttl(udp, 0x1ff), 0);
	unsigned char ttl = 0;
	len = sizeof(ttl);
	CHECK_REQUIRE(getsockopt(udp, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &len) == 0);
	CHECK_EQ(ttl, 0xff);
	close(udp);

	fd_set set;
	FD_ZERO(&set);
	CHECK_EQ(sock_fd_add(5, 3, &set), 5);
	CHECK(FD_ISSET(5, &set));
	CHECK_EQ(sock_fd_add(0, 3, &set), 3);
	CHECK_EQ(sock_fd_add(FD_SETSIZE, 3, &set), 3);
}

/* ---- arpping ---- */

static const uint8_t own_mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};

static void arp_probe_refuses_missing_arguments(void)
{
	CHECK_EQ(arpping(ip("192.0.2.7"), NULL, 0, NULL, "eth0", 10), -1);
	CHECK_EQ(arpping(ip("192.0.2.7"), NULL, 0, own_mac, NULL, 10), -1);
}

static void arp_probe_without_the_right_to_packet_sockets(void)
{
	const char *why = sandbox_drop_cap(CAP_NET_RAW);
	if (why)
		check_skip("%s", why);
	CHECK_EQ(arpping(ip("192.0.2.7"), NULL, 0, own_mac, "eth0", 10), -1);
}

/* In a network namespace of lo alone, a name that is no interface: the send fails (1). */
static void arp_probe_on_a_missing_interface_sends_nothing(void)
{
	const char *why = sandbox_private_net(NULL);
	if (why)
		check_skip("%s", why);
	const int s = socket(AF_PACKET, SOCK_PACKET, htons(0x0806));
	if (s < 0)
		check_skip("no packet sockets here: %s", strerror(errno));
	close(s);
	CHECK_EQ(arpping(ip("192.0.2.7"), NULL, 0, own_mac, "nosuch0", 2000), 1);
	/* at most 13 characters are used: this is "cambase-nosuc", no interface either */
	CHECK_EQ(arpping(ip("192.0.2.7"), NULL, 0, own_mac, "cambase-nosuch-interface", 2000), 1);
}

CHECK_CASES({"domain_names_by_their_characters", domain_names_by_their_characters},
	    {"domain_names_by_their_lengths", domain_names_by_their_lengths},
	    {"addresses_masks_and_settings", addresses_masks_and_settings},
	    {"sockets_are_made_and_set", sockets_are_made_and_set},
	    {"arp_probe_refuses_missing_arguments", arp_probe_refuses_missing_arguments},
	    {"arp_probe_without_the_right_to_packet_sockets",
	     arp_probe_without_the_right_to_packet_sockets},
	    {"arp_probe_on_a_missing_interface_sends_nothing",
	     arp_probe_on_a_missing_interface_sends_nothing})
