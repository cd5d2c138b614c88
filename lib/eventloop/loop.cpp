// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The loop: select over the watched sockets and the wake-up socket, then the timers.
#include "eventloop/loop.h"
#include "eventloop/registry.h"
#include "eventloop/wakeup.h"

#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/select.h>

namespace cambase::inet
{

namespace
{

constexpr uint64_t min_wait_us = 1000;
constexpr uint64_t max_wait_us = 1000000;

// Descriptors added by an inet_fdset_cb cannot lie beyond the sets, so select never reads
// past them whatever maximum a callback reports.
int bounded_max(int max_fd)
{
	return max_fd >= FD_SETSIZE ? FD_SETSIZE - 1 : max_fd;
}

struct timeval timeval_of_us(uint64_t us)
{
	struct timeval tv;
	tv.tv_sec = static_cast<time_t>(us / 1000000u);
	tv.tv_usec = static_cast<suseconds_t>(us % 1000000u);
	return tv;
}

// Unlike sock_fd_add, descriptor 0 counts: a daemon that closed its standard input gets 0 for
// its next socket. inet_add_socket keeps descriptors inside the sets.
int watch_fd(int fd, int max_fd, fd_set *set)
{
	if (fd < 0 || fd >= FD_SETSIZE)
		return max_fd;
	FD_SET(fd, set);
	return fd > max_fd ? fd : max_fd;
}

template <typename Entry> void free_entry(Entry *entry)
{
	list_del(&entry->link);
	free(entry);
}

// Calls use(entry) for each live socket entry under the lock, freeing deleted ones on the way.
template <typename Use> void for_each_live_sock(Use use)
{
	registry_lock held;
	struct list_head *pos, *next;
	list_for_each_safe(pos, next, &registry().sock_list)
	{
		inet_sock_entry *entry = sock_of(pos);
		if (entry->ready_cb == nullptr)
			free_entry(entry);
		else
			use(entry);
	}
}

// The sets of one pass, from the live entries.
int build_sets(fd_set *read_set, fd_set *write_set)
{
	int max_fd = -1;
	for_each_live_sock([&](inet_sock_entry *entry) {
		max_fd = watch_fd(entry->fd, max_fd, read_set);
		if (entry->fdset_cb != nullptr)
			max_fd = bounded_max(entry->fdset_cb(max_fd, read_set, write_set));
	});
	return max_fd;
}

void dispatch_sockets(fd_set *read_set, fd_set *write_set)
{
	for_each_live_sock([&](inet_sock_entry *entry) {
		int fd = entry->fd;
		if (FD_ISSET(fd, read_set) || FD_ISSET(fd, write_set))
			entry->ready_cb(fd);
		// Runs even when ready_cb just deleted this entry.
		if (entry->post_cb != nullptr)
			entry->post_cb(read_set);
	});
}

// A repeating timer reached now: one call per grid point passed, the deadline moved to the
// first grid point after now. Returns the time from now to that point.
uint64_t fire_repeating(inet_timer_entry *entry, uint64_t now)
{
	const uint64_t period = period_us(entry->interval_ms);
	const uint64_t late = now - entry->deadline_us;
	const uint64_t missed = late / period;
	const uint64_t until_next = period - late % period;
	entry->deadline_us = saturating_add(now, until_next);

	entry->cb(entry->user_data);
	for (uint64_t i = 0; i < missed; i++) {
		inet_timer_cb cb = entry->cb; // a callback may have deleted the timer
		if (cb == nullptr)
			break;
		cb(entry->user_data);
	}
	return until_next;
}

} // namespace

uint64_t timer_walk()
{
	uint64_t next_wait = max_wait_us;
	registry_lock held;
	struct list_head *pos, *next;
	list_for_each_safe(pos, next, &registry().timer_list)
	{
		inet_timer_entry *entry = timer_of(pos);
		const uint64_t now = ops().now_us();
		if (entry->cb == nullptr) {
			free_entry(entry);
			continue;
		}
		if (now < entry->deadline_us) {
			if (entry->deadline_us - now < next_wait)
				next_wait = entry->deadline_us - now;
			continue;
		}
		if (entry->mode == INET_TIMER_ONCE) {
			entry->cb(entry->user_data);
			free_entry(entry);
			continue;
		}
		uint64_t until_next = fire_repeating(entry, now);
		if (until_next < next_wait)
			next_wait = until_next;
	}
	return next_wait < min_wait_us ? min_wait_us : next_wait;
}

loop_state loop_begin()
{
	loop_state state{};
	state.wait = timeval_of_us(min_wait_us);
	state.wait_result = -1;
	state.next_wait_us = min_wait_us;
	return state;
}

void loop_pass(loop_state &state)
{
	fd_set read_set, write_set;
	FD_ZERO(&read_set);
	FD_ZERO(&write_set);

	int max_fd = build_sets(&read_set, &write_set);
	const int wake_fd = registry().wake_fd;
	if (wake_fd != -1)
		max_fd = watch_fd(wake_fd, max_fd, &read_set);

	state.wait_result = -1;
	if (max_fd >= 0) {
		struct timeval wait = state.wait;
		{
			// A timer an fdset callback added: no wake-up was sent for it.
			registry_lock held;
			const uint64_t added = registry().added_on_loop_us;
			const uint64_t planned = static_cast<uint64_t>(wait.tv_sec) * 1000000u +
						 static_cast<uint64_t>(wait.tv_usec);
			if (added < planned)
				wait = timeval_of_us(added);
		}
		state.wait_result = ops().wait(max_fd + 1, &read_set, &write_set, nullptr, &wait);
	}
	if (state.wait_result > 0) {
		if (wake_fd != -1 && wake_fd < FD_SETSIZE && FD_ISSET(wake_fd, &read_set))
			wakeup_drain(wake_fd);
		dispatch_sockets(&read_set, &write_set);
	}

	bool no_timers;
	{
		registry_lock held;
		no_timers = list_empty(&registry().timer_list);
		state.next_wait_us = no_timers ? max_wait_us : timer_walk();
		uint64_t &added = registry().added_on_loop_us;
		if (added < state.next_wait_us)
			state.next_wait_us = added < min_wait_us ? min_wait_us : added;
		added = UINT64_MAX;
	}
	state.wait = timeval_of_us(state.next_wait_us);
	if (state.wait_result == -1)
		ops().sleep_us(static_cast<unsigned int>(state.next_wait_us));
}

} // namespace cambase::inet

extern "C" void inet_start_loop(void)
{
	using namespace cambase::inet;
	prctl(PR_SET_NAME, "inet_loop", 0, 0, 0);
	on_loop_thread = true;
	loop_state state = loop_begin();
	for (;;)
		loop_pass(state);
}
