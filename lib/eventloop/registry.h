/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The event registry's records, shared by the registry operations, the loop and the tests.
#ifndef CAMBASE_EVENTLOOP_REGISTRY_H
#define CAMBASE_EVENTLOOP_REGISTRY_H

#include <cambase/inet.h>
#include <cambase/list.h>

#include <pthread.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace cambase::inet
{

struct inet_registry {
	struct list_head sock_list;  // newest first
	struct list_head timer_list; // newest first
	int initialized;
	pthread_mutex_t lock; // recursive: callbacks run with it held and may call back in
	int wake_fd;
	char wake_path[32];	      // empty when the socket fell back to an abstract address
	struct sockaddr_un wake_addr; // where wake-ups are sent: the socket's own address
	socklen_t wake_addr_len;
	// The shortest period of the timers the loop thread added during the current pass: they
	// send no wake-up, so the pass's next wait is bounded by it instead.
	uint64_t added_on_loop_us;
};

// Set on the thread running inet_start_loop.
extern thread_local bool on_loop_thread;

struct inet_timer_entry {
	struct list_head link; // first: a link is also the entry's address
	int handle;
	int mode;
	uint64_t interval_ms;
	uint64_t deadline_us;
	inet_timer_cb cb; // null: deleted
	void *user_data;
};

struct inet_sock_entry {
	struct list_head link;
	int handle;
	int fd;			     // -1: deleted
	inet_sock_cb ready_cb;	     // null: deleted
	inet_fdset_cb fdset_cb;	     // may be null
	inet_post_select_cb post_cb; // may be null
};

inet_registry &registry();

// A timer's period in microseconds and deadline sums, saturated instead of wrapping for
// absurdly long intervals (a wrapped deadline would fire at once).
inline uint64_t period_us(uint64_t interval_ms)
{
	return interval_ms > UINT64_MAX / 1000u ? UINT64_MAX : interval_ms * 1000u;
}

inline uint64_t saturating_add(uint64_t a, uint64_t b)
{
	return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Where the loop and the registry get the time and wait. The defaults are tolu_get_us,
// select and usleep; tests replace them (before any loop thread runs) to make timing exact.
struct clock_ops {
	uint64_t (*now_us)(void);
	int (*wait)(int nfds, fd_set *read_set, fd_set *write_set, fd_set *except_set,
		    struct timeval *timeout);
	int (*sleep_us)(unsigned int us);
};
clock_ops &ops();

class registry_lock
{
public:
	registry_lock() { pthread_mutex_lock(&registry().lock); }
	~registry_lock() { pthread_mutex_unlock(&registry().lock); }
	registry_lock(const registry_lock &) = delete;
	registry_lock &operator=(const registry_lock &) = delete;
};

inline inet_timer_entry *timer_of(struct list_head *link)
{
	return reinterpret_cast<inet_timer_entry *>(link);
}

inline inet_sock_entry *sock_of(struct list_head *link)
{
	return reinterpret_cast<inet_sock_entry *>(link);
}

} // namespace cambase::inet

#endif
