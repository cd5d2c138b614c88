// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * DNS section: host names resolved asynchronously on the event loop.
 *
 * The daemon registers a server supplier (its configured resolvers) and asks with
 * dns_query_start; the outcome comes through one of two callbacks, either from inside the
 * call (a literal address, an address left in the table, an early failure) or later on the
 * loop thread. Each request hands over a pointer to its own record as the user word.
 */
#include "camd.h"

#include <cambase/dns.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define LOOKUP_TIMEOUT_MS 10000 /* a lookup ends after about 5 s on its own */

struct lookup {
	struct notice done; /* raised once per outcome */
	uint32_t address;   /* network byte order; 0 after a failure */
	int error;	    /* a DNS_ERR_ code, 0 after success */
};

/* The configured resolver; the supplier is called with the resolver's lock held. */
static uint32_t configured_server;

static int supply_servers(uint32_t *first, uint32_t *second, uint32_t *third)
{
	(void)second;
	(void)third;
	*first = configured_server;
	return configured_server != 0 ? 0 : -1;
}

static void on_resolved(uint32_t address, unsigned long user_data)
{
	struct lookup *l = (struct lookup *)user_data;

	l->address = address;
	l->error = 0;
	notice_raise(&l->done);
}

static void on_failed(unsigned long user_data, int code)
{
	struct lookup *l = (struct lookup *)user_data;

	l->address = 0;
	l->error = code;
	notice_raise(&l->done);
}

/* Asks for name and waits for the request's outcome (the count-th of this record). */
static int resolve(const char *name, struct lookup *l, unsigned count)
{
	dns_query_start(name, on_resolved, on_failed, (unsigned long)l);
	return notice_wait(&l->done, count, LOOKUP_TIMEOUT_MS);
}

/*
 * The resolver keeps a record per request key (with its address table) until the 300-second
 * sweep; free it, and with it any lookup still running, before its user data goes away.
 */
static void forget(const char *name, struct lookup *l)
{
	dns_query_free(name, on_resolved, on_failed, (unsigned long)l);
	notice_destroy(&l->done);
}

static const char *text(uint32_t address, char *buf)
{
	struct in_addr a;

	a.s_addr = address;
	return inet_ntop(AF_INET, &a, buf, INET_ADDRSTRLEN);
}

/* A name with two addresses asked twice: one query, the second answer from the table. */
static int show_table(void)
{
	static const char *const expected[] = {"192.0.2.20", "192.0.2.21"};
	struct lookup l;
	char first[INET_ADDRSTRLEN], second[INET_ADDRSTRLEN];
	int ok;

	notice_init(&l.done);
	ok = resolve("nvr.camera.lan", &l, 1) == 0 && l.error == 0;
	text(l.address, first);
	ok &= resolve("nvr.camera.lan", &l, 2) == 0 && l.error == 0;
	text(l.address, second);
	ok &= dns_responder_answered() == 1;
	/* The reply's addresses enter the table in random order. */
	ok &= (strcmp(first, expected[0]) == 0 && strcmp(second, expected[1]) == 0) ||
	      (strcmp(first, expected[1]) == 0 && strcmp(second, expected[0]) == 0);
	if (ok)
		printf("\"nvr.camera.lan\" asked twice: %s and %s, one query; the reply's two "
		       "addresses are kept in random order and the second request took the other "
		       "one from the table\n",
		       expected[0], expected[1]);
	else
		printf("\"nvr.camera.lan\": got %s then %s (%s), %u queries answered\n", first,
		       second, dns_error_name(l.error), dns_responder_answered());
	forget("nvr.camera.lan", &l);
	return ok ? 0 : -1;
}

static int show_missing(void)
{
	struct lookup l;
	int ok;

	notice_init(&l.done);
	ok = resolve("door.camera.lan", &l, 1) == 0 && l.error == DNS_ERR_BAD_REPLY;
	printf("\"door.camera.lan\", a name the responder does not know: %s (the reply said "
	       "\"no such name\")\n",
	       l.error ? dns_error_name(l.error) : "resolved");
	forget("door.camera.lan", &l);
	return ok ? 0 : -1;
}

static int show_literal(void)
{
	struct lookup l;
	char buf[INET_ADDRSTRLEN];
	int ok;

	notice_init(&l.done);
	dns_query_start("192.168.1.10", on_resolved, on_failed, (unsigned long)&l);
	ok = notice_wait(&l.done, 1, 0) == 0 && l.error == 0;
	printf("\"192.168.1.10\" is an address already: answered inside dns_query_start with %s, "
	       "nothing sent\n",
	       ok ? text(l.address, buf) : dns_error_name(l.error));
	notice_destroy(&l.done);
	return ok ? 0 : -1;
}

int camd_dns(void)
{
	char others[128];
	int rc;

	camd_section("DNS: host names resolved asynchronously on the loop, from a local resolver");
	dns_list_init();
	register_get_dns_server_handle(supply_servers);
	rc = show_literal();

	if (!private_net_only_loopback(others, sizeof(others))) {
		printf("lookups skipped: this process shares the machine's network (%s), and the "
		       "library sends every query also to its built-in public resolvers "
		       "114.114.114.114 and 8.8.8.8; camd --private-net (scripts/demo.sh uses it) "
		       "runs them in a network namespace of its own with only loopback\n",
		       others);
		return rc;
	}
	printf("in a network namespace with only loopback: the queries the library also sends to "
	       "its built-in resolvers 114.114.114.114 and 8.8.8.8 find no route and are dropped "
	       "at sendto; nothing leaves the machine\n");
	if (dns_responder_start() != 0) {
		printf("lookups skipped: cannot serve DNS on 127.0.0.1:53\n");
		return -1;
	}
	configured_server = htonl(INADDR_LOOPBACK);
	printf("the configured resolver: camd's own DNS responder on 127.0.0.1:53, a socket on "
	       "the same loop\n");
	rc |= show_table();
	rc |= show_missing();
	dns_responder_stop();
	return rc;
}
