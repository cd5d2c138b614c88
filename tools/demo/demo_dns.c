/*
 * The DNS resolver without touching the network: the question length of a name with a path,
 * addresses read out of a hand-made reply, and the answers the query manager gives inside
 * dns_query_start (a literal address, no server supplier, a missing name).
 */
#include "demo.h"

#include <cambase/dns.h>

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

static int answers;
static uint32_t last_address;
static int last_code;

static void on_ok(uint32_t address, unsigned long user_data)
{
	(void)user_data;
	answers++;
	last_address = address;
}

static void on_fail(unsigned long user_data, int code)
{
	(void)user_data;
	answers++;
	last_code = code;
}

/* A reply to "abcdefg.hij": a CNAME record, then two A records. */
static size_t build_reply(unsigned char *buf)
{
	static const unsigned char reply[] = {
		0x12, 0x34, 0x81, 0x80, 0, 1, 0, 3, 0, 0, 0, 0,
		7, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 3, 'h', 'i', 'j', 0, 0, 1, 0, 1,
		0xc0, 0x0c, 0, 5, 0, 1, 0, 0, 0x0e, 0x10, 0, 6, 3, 'w', 'w', 'w', 0xc0, 0x0c,
		0xc0, 0x29, 0, 1, 0, 1, 0, 0, 0x0e, 0x10, 0, 4, 192, 0, 2, 10,
		0xc0, 0x29, 0, 1, 0, 1, 0, 0, 0x0e, 0x10, 0, 4, 192, 0, 2, 11,
	};

	memset(buf, 0, DNS_PACKET_MAX);
	memcpy(buf, reply, sizeof(reply));
	return sizeof(reply);
}

static void print_address(const char *label, uint32_t address)
{
	char text[INET_ADDRSTRLEN] = "?";

	inet_ntop(AF_INET, &address, text, sizeof(text));
	printf("%s%s\n", label, text);
}

int demo_dns(void)
{
	static unsigned char reply[DNS_PACKET_MAX];
	uint32_t addrs[8];
	int qlen, n, i, failed = 0;

	qlen = dns_query_field_length("abcdefg.hij/index");
	printf("question length of \"abcdefg.hij/index\": %d\n", qlen);
	failed |= qlen != 17;

	build_reply(reply);
	print_address("first A record: ", dns_query_ip(reply, qlen));
	n = get_muti_ip_addr_from_response_pkt(reply, qlen, addrs, 8);
	printf("A records: %d\n", n);
	for (i = 0; i < n; i++)
		print_address("  ", addrs[i]);
	failed |= n != 2;

	if (demo_inet_loop_start() != 0)
		return -1;
	dns_list_init();
	register_get_dns_server_handle(NULL);

	dns_query_start("192.168.1.10", on_ok, on_fail, 1);
	print_address("literal 192.168.1.10 answered at once: ", last_address);
	failed |= answers != 1;

	dns_query_start("camera.example", on_ok, on_fail, 2);
	printf("\"camera.example\" with no server supplier: code %d, nothing sent\n", last_code);
	failed |= answers != 2 || last_code != DNS_ERR_NO_SERVER;

	dns_query_start(NULL, on_ok, on_fail, 3);
	printf("a null name: code %d\n", last_code);
	failed |= answers != 3 || last_code != DNS_ERR_PARAM;
	return failed ? -1 : 0;
}
