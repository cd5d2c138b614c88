/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Internal state of the query manager: the record list, its lock and the seams tests use.
//
// Lock order: the event loop runs our callbacks with its registry lock held, and those take
// `lock`. So nothing here calls the registry while holding `lock`: registering a lookup's
// socket and timer, and deleting them again, is queued under `lock` and carried out by
// whichever thread releases `lock` for the last time (see deferred_loop_work.cpp).
#pragma once

#include <cambase/dns.h>
#include <cambase/inet.h>
#include <cambase/list.h>

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

namespace cambase::dns
{

constexpr int max_addresses = 8;
constexpr int max_queries = 5; // three supplied servers and the two built-in ones
constexpr int name_size = 128;
constexpr int table_lifetime_s = 3600;
constexpr int lookup_ticks = 5;

struct sent_query {
	uint32_t server;
	uint16_t id;
	bool answered;
};

// What is left of a released lookup until its loop entries are deleted and its socket closed,
// outside `lock`. Allocated with the lookup, so releasing never needs memory.
struct retired_lookup {
	list_head link;
	int fd;
	int sock_handle;
	int timer_handle;
	uintptr_t serial;
	bool registering; // its registrar has not yet come back with the handles
	bool draining;	  // a thread is deleting its entries now
};

enum class registration : uint8_t { none, queued, in_progress };

struct dns_query_entry {
	list_head link;	       // dns_list.records: every record, for the sweep
	hlist_node key_node;   // its bucket of dns_list.by_key
	list_head active_link; // dns_list.active while a lookup runs (fd != -1), else self-linked
	list_head queue_link; // dns_list.queued or .registering while reg says so, else self-linked
	int fd;
	int sock_handle;
	int timer_handle;
	int8_t pending;
	char name[name_size];
	int question_len;
	int refresh_time;
	int ticks_left;
	unsigned next_index;
	unsigned ip_count;
	uint32_t ips[max_addresses];
	dns_ok_cb ok_cb;
	dns_fail_cb fail_cb;
	unsigned long user_data;
	sent_query sent_ids[max_queries];
	int sent_count;
	// Names the current lookup in its timer's user data (0: none).
	uintptr_t serial;
	registration reg;
	retired_lookup *receipt;
};

constexpr int key_buckets = 1024;

// Records are kept until the sweep, so nothing a lookup or a reply does walks them all: keys
// are hashed, and the records with a running lookup and those waiting for registration have
// lists of their own.
struct dns_list_state {
	list_head records;
	hlist_head by_key[key_buckets];
	list_head active;
	list_head queued;
	list_head registering;
	pthread_mutex_t lock;
	std::atomic<get_dns_server_handle> supplier;
	uint32_t servers[3];
	std::atomic<int> initialized;
	list_head retired;
	uintptr_t last_serial;
};

extern dns_list_state dns_list;
extern const char *const dns_default_servers[];

// Seams, not exported: the uptime clock, the loop intervals and the registry/allocation
// calls, so tests can age tables, shorten ticks and make registration fail.
struct manager_seams {
	int (*uptime)(void);
	uint64_t tick_ms;
	uint64_t sweep_ms;
	int (*add_socket)(int fd, inet_sock_cb, inet_fdset_cb, inet_post_select_cb);
	int (*add_timer)(inet_timer_cb, void *, uint64_t interval_ms, int mode);
	void *(*allocate)(size_t);
};
extern manager_seams seams;

// The default uptime: get_sys_uptime's seconds from a cheap clock (uptime.cpp).
int boot_seconds();

// `lock` with the deferred registry work (deferred_loop_work.cpp).
void resolver_lock();
void resolver_unlock();

// Record operations; all with `lock` held (lookup.cpp).
dns_query_entry *record_find(const char *name, dns_ok_cb ok, dns_fail_cb fail,
			     unsigned long user_data);
void record_release(dns_query_entry *q);
// The bucket of by_key a key belongs in.
hlist_head *key_bucket(const char *name, dns_ok_cb ok, dns_fail_cb fail, unsigned long user_data);
uint32_t record_next_ip(dns_query_entry *q);
void merge_addresses(dns_query_entry *q, const uint32_t *addrs, int count);
void report_failure(dns_query_entry *q, int code);
void lookup_readable_cb(int fd);
void lookup_tick_cb(void *serial);
void records_sweep(void *unused);
// Unlinks a released record from the lists and the key index and frees it.
void free_record(dns_query_entry *q);
bool fd_is_retired(int fd);

} // namespace cambase::dns
