// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Settings section: the address setting a user typed in the web page is checked before the
 * daemon applies it. Addresses are in network byte order, as inet_pton gives them.
 */
#include "camd.h"

#include <cambase/netaddr.h>

#include <arpa/inet.h>
#include <stdint.h>
#include <stdio.h>

struct setting {
	unsigned mtu;
	const char *address, *mask, *gateway;
	const char *note;
	int accepted;
};

static const struct setting settings[] = {
    {1500, "192.168.1.10", "255.255.255.0", "192.168.1.1", "", 1},
    {1500, "192.168.1.255", "255.255.255.0", "192.168.1.1", " (the subnet's broadcast)", 0},
    {1500, "192.168.1.10", "255.0.255.0", "192.168.1.1", " (a hole in the mask)", 0},
    {9000, "10.0.0.5", "255.0.0.0", "0.0.0.0", " (MTU above 1500)", 0},
    {1500, "172.16.5.4", "255.255.0.0", "224.0.0.1", " (a multicast gateway)", 0},
};

static uint32_t address(const char *text)
{
	struct in_addr a;

	return inet_pton(AF_INET, text, &a) == 1 ? a.s_addr : 0;
}

int camd_settings(void)
{
	size_t i;
	int failures = 0;

	camd_section("Network settings: what a user typed is checked before it is applied");
	for (i = 0; i < sizeof(settings) / sizeof(settings[0]); i++) {
		const struct setting *s = &settings[i];
		int accepted = check_valid_param(s->mtu, address(s->address), address(s->mask),
						 address(s->gateway)) == 0;

		printf("%s/%s gateway %s, MTU %u: %s%s\n", s->address, s->mask, s->gateway, s->mtu,
		       accepted ? "accepted" : "refused", s->note);
		failures += accepted != s->accepted;
	}
	return failures ? -1 : 0;
}
