// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The query manager's entry points: set-up, the server supplier, and starting, stopping and
// freeing the lookups of a request key.
#include "codec.h"
#include "manager.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

namespace cambase::dns
{

// Answers a request at once from a literal address or a kept record, or else starts a lookup that
// asks several servers from one socket. Records are found by name, callbacks and user data
// together, and live on dns_list under one recursive lock. A started lookup is only marked queued;
// the outermost resolver_unlock registers its socket and timer with the loop after dropping the
// lock. Names need dns_list_init and a supplier first, literals need neither.
dns_list_state dns_list;

// The null ends the walk in servers_to_query. max_queries has to cover these entries and the three
// supplied slots, five in all.
const char *const dns_default_servers[] = {"114.114.114.114", "8.8.8.8", nullptr};

manager_seams seams = {boot_seconds, 1000, 300 * 1000, nullptr, nullptr, malloc};

namespace
{

// A literal address answered without traffic: inet_pton accepts it and its first number is
// neither 0 nor 127 and below 240.
bool usable_literal(const char *name, uint32_t &addr)
{
	in_addr a{};
	if (inet_pton(AF_INET, name, &a) != 1)
		return false;
	uint8_t first = static_cast<uint8_t>(ntohl(a.s_addr) >> 24);
	// A refused literal is no error: dns_query_start goes on to treat it like any other name.
	if (first == 0 || first == 127 || first >= 240)
		return false;
	addr = a.s_addr;
	return true;
}

void report(dns_fail_cb fail_cb, unsigned long user_data, int code)
{
	if (fail_cb != nullptr)
		fail_cb(user_data, code);
}

dns_query_entry *create_record(const char *name, dns_ok_cb ok_cb, dns_fail_cb fail_cb,
			       unsigned long user_data)
{
	auto *q = static_cast<dns_query_entry *>(seams.allocate(sizeof(dns_query_entry)));
	if (q == nullptr)
		return nullptr;
	memset(q, 0, sizeof(*q));
	strncpy(q->name, name, name_size - 1);
	q->question_len = dns_query_field_length(name);
	q->ok_cb = ok_cb;
	q->fail_cb = fail_cb;
	q->user_data = user_data;
	q->fd = q->sock_handle = q->timer_handle = -1;
	q->refresh_time = seams.uptime();
	q->ticks_left = lookup_ticks;
	list_add(&q->link, &dns_list.records);
	hlist_add_head(&q->key_node, key_bucket(name, ok_cb, fail_cb, user_data));
	INIT_LIST_HEAD(&q->active_link);
	INIT_LIST_HEAD(&q->queue_link);
	return q;
}

void restart_record(dns_query_entry *q)
{
	record_release(q);
	q->pending = 0;
	q->next_index = 0;
	q->ip_count = 0;
	memset(q->ips, 0, sizeof(q->ips));
	q->refresh_time = seams.uptime();
	q->ticks_left = lookup_ticks;
}

// The order of the queries: the supplied slots, then each built-in resolver not supplied.
int servers_to_query(const uint32_t slots[3], uint32_t out[max_queries])
{
	int n = 0;
	for (int i = 0; i < 3; i++) {
		if (slots[i] != 0)
			out[n++] = slots[i];
	}
	// With the second built-in resolver in slot 0 and the other slots zero, the result is that
	// one, then the first, and n is 2. Equal supplied slots are both kept.
	for (int i = 0; dns_default_servers[i] != nullptr; i++) {
		in_addr a{};
		if (inet_pton(AF_INET, dns_default_servers[i], &a) != 1)
			continue;
		if (a.s_addr != slots[0] && a.s_addr != slots[1] && a.s_addr != slots[2])
			out[n++] = a.s_addr;
	}
	return n;
}

// Sends the lookup's queries from one socket and queues the socket and its timer for the loop.
void start_lookup(dns_query_entry *q, const uint32_t slots[3])
{
	if (q->receipt == nullptr)
		q->receipt = static_cast<retired_lookup *>(seams.allocate(sizeof(retired_lookup)));
	if (q->receipt == nullptr) {
		report_failure(q, DNS_ERR_NOMEM);
		return;
	}
	uint32_t servers[max_queries];
	int n = servers_to_query(slots, servers);
	q->sent_count = 0;
	for (int i = 0; i < n; i++) {
		uint16_t id = 0;
		int sent = q->fd == -1 ? open_and_send_query(q->name, servers[i], &q->fd, &id)
				       : send_query(q->name, servers[i], q->fd, &id);
		if (sent != 0)
			continue;
		q->pending++;
		q->sent_ids[q->sent_count++] = sent_query{servers[i], id, false};
	}
	if (q->fd == -1) {
		record_release(q);
		report_failure(q, DNS_ERR_SEND);
		return;
	}
	if (++dns_list.last_serial == 0)
		++dns_list.last_serial;
	q->serial = dns_list.last_serial;
	q->reg = registration::queued;
	list_add_tail(&q->active_link, &dns_list.active);
	list_add_tail(&q->queue_link, &dns_list.queued);
}

// Steps after the supplier answered with a usable set; `lock` is held.
void serve_request(const char *name, dns_ok_cb ok_cb, dns_fail_cb fail_cb, unsigned long user_data,
		   const uint32_t slots[3])
{
	bool unchanged = memcmp(slots, dns_list.servers, sizeof(dns_list.servers)) == 0;
	if (!unchanged)
		memcpy(dns_list.servers, slots, sizeof(dns_list.servers));
	dns_query_entry *q = record_find(name, ok_cb, fail_cb, user_data);
	if (q != nullptr && unchanged) {
		uint32_t addr = record_next_ip(q);
		if (addr != 0) {
			ok_cb(addr, user_data);
			return;
		}
	}
	if (q != nullptr) {
		restart_record(q);
	} else {
		q = create_record(name, ok_cb, fail_cb, user_data);
		if (q == nullptr) {
			report(fail_cb, user_data, DNS_ERR_NOMEM);
			return;
		}
	}
	start_lookup(q, slots);
}

} // namespace

} // namespace cambase::dns

using namespace cambase::dns;

extern "C" {

int dns_list_init(void)
{
	if (dns_list.initialized.load())
		return 0;
	INIT_LIST_HEAD(&dns_list.records);
	INIT_LIST_HEAD(&dns_list.retired);
	INIT_LIST_HEAD(&dns_list.active);
	INIT_LIST_HEAD(&dns_list.queued);
	INIT_LIST_HEAD(&dns_list.registering);
	pthread_mutexattr_t attr;
	pthread_mutexattr_init(&attr);
	pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
	pthread_mutex_init(&dns_list.lock, &attr);
	pthread_mutexattr_destroy(&attr);
	int sweep =
	    seams.sweep_ms % 1000 == 0
		? inet_add_timer(records_sweep, nullptr,
				 static_cast<uint32_t>(seams.sweep_ms / 1000), INET_TIMER_REPEAT)
		: inet_add_high_precision_timer(records_sweep, nullptr, seams.sweep_ms,
						INET_TIMER_REPEAT);
	// Without its sweep the resolver would keep every record it ever made: refuse, and stay
	// uninitialised so that a later call can try again.
	if (sweep == -1) {
		pthread_mutex_destroy(&dns_list.lock);
		return -1;
	}
	dns_list.initialized.store(1);
	return 0;
}

int register_get_dns_server_handle(get_dns_server_handle supplier)
{
	dns_list.supplier.store(supplier);
	return 0;
}

int dns_query_start(const char *name, dns_ok_cb ok_cb, dns_fail_cb fail_cb, unsigned long user_data)
{
	if (name == nullptr || ok_cb == nullptr) {
		report(fail_cb, user_data, DNS_ERR_PARAM);
		return 0;
	}
	uint32_t literal;
	if (usable_literal(name, literal)) {
		ok_cb(literal, user_data);
		return 0;
	}
	// A record keeps at most 127 characters; a longer name could not be its key.
	if (strnlen(name, name_size) >= name_size || !dns_list.initialized.load()) {
		report(fail_cb, user_data, DNS_ERR_PARAM);
		return 0;
	}
	resolver_lock();
	uint32_t slots[3] = {0, 0, 0};
	get_dns_server_handle supplier = dns_list.supplier.load();
	if (supplier == nullptr || supplier(&slots[0], &slots[1], &slots[2]) != 0 ||
	    (slots[0] == 0 && slots[1] == 0 && slots[2] == 0)) {
		// Forgetting the old set makes the next usable one count as changed, so records kept from
		// before are looked up anew.
		memset(dns_list.servers, 0, sizeof(dns_list.servers));
		report(fail_cb, user_data, DNS_ERR_NO_SERVER);
	} else {
		serve_request(name, ok_cb, fail_cb, user_data, slots);
	}
	resolver_unlock();
	return 0;
}

int dns_query_stop(const char *name, dns_ok_cb ok_cb, dns_fail_cb fail_cb, unsigned long user_data)
{
	if (name == nullptr || !dns_list.initialized.load())
		return -1;
	resolver_lock();
	dns_query_entry *q = record_find(name, ok_cb, fail_cb, user_data);
	if (q != nullptr)
		record_release(q);
	resolver_unlock();
	return q != nullptr ? 0 : -1;
}

int dns_query_free(const char *name, dns_ok_cb ok_cb, dns_fail_cb fail_cb, unsigned long user_data)
{
	if (name == nullptr || !dns_list.initialized.load())
		return -1;
	resolver_lock();
	dns_query_entry *q = record_find(name, ok_cb, fail_cb, user_data);
	bool found = q != nullptr;
	if (found) {
		record_release(q);
		free_record(q);
	}
	resolver_unlock();
	return found ? 0 : -1;
}

} // extern "C"
