/*
 * Feeds sample addresses, network settings and domain names to the netaddr checks and counts the
 * answers that differ from the expected ones. Addresses go through addr() first, which gives them
 * in network byte order. The address classes are only printed.
 */
#include "demo.h"

#include <cambase/netaddr.h>

#include <arpa/inet.h>
#include <stdint.h>
#include <stdio.h>

/* Text that does not parse gives 0, the same value as 0.0.0.0. */
static uint32_t addr(const char *text)
{
	struct in_addr a;
	if (inet_pton(AF_INET, text, &a) != 1)
		return 0;
	return a.s_addr;
}

struct setting {
	unsigned int mtu;
	const char *ip, *mask, *gateway;
	int expected;
};

int demo_net(void)
{
	/* Row two uses the broadcast address of its /24, row three a mask with a gap, row four an MTU
	   of 9000, row five a multicast gateway. */
	static const struct setting settings[] = {
		{1500, "192.168.1.10", "255.255.255.0", "192.168.1.1", 0},
		{1500, "192.168.1.255", "255.255.255.0", "192.168.1.1", -1},
		{1500, "192.168.1.10", "255.0.255.0", "0.0.0.0", -1},
		{9000, "10.0.0.5", "255.0.0.0", "0.0.0.0", -1},
		{576, "172.16.5.4", "255.255.0.0", "224.0.0.1", -1},
	};
	static const struct {
		const char *name;
		int expected;
	} names[] = {
		{"camera-01.example.com", 1},
		{"bad..name", 0},
		{"trailing.dot.", 0},
		{"two words", 0},
	};
	int failures = 0;
	size_t i;

	printf("class of 10.1.2.3: %c, of 172.16.0.1: %c, of 239.1.1.1: %c\n",
	       ip_network_id(addr("10.1.2.3")), ip_network_id(addr("172.16.0.1")),
	       ip_network_id(addr("239.1.1.1")));
	for (i = 0; i < sizeof(settings) / sizeof(settings[0]); i++) {
		const struct setting *s = &settings[i];
		int r = check_valid_param(s->mtu, addr(s->ip), addr(s->mask), addr(s->gateway));
		printf("mtu %u ip %s mask %s gateway %s: %s\n", s->mtu, s->ip, s->mask, s->gateway,
		       r == 0 ? "accepted" : "refused");
		failures += r != s->expected;
	}
	for (i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
		int r = valid_domain(names[i].name);
		printf("domain \"%s\": %s\n", names[i].name, r ? "well formed" : "refused");
		failures += r != names[i].expected;
	}
	return failures ? 1 : 0;
}
