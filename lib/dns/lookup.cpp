// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// One lookup of a record: its release, the replies and ticks that end it, the address table
// it fills, and the sweep of idle records.
#include "codec.h"
#include "manager.h"

#include <errno.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cambase::dns
{

namespace
{

constexpr uint16_t qr_bit = 0x8000;
constexpr uint16_t rcode_mask = 0x000F;

dns_query_entry *record_of(list_head *pos)
{
	return list_entry(pos, dns_query_entry, link);
}

dns_query_entry *active_of(list_head *pos)
{
	return list_entry(pos, dns_query_entry, active_link);
}

// The running lookup that matches; null when none does.
template <typename Match> dns_query_entry *find_active(Match matches)
{
	list_head *pos;
	list_for_each(pos, &dns_list.active)
	{
		dns_query_entry *q = active_of(pos);
		if (matches(q))
			return q;
	}
	return nullptr;
}

uint64_t mix(uint64_t h, uint64_t word)
{
	for (int i = 0; i < 8; i++) {
		h ^= (word >> (8 * i)) & 0xFF;
		h *= 0x100000001B3ull;
	}
	return h;
}

// A datagram counts only from port 53 of a server queried, carrying an ID sent to it; each
// (server, ID) pair is accepted once.
bool accept_source(dns_query_entry *q, const sockaddr_in &from, const uint8_t *buf, ssize_t len)
{
	if (from.sin_family != AF_INET || from.sin_port != htons(53) || len < 2)
		return false;
	// The ID is big-endian: bytes 0x12 0x34 give 0x1234.
	uint16_t id = static_cast<uint16_t>(buf[0] << 8 | buf[1]);
	for (int i = 0; i < q->sent_count; i++) {
		sent_query &s = q->sent_ids[i];
		if (!s.answered && s.server == from.sin_addr.s_addr && s.id == id) {
			s.answered = true;
			return true;
		}
	}
	return false;
}

void fail_outcome(dns_query_entry *q, int code)
{
	if (q->pending > 0)
		return; // other servers may still answer
	record_release(q);
	if (q->ip_count == 0)
		report_failure(q, code);
}

void success_outcome(dns_query_entry *q)
{
	q->refresh_time = seams.uptime();
	if (q->pending <= 0)
		record_release(q);
	if (q->next_index == 0)
		q->ok_cb(record_next_ip(q), q->user_data);
}

// Reads and judges one datagram; `lock` is held.
void handle_datagram(dns_query_entry *q)
{
	uint8_t *buf = static_cast<uint8_t *>(seams.allocate(DNS_PACKET_MAX));
	if (buf == nullptr) {
		if (q->pending > 0)
			return; // the datagram stays queued for the next readiness report
		record_release(q);
		if (q->ip_count == 0)
			report_failure(q, DNS_ERR_NOMEM);
		return;
	}
	sockaddr_in from{};
	socklen_t from_len = sizeof(from);
	ssize_t len =
	    recvfrom(q->fd, buf, DNS_PACKET_MAX, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
	if (len < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
		// Nothing there: the readiness came from a select over an earlier socket that had
		// this descriptor (closed and reused in between). No query is answered by that.
		free(buf);
		return;
	}
	if (len < 0) {
		free(buf);
		q->pending--;
		fail_outcome(q, DNS_ERR_RECV);
		return;
	}
	if (!accept_source(q, from, buf, len)) {
		free(buf);
		return;
	}
	q->pending--;
	uint16_t flags = len >= 4 ? static_cast<uint16_t>(buf[2] << 8 | buf[3]) : 0;
	if ((flags & qr_bit) == 0 || (flags & rcode_mask) != 0) {
		free(buf);
		fail_outcome(q, DNS_ERR_BAD_REPLY);
		return;
	}
	uint32_t addrs[max_addresses] = {};
	int n =
	    collect_addresses(buf, static_cast<size_t>(len), q->question_len, addrs, max_addresses);
	free(buf);
	merge_addresses(q, addrs, n);
	if (q->ip_count == 0)
		fail_outcome(q, DNS_ERR_NO_ADDRESS);
	else
		success_outcome(q);
}

} // namespace

dns_query_entry *record_find(const char *name, dns_ok_cb ok, dns_fail_cb fail,
			     unsigned long user_data)
{
	if (name == nullptr)
		return nullptr;
	for (hlist_node *pos = key_bucket(name, ok, fail, user_data)->first; pos != nullptr;
	     pos = pos->next) {
		dns_query_entry *q = list_entry(pos, dns_query_entry, key_node);
		if (q->ok_cb == ok && q->fail_cb == fail && q->user_data == user_data &&
		    strncmp(q->name, name, name_size) == 0 && strnlen(name, name_size) < name_size)
			return q;
	}
	return nullptr;
}

hlist_head *key_bucket(const char *name, dns_ok_cb ok, dns_fail_cb fail, unsigned long user_data)
{
	uint64_t h = 0xCBF29CE484222325ull; // FNV-1a
	for (size_t i = 0; i < name_size && name[i] != '\0'; i++) {
		h ^= static_cast<uint8_t>(name[i]);
		h *= 0x100000001B3ull;
	}
	h = mix(h, reinterpret_cast<uintptr_t>(ok));
	h = mix(h, reinterpret_cast<uintptr_t>(fail));
	h = mix(h, user_data);
	return &dns_list.by_key[h % key_buckets];
}

void record_release(dns_query_entry *q)
{
	if (q->reg == registration::queued) {
		close(q->fd); // not yet known to the loop
	} else if (q->fd != -1 || q->sock_handle != -1 || q->timer_handle != -1) {
		retired_lookup *r = q->receipt;
		q->receipt = nullptr;
		*r = retired_lookup{};
		r->fd = q->fd;
		r->sock_handle = q->sock_handle;
		r->timer_handle = q->timer_handle;
		r->serial = q->serial;
		r->registering = q->reg == registration::in_progress;
		list_add_tail(&r->link, &dns_list.retired);
	}
	q->fd = q->sock_handle = q->timer_handle = -1;
	q->reg = registration::none;
	q->serial = 0;
	list_del_init(&q->active_link);
	list_del_init(&q->queue_link);
}

uint32_t record_next_ip(dns_query_entry *q)
{
	if (q->ip_count == 0 || seams.uptime() - q->refresh_time >= table_lifetime_s ||
	    q->next_index >= q->ip_count)
		return 0;
	return q->ips[q->next_index++];
}

void merge_addresses(dns_query_entry *q, const uint32_t *addrs, int count)
{
	// Also keeps the unsigned subtraction for `room` from wrapping.
	if (q->ip_count >= max_addresses)
		return;
	uint32_t fresh[max_addresses];
	unsigned m = 0;
	unsigned room = max_addresses - q->ip_count;
	for (int i = 0; i < count && m < room; i++) {
		if (addrs[i] == 0)
			continue;
		bool known = false;
		for (unsigned k = 0; k < q->ip_count; k++)
			known = known || q->ips[k] == addrs[i];
		if (!known)
			fresh[m++] = addrs[i];
	}
	// Appends the new addresses in random order: draw an index and step on to the next free one.
	// With m = 3 and index 1 taken, a draw of 1 gives 2. Older entries keep their places, so
	// next_index stays valid.
	bool taken[max_addresses] = {};
	for (unsigned k = 0; k < m; k++) {
		unsigned j = static_cast<unsigned>(random()) % m;
		while (taken[j])
			j = (j + 1) % m;
		taken[j] = true;
		q->ips[q->ip_count + k] = fresh[j];
	}
	q->ip_count += m;
}

void report_failure(dns_query_entry *q, int code)
{
	if (q->fail_cb != nullptr)
		q->fail_cb(q->user_data, code);
}

void lookup_readable_cb(int fd)
{
	resolver_lock();
	dns_query_entry *q = find_active([fd](dns_query_entry *r) { return r->fd == fd; });
	if (q != nullptr) {
		if (q->reg != registration::queued)
			handle_datagram(q);
	} else if (!fd_is_retired(fd)) {
		close(fd); // a socket of ours that no lookup owns any more
	}
	resolver_unlock();
}

void lookup_tick_cb(void *serial)
{
	resolver_lock();
	const auto wanted = reinterpret_cast<uintptr_t>(serial);
	dns_query_entry *q =
	    find_active([wanted](dns_query_entry *r) { return r->serial == wanted; });
	if (q != nullptr && --q->ticks_left <= 0) {
		record_release(q);
		if (q->ip_count == 0)
			report_failure(q, DNS_ERR_TIMEOUT);
	}
	resolver_unlock();
}

void records_sweep(void *)
{
	resolver_lock();
	int now = seams.uptime();
	list_head *pos, *next;
	list_for_each_safe(pos, next, &dns_list.records)
	{
		dns_query_entry *q = record_of(pos);
		bool idle = q->fd == -1 && q->reg == registration::none;
		bool stale = now - q->refresh_time >= table_lifetime_s;
		if (idle && (stale || q->next_index >= q->ip_count))
			free_record(q);
	}
	resolver_unlock();
}

void free_record(dns_query_entry *q)
{
	list_del(&q->link);
	hlist_del(&q->key_node);
	free(q->receipt);
	free(q);
}

} // namespace cambase::dns
