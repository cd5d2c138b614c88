// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The resolver's lock and the registry work it defers.
//
// The loop calls lookup_readable_cb, lookup_tick_cb and records_sweep with the registry's
// lock held, and they take `lock`. A thread that held `lock` while it waited for the registry
// lock could therefore block the loop forever. Instead, under `lock` a lookup is only marked:
// "queued" for registration, or handed to the `retired` list on release. The last
// resolver_unlock of a thread (its recursion depth back at zero) then does the registry calls
// with `lock` released and retakes it to file the results. Stale callbacks in between are
// harmless: the timer's user data is a lookup serial, not a record, and a descriptor still on
// the retired list is left alone.
#include "manager.h"

#include <stdlib.h>
#include <unistd.h>

namespace cambase::dns
{

namespace
{

thread_local int depth = 0;

void raw_unlock()
{
	depth = 0;
	pthread_mutex_unlock(&dns_list.lock);
}

void raw_lock()
{
	pthread_mutex_lock(&dns_list.lock);
	depth = 1;
}

dns_query_entry *first_queued()
{
	if (list_empty(&dns_list.queued))
		return nullptr;
	return list_entry(dns_list.queued.next, dns_query_entry, queue_link);
}

// At most one record per thread registering at a time: a short walk.
dns_query_entry *registering_record(uintptr_t serial)
{
	list_head *pos;
	list_for_each(pos, &dns_list.registering)
	{
		dns_query_entry *q = list_entry(pos, dns_query_entry, queue_link);
		if (q->serial == serial)
			return q;
	}
	return nullptr;
}

// Files the handles of a registration: in the record if its lookup still runs, else in the
// retired lookup that its release left behind.
void file_registration(uintptr_t serial, int sock_handle, int timer_handle)
{
	dns_query_entry *q = registering_record(serial);
	if (q != nullptr) {
		q->reg = registration::none;
		list_del_init(&q->queue_link);
		q->sock_handle = sock_handle;
		q->timer_handle = timer_handle;
		if (sock_handle == -1 || timer_handle == -1) {
			record_release(q);
			report_failure(q,
				       sock_handle == -1 ? DNS_ERR_ADD_SOCKET : DNS_ERR_ADD_TIMER);
		}
		return;
	}
	list_head *pos;
	list_for_each(pos, &dns_list.retired)
	{
		retired_lookup *r = list_entry(pos, retired_lookup, link);
		if (r->registering && r->serial == serial) {
			r->sock_handle = sock_handle;
			r->timer_handle = timer_handle;
			r->registering = false;
			return;
		}
	}
}

void add_timer_for(uintptr_t serial, int &handle)
{
	void *user_data = reinterpret_cast<void *>(serial);
	if (seams.add_timer != nullptr)
		handle =
		    seams.add_timer(lookup_tick_cb, user_data, seams.tick_ms, INET_TIMER_REPEAT);
	else if (seams.tick_ms % 1000 == 0)
		handle =
		    inet_add_timer(lookup_tick_cb, user_data,
				   static_cast<uint32_t>(seams.tick_ms / 1000), INET_TIMER_REPEAT);
	else
		handle = inet_add_high_precision_timer(lookup_tick_cb, user_data, seams.tick_ms,
						       INET_TIMER_REPEAT);
}

void register_lookup(dns_query_entry *q)
{
	uintptr_t serial = q->serial;
	int fd = q->fd;
	q->reg = registration::in_progress;
	list_move_tail(&q->queue_link, &dns_list.registering);
	raw_unlock();
	auto add_socket = seams.add_socket != nullptr ? seams.add_socket : inet_add_socket;
	int sock_handle = add_socket(fd, lookup_readable_cb, nullptr, nullptr);
	int timer_handle = -1;
	if (sock_handle != -1)
		add_timer_for(serial, timer_handle);
	raw_lock();
	file_registration(serial, sock_handle, timer_handle);
}

// Deletes the loop entries and closes the sockets of up to a batch of retired lookups.
bool drain_some()
{
	constexpr int batch_size = 16;
	retired_lookup *batch[batch_size];
	int n = 0;
	list_head *pos;
	list_for_each(pos, &dns_list.retired)
	{
		retired_lookup *r = list_entry(pos, retired_lookup, link);
		if (r->registering || r->draining)
			continue;
		r->draining = true;
		batch[n++] = r;
		if (n == batch_size)
			break;
	}
	if (n == 0)
		return false;
	raw_unlock();
	for (int i = 0; i < n; i++) {
		if (batch[i]->timer_handle != -1)
			inet_del_timer(batch[i]->timer_handle);
		if (batch[i]->sock_handle != -1)
			inet_del_socket(batch[i]->sock_handle);
		if (batch[i]->fd != -1)
			close(batch[i]->fd);
	}
	raw_lock();
	for (int i = 0; i < n; i++) {
		list_del(&batch[i]->link);
		free(batch[i]);
	}
	return true;
}

} // namespace

void resolver_lock()
{
	pthread_mutex_lock(&dns_list.lock);
	depth++;
}

void resolver_unlock()
{
	if (depth > 1) {
		depth--;
		pthread_mutex_unlock(&dns_list.lock);
		return;
	}
	for (;;) {
		dns_query_entry *q = first_queued();
		if (q != nullptr) {
			register_lookup(q);
			continue;
		}
		if (!drain_some())
			break;
	}
	raw_unlock();
}

bool fd_is_retired(int fd)
{
	list_head *pos;
	list_for_each(pos, &dns_list.retired)
	{
		if (list_entry(pos, retired_lookup, link)->fd == fd)
			return true;
	}
	return false;
}

} // namespace cambase::dns
