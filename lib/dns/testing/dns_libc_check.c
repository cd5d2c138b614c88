// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The DNS resolver against its C library: lookups on the event loop's thread against a
 * scripted server, in a network namespace of this process's own that has nothing but
 * loopback. The built-in resolvers' addresses (114.114.114.114, 8.8.8.8) are put on lo there
 * and answered by the same script, so no query leaves the namespace.
 */
#include "eventloop/testing/wake_path.h"
#include "testing/libc_check/check.h"
#include "testing/libc_check/sandbox.h"

#include <cambase/dns.h>
#include <cambase/inet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <sys/socket.h>

/* The scripted servers: the supplied one first, then the two built-in resolvers. */
static const char *const server_addresses[] = {"127.0.0.1", "114.114.114.114", "8.8.8.8", NULL};
#define SERVERS 3

enum answer { SILENT, ADDRESSES, NAME_ERROR };

static struct {
	int fd[SERVERS];
	enum answer answer[SERVERS];
	const char *addresses[4]; /* NULL-ended */
	pthread_mutex_t lock;
	int queries;
	char name[SERVERS][64];
	uint16_t client_port[SERVERS];
	uint16_t qtype[SERVERS];
} script = {.lock = PTHREAD_MUTEX_INITIALIZER};

static uint32_t ip(const char *dotted)
{
	struct in_addr a = {0};
	inet_pton(AF_INET, dotted, &a);
	return a.s_addr;
}

/*
 * The question's name in dotted form (always terminated, empty when malformed); the offset
 * after the question, or 0 when malformed.
 */
static size_t read_question(const uint8_t *q, size_t n, char *name, size_t size, uint16_t *qtype)
{
	size_t i = 12, out = 0;
	name[0] = '\0';
	while (i < n && q[i] != 0) {
		const size_t len = q[i++];
		if (i + len > n || out + len + 2 > size) {
			name[0] = '\0';
			return 0;
		}
		if (out)
			name[out++] = '.';
		memcpy(name + out, q + i, len);
		out += len;
		i += len;
	}
	name[out] = '\0';
	if (i + 5 > n)
		return 0;
	*qtype = (uint16_t)(q[i + 1] << 8 | q[i + 2]);
	return i + 5;
}

static void answer_query(int server, const uint8_t *q, size_t n, const struct sockaddr_in *from)
{
	char name[64];
	uint16_t qtype = 0;
	const size_t question_end = read_question(q, n, name, sizeof(name), &qtype);
	pthread_mutex_lock(&script.lock);
	script.queries++;
	snprintf(script.name[server], sizeof(script.name[server]), "%s", name);
	script.client_port[server] = ntohs(from->sin_port);
	script.qtype[server] = qtype;
	const enum answer answer = script.answer[server];
	pthread_mutex_unlock(&script.lock);
	if (answer == SILENT || question_end == 0)
		return;

	uint8_t r[512];
	memcpy(r, q, question_end);
	r[2] = 0x81; /* QR, RD */
	r[3] = answer == NAME_ERROR ? 0x83 : 0x80;
	size_t len = question_end, count = 0;
	for (int i = 0; answer == ADDRESSES && script.addresses[i]; i++) {
		const uint8_t record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0x0e, 0x10, 0, 4};
		memcpy(r + len, record, sizeof(record));
		const uint32_t a = ip(script.addresses[i]);
		memcpy(r + len + sizeof(record), &a, 4);
		len += sizeof(record) + 4;
		count++;
	}
	r[6] = 0;
	r[7] = (uint8_t)count;
	sendto(script.fd[server], r, len, 0, (const struct sockaddr *)from, sizeof(*from));
}

static void *serve(void *unused)
{
	(void)unused;
	for (;;) {
		struct pollfd p[SERVERS];
		for (int i = 0; i < SERVERS; i++)
			p[i] = (struct pollfd){script.fd[i], POLLIN, 0};
		if (poll(p, SERVERS, -1) <= 0)
			continue;
		for (int i = 0; i < SERVERS; i++) {
			if (!(p[i].revents & POLLIN))
				continue;
			uint8_t q[512];
			struct sockaddr_in from;
			socklen_t len = sizeof(from);
			const ssize_t n =
			    recvfrom(script.fd[i], q, sizeof(q), 0, (struct sockaddr *)&from, &len);
			if (n > 0)
				answer_query(i, q, (size_t)n, &from);
		}
	}
	return NULL;
}

/* ---- the requester ---- */

static pthread_t loop_thread;
static atomic_int reports, off_loop_reports;
static struct {
	int ok;
	uint32_t address;
	int code;
	unsigned long user_data;
} report;

static void on_ok(uint32_t address, unsigned long user_data)
{
	report.ok = 1;
	report.address = address;
	report.user_data = user_data;
	if (!pthread_equal(pthread_self(), loop_thread))
		atomic_fetch_add(&off_loop_reports, 1);
	atomic_fetch_add(&reports, 1);
}

static void on_fail(unsigned long user_data, int code)
{
	report.ok = 0;
	report.code = code;
	report.user_data = user_data;
	if (!pthread_equal(pthread_self(), loop_thread))
		atomic_fetch_add(&off_loop_reports, 1);
	atomic_fetch_add(&reports, 1);
}

static int supply_local_server(uint32_t *first, uint32_t *second, uint32_t *third)
{
	(void)second;
	(void)third;
	*first = ip("127.0.0.1");
	return 0;
}

static int queries_seen(void)
{
	pthread_mutex_lock(&script.lock);
	const int n = script.queries;
	pthread_mutex_unlock(&script.lock);
	return n;
}

/* Waits (bounded) until the servers have read n queries. */
static int wait_queries(int n)
{
	for (int i = 0; i < 1000 && queries_seen() < n; i++)
		usleep(10 * 1000);
	return queries_seen() >= n;
}

static int wait_reports(int n)
{
	for (int i = 0; i < 1000 && atomic_load(&reports) < n; i++)
		usleep(10 * 1000);
	return atomic_load(&reports) >= n;
}

static void *run_loop(void *unused)
{
	(void)unused;
	inet_start_loop();
}

static char wake_path[WAKE_PATH_SIZE];

static void start_resolver(void)
{
	wake_path_of(wake_path, sizeof(wake_path), (int)getpid());
	unlink(wake_path);
	CHECK_REQUIRE(inet_init() == 0);
	CHECK_REQUIRE(dns_list_init() == 0);
	CHECK_REQUIRE(pthread_create(&loop_thread, NULL, run_loop, NULL) == 0);
}

/* The namespace, the scripted servers on port 53 and the resolver on its loop. */
static void start_in_private_network(void)
{
	const char *why = sandbox_private_net(server_addresses);
	if (why)
		check_skip("%s", why);
	for (int i = 0; i < SERVERS; i++) {
		script.fd[i] = socket(AF_INET, SOCK_DGRAM, 0);
		struct sockaddr_in at;
		memset(&at, 0, sizeof(at));
		at.sin_family = AF_INET;
		at.sin_port = htons(53);
		at.sin_addr.s_addr = ip(server_addresses[i]);
		CHECK_REQUIRE(script.fd[i] >= 0 &&
			      bind(script.fd[i], (struct sockaddr *)&at, sizeof(at)) == 0);
	}
	pthread_t server;
	CHECK_REQUIRE(pthread_create(&server, NULL, serve, NULL) == 0);
	start_resolver();
	CHECK_REQUIRE(register_get_dns_server_handle(supply_local_server) == 0);
}

/* ---- cases ---- */

/* Answered inside the call, on the caller's thread, without a server. */
static void literal_addresses_and_refusals_answer_at_once(void)
{
	start_resolver();
	CHECK_EQ(dns_query_start("192.168.1.10", on_ok, on_fail, 7), 0);
	CHECK_EQ(atomic_load(&reports), 1);
	CHECK_EQ(report.ok, 1);
	CHECK_EQ(report.address, ip("192.168.1.10"));
	CHECK_EQ(report.user_data, 7);

	CHECK_EQ(dns_query_start("cam.example", on_ok, on_fail, 8), 0); /* no supplier */
	CHECK_EQ(atomic_load(&reports), 2);
	CHECK_EQ(report.code, DNS_ERR_NO_SERVER);

	char long_name[140];
	memset(long_name, 'a', 128);
	long_name[128] = '\0';
	CHECK_EQ(register_get_dns_server_handle(supply_local_server), 0);
	CHECK_EQ(dns_query_start(long_name, on_ok, on_fail, 9), 0);
	CHECK_EQ(atomic_load(&reports), 3);
	CHECK_EQ(report.code, DNS_ERR_PARAM);
	CHECK_EQ(dns_query_start(NULL, on_ok, on_fail, 10), 0);
	CHECK_EQ(report.code, DNS_ERR_PARAM);
	CHECK_EQ(atomic_load(&off_loop_reports), 4);
	unlink(wake_path);
}

static void a_lookup_is_answered_on_the_loop_thread(void)
{
	start_in_private_network();
	script.answer[0] = ADDRESSES;
	script.addresses[0] = "192.0.2.11";
	script.addresses[1] = "192.0.2.12";
	script.addresses[2] = "192.0.2.13";
	CHECK_EQ(dns_query_start("cam.example", on_ok, on_fail, 42), 0);
	CHECK_REQUIRE(wait_reports(1));
	CHECK_EQ(report.ok, 1);
	CHECK_EQ(report.user_data, 42);
	CHECK_EQ(atomic_load(&off_loop_reports), 0);

	/* one query to each server, all from the same socket */
	CHECK(wait_queries(SERVERS));
	pthread_mutex_lock(&script.lock);
	CHECK_EQ(script.queries, SERVERS);
	for (int i = 0; i < SERVERS; i++) {
		check_context = server_addresses[i];
		CHECK_STR(script.name[i], "cam.example");
		CHECK_EQ(script.qtype[i], 1);
		CHECK_EQ(script.client_port[i], script.client_port[0]);
	}
	check_context = NULL;
	pthread_mutex_unlock(&script.lock);

	/* the other two addresses come from the table, at once */
	uint32_t seen[3] = {report.address, 0, 0};
	for (int i = 1; i < 3; i++) {
		CHECK_EQ(dns_query_start("cam.example", on_ok, on_fail, 42), 0);
		CHECK_EQ(atomic_load(&reports), 1 + i);
		seen[i] = report.address;
	}
	for (int i = 0; i < 3; i++) {
		int found = 0;
		for (int k = 0; k < 3; k++)
			found += seen[k] == ip(script.addresses[i]);
		check_context = script.addresses[i];
		CHECK_EQ(found, 1);
	}
	check_context = NULL;
	CHECK_EQ(queries_seen(), SERVERS); /* no traffic for those */
	unlink(wake_path);
}

static void a_name_refused_everywhere_fails_at_the_last_reply(void)
{
	start_in_private_network();
	for (int i = 0; i < SERVERS; i++)
		script.answer[i] = NAME_ERROR;
	CHECK_EQ(dns_query_start("missing.example", on_ok, on_fail, 5), 0);
	CHECK_REQUIRE(wait_reports(1));
	CHECK_EQ(report.ok, 0);
	CHECK_EQ(report.code, DNS_ERR_BAD_REPLY);
	CHECK_EQ(report.user_data, 5);
	CHECK_EQ(atomic_load(&off_loop_reports), 0);
	CHECK_EQ(queries_seen(), SERVERS);
	unlink(wake_path);
}

CHECK_CASES({"literal_addresses_and_refusals_answer_at_once",
	     literal_addresses_and_refusals_answer_at_once},
	    {"a_lookup_is_answered_on_the_loop_thread", a_lookup_is_answered_on_the_loop_thread},
	    {"a_name_refused_everywhere_fails_at_the_last_reply",
	     a_name_refused_everywhere_fails_at_the_last_reply})
