// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Fuzz target for the query manager's datagram handling. Each input starts one lookup through
// dns_query_start (the loop's registration replaced by the manager's seams, the initial message
// ID from the input), then feeds the lookup's socket datagrams from its five servers and from
// strangers (wrong address or port, wrong IDs, replays, arbitrary bytes and lengths, replies
// built around arbitrary addresses) and ticks of its timer, calling the manager's socket and
// timer callbacks as the loop would. Runs in a private network namespace with only loopback,
// where the servers' addresses (the built-in public ones included) live on lo.
//
// Checked after every step: a datagram that is not from port 53 of a queried server with that
// server's unanswered ID changes nothing; an accepted one takes exactly one off `pending`; the
// table holds at most 8 non-zero addresses, each from an accepted datagram; a lookup
// reports at most once, a success only with an address of its table, a failure only without
// one; nothing of a freed lookup stays open.
#include "codec.h"
#include "dns/testing/netns_support.h"
#include "foundation/testing/test_fd_count.h"
#include "manager.h"
#include "testing/fuzz_input.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace cambase;
using namespace cambase::dns;

namespace
{

const char *const server_names[] = {"192.0.2.1", "192.0.2.2", "192.0.2.3", "114.114.114.114",
				    "8.8.8.8"};
constexpr int servers = 5;
constexpr const char *stranger = "192.0.2.66";

struct endpoint {
	uint32_t address;
	int fd53;
	int fd_other;
};
endpoint ends[servers + 1];
bool ready = false;

int supplier(uint32_t *a, uint32_t *b, uint32_t *c)
{
	*a = ends[0].address;
	*b = ends[1].address;
	*c = ends[2].address;
	return 0;
}

// The loop's registration, replaced: handles far from any the registry hands out.
int next_handle = 1 << 20;
void *timer_serial = nullptr;
int fake_add_socket(int, inet_sock_cb, inet_fdset_cb, inet_post_select_cb)
{
	return next_handle++;
}
int fake_add_timer(inet_timer_cb, void *user_data, uint64_t, int)
{
	timer_serial = user_data;
	return next_handle++;
}

struct report {
	int ok = 0, fail = 0;
	uint32_t address = 0;
	int code = 0;
} reports;
void on_ok(uint32_t address, unsigned long)
{
	reports.ok++;
	reports.address = address;
}
void on_fail(unsigned long, int code)
{
	reports.fail++;
	reports.code = code;
}

struct query_seen {
	bool seen = false;
	bool answered = false;
	sockaddr_in client{};
	uint16_t id = 0;
	std::vector<uint8_t> packet;
};

bool contains(const std::vector<std::vector<uint8_t>> &datagrams, uint32_t address)
{
	for (const auto &d : datagrams) {
		for (size_t i = 0; i + 4 <= d.size(); i++) {
			if (memcmp(&d[i], &address, 4) == 0)
				return true;
		}
	}
	return false;
}

struct snapshot {
	int pending;
	unsigned ip_count;
	uint32_t ips[max_addresses];
	int ok, fail;
};

snapshot take(const dns_query_entry *q)
{
	snapshot s{q->pending, q->ip_count, {}, reports.ok, reports.fail};
	memcpy(s.ips, q->ips, sizeof(s.ips));
	return s;
}

void check_table(const dns_query_entry *q, const std::vector<std::vector<uint8_t>> &accepted)
{
	FUZZ_REQUIRE(q->ip_count <= max_addresses);
	// Repeats within one reply may both be kept; they are still the reply's own.
	for (unsigned i = 0; i < q->ip_count; i++)
		FUZZ_REQUIRE(q->ips[i] != 0 && contains(accepted, q->ips[i]));
	FUZZ_REQUIRE(reports.ok <= 1 && reports.fail <= 1 && reports.ok + reports.fail <= 1);
	if (reports.ok) {
		bool in_table = false;
		for (unsigned i = 0; i < q->ip_count; i++)
			in_table = in_table || q->ips[i] == reports.address;
		FUZZ_REQUIRE(in_table);
	}
	if (reports.fail)
		FUZZ_REQUIRE(q->ip_count == 0);
}

// A reply to the query with the given addresses as A records.
std::vector<uint8_t> reply_around(const query_seen &q, const std::vector<uint8_t> &addresses)
{
	std::vector<uint8_t> r = q.packet;
	r[2] = 0x81;
	r[3] = 0x80;
	r[7] = static_cast<uint8_t>(addresses.size() / 4);
	for (size_t i = 0; i + 4 <= addresses.size(); i += 4) {
		uint8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
		r.insert(r.end(), rr, rr + sizeof(rr));
		r.insert(r.end(), addresses.begin() + i, addresses.begin() + i + 4);
	}
	return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	cambase::test::netns_result ns =
	    cambase::test::enter_private_netns({server_names[0], server_names[1], server_names[2],
						server_names[3], server_names[4], stranger});
	if (ns.status != cambase::test::netns_status::ready) {
		fprintf(stderr,
			"fuzz_dns_manager: no private network namespace (%s); inputs are "
			"not run\n",
			ns.reason.c_str());
		return 0;
	}
	for (int i = 0; i <= servers; i++) {
		uint32_t a = cambase::test::ipv4(i < servers ? server_names[i] : stranger);
		ends[i] = {a, cambase::test::bound_udp(a, 53), cambase::test::bound_udp(a, 5353)};
		FUZZ_REQUIRE(ends[i].fd53 >= 0 && ends[i].fd_other >= 0);
	}
	seams.add_socket = fake_add_socket;
	seams.add_timer = fake_add_timer;
	inet_init();
	dns_list_init();
	register_get_dns_server_handle(supplier);
	ready = true;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!ready || size < 3)
		return 0;
	fuzz_reader in{data, size};
	int descriptors = cambase::test::open_descriptors();
	uint8_t flags = in.byte();
	dns_query_id = static_cast<uint16_t>((in.byte() << 8 | in.byte()) % 60000);
	std::string name = "host.lan";
	if (flags & 1) {
		std::vector<uint8_t> n = in.bytes(in.byte() % 80);
		name.assign(n.begin(), n.end());
		name = name.c_str(); // up to the first zero byte
	}
	unsigned long key = flags;
	reports = {};
	timer_serial = nullptr;
	uint16_t id_before = dns_query_id;
	FUZZ_REQUIRE(dns_query_start(name.c_str(), on_ok, on_fail, key) == 0);

	resolver_lock();
	dns_query_entry *q = record_find(name.c_str(), on_ok, on_fail, key);
	// The queries as the servers got them: consecutive IDs after the initial one.
	query_seen seen[servers];
	int queries = 0;
	for (int i = 0; i < servers; i++) {
		uint8_t buf[DNS_PACKET_MAX];
		socklen_t len = sizeof(seen[i].client);
		ssize_t n = recvfrom(ends[i].fd53, buf, sizeof(buf), 0,
				     reinterpret_cast<sockaddr *>(&seen[i].client), &len);
		if (n >= 12) {
			seen[i].seen = true;
			seen[i].id = static_cast<uint16_t>(buf[0] << 8 | buf[1]);
			seen[i].packet.assign(buf, buf + n);
			FUZZ_REQUIRE(seen[i].id == (id_before + 1 + queries) % 60000);
			queries++;
		}
	}
	if (q != nullptr && q->fd != -1)
		FUZZ_REQUIRE(q->pending == queries && queries == servers);

	std::vector<std::vector<uint8_t>> accepted;
	while (q != nullptr && q->fd != -1 && in.more()) {
		uint8_t op = in.byte();
		snapshot before = take(q);
		if (op % 8 == 7) {
			lookup_tick_cb(timer_serial);
			if (q->fd == -1 && q->ip_count == 0)
				FUZZ_REQUIRE(reports.fail == 1 && reports.code == DNS_ERR_TIMEOUT);
			check_table(q, accepted);
			continue;
		}
		int from = op % 8 % (servers + 1);
		bool port53 = !(op & 0x08);
		uint8_t length = in.byte();
		std::vector<uint8_t> payload = in.bytes(length & 0x7F);
		int id_source =
		    op >> 4 & 3; // 0, 1: the right one; 2: another server's; 3: as given
		if ((length & 0x80) && from < servers && seen[from].seen)
			payload = reply_around(seen[from], payload);
		const query_seen &target = seen[from < servers ? from : 0];
		uint16_t id = id_source == 2 ? seen[(from + 1) % servers].id : target.id;
		if (id_source != 3 && payload.size() >= 2) {
			payload[0] = static_cast<uint8_t>(id >> 8);
			payload[1] = static_cast<uint8_t>(id);
		}
		const endpoint &e = ends[from];
		sendto(port53 ? e.fd53 : e.fd_other, payload.data(), payload.size(), 0,
		       reinterpret_cast<const sockaddr *>(&seen[0].client), sizeof(sockaddr_in));
		bool acceptable = from < servers && port53 && payload.size() >= 2 &&
				  !seen[from].answered &&
				  (payload[0] << 8 | payload[1]) == seen[from].id;
		lookup_readable_cb(q->fd);
		if (acceptable) {
			seen[from].answered = true;
			accepted.push_back(payload);
			FUZZ_REQUIRE(q->pending == before.pending - 1);
		} else {
			snapshot after = take(q);
			FUZZ_REQUIRE(memcmp(&after, &before, sizeof(after)) == 0);
		}
		check_table(q, accepted);
	}
	resolver_unlock();
	if (q != nullptr)
		FUZZ_REQUIRE(dns_query_free(name.c_str(), on_ok, on_fail, key) == 0);
	FUZZ_REQUIRE(record_find(name.c_str(), on_ok, on_fail, key) == nullptr);
	for (int i = 0; i < servers; i++) { // what the lookup's end left unread
		uint8_t buf[16];
		while (recv(ends[i].fd53, buf, sizeof(buf), 0) > 0) {
		}
	}
	FUZZ_REQUIRE(cambase::test::open_descriptors() == descriptors);
	return 0;
}
