// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The process-wide registry of timers and watched sockets, and its wake-up socket.
#include "eventloop/registry.h"
#include "eventloop/wakeup.h"

#include <cambase/sysutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

namespace cambase::inet
{

namespace
{

// Ready before inet_init: the lists are empty and the lock exists from program start, so a
// call made too early does no harm.
inet_registry the_registry = {
    {&the_registry.sock_list, &the_registry.sock_list},
    {&the_registry.timer_list, &the_registry.timer_list},
    0,
    PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP,
    -1,
    {0},
    {},
    0,
    UINT64_MAX,
};

int default_sleep(unsigned int us)
{
	return usleep(us);
}

clock_ops the_ops = {tolu_get_us, select, default_sleep};

} // namespace

thread_local bool on_loop_thread = false;

namespace
{

// The entry of list with this handle, deleted or not; null when none has it.
template <typename Entry> Entry *entry_with_handle(struct list_head *list, int handle)
{
	struct list_head *pos;
	list_for_each(pos, list)
	{
		auto *entry = reinterpret_cast<Entry *>(pos);
		if (entry->handle == handle)
			return entry;
	}
	return nullptr;
}

// random() XOR the entry's address (low 31 bits), drawn again on a clash with the list.
template <typename Entry> int draw_handle(struct list_head *list, const Entry *entry)
{
	const long address_bits =
	    static_cast<long>(reinterpret_cast<uintptr_t>(entry) & 0x7FFFFFFF);
	for (;;) {
		int handle = static_cast<int>(random() ^ address_bits);
		if (handle != -1 && entry_with_handle<Entry>(list, handle) == nullptr)
			return handle;
	}
}

// Links a new entry for fd under the lock; -1 when fd is already watched (*duplicate set)
// or allocation fails.
int add_sock_entry(int fd, inet_sock_cb ready_cb, inet_fdset_cb fdset_cb,
		   inet_post_select_cb post_cb, bool *duplicate)
{
	inet_registry &reg = the_registry;
	registry_lock held;
	struct list_head *pos;
	list_for_each(pos, &reg.sock_list)
	{
		if (sock_of(pos)->fd == fd) {
			*duplicate = true;
			return -1;
		}
	}
	auto *entry = static_cast<inet_sock_entry *>(calloc(1, sizeof(inet_sock_entry)));
	if (entry == nullptr)
		return -1;
	entry->handle = draw_handle(&reg.sock_list, entry);
	entry->fd = fd;
	entry->ready_cb = ready_cb;
	entry->fdset_cb = fdset_cb;
	entry->post_cb = post_cb;
	list_add(&entry->link, &reg.sock_list);
	return entry->handle;
}

} // namespace

inet_registry &registry()
{
	return the_registry;
}

clock_ops &ops()
{
	return the_ops;
}

} // namespace cambase::inet

using namespace cambase::inet;

extern "C" {

int inet_init(void)
{
	inet_registry &reg = registry();
	if (reg.initialized) {
		printf("inetd has been initialized.\n");
		return 0;
	}
	// The lists and the lock are already usable (static initialisation); entries added before
	// this call are kept rather than dropped.
	reg.initialized = 1;
	if (reg.wake_fd >= 0)
		return 0;
	return wakeup_open();
}

int inet_add_high_precision_timer(inet_timer_cb cb, void *user_data, uint64_t interval_ms, int mode)
{
	if (interval_ms == 0 || cb == nullptr ||
	    (mode != INET_TIMER_ONCE && mode != INET_TIMER_REPEAT))
		return -1;

	inet_registry &reg = registry();
	registry_lock held;
	auto *entry = static_cast<inet_timer_entry *>(calloc(1, sizeof(inet_timer_entry)));
	if (entry == nullptr)
		return -1;
	entry->handle = draw_handle(&reg.timer_list, entry);
	entry->mode = mode;
	entry->interval_ms = interval_ms;
	entry->cb = cb;
	entry->user_data = user_data;
	entry->deadline_us = saturating_add(ops().now_us(), period_us(interval_ms));
	list_add(&entry->link, &reg.timer_list);
	// The loop thread is not waiting: it takes the new period into its next wait itself.
	if (on_loop_thread) {
		const uint64_t period = period_us(interval_ms);
		if (period < reg.added_on_loop_us)
			reg.added_on_loop_us = period;
	} else if (reg.wake_fd >= 0) {
		wakeup_send();
	}
	return entry->handle;
}

int inet_add_timer(inet_timer_cb cb, void *user_data, uint32_t interval_s, int mode)
{
	return inet_add_high_precision_timer(cb, user_data,
					     static_cast<uint64_t>(interval_s) * 1000u, mode);
}

int inet_del_timer(int handle)
{
	registry_lock held;
	auto *entry = entry_with_handle<inet_timer_entry>(&registry().timer_list, handle);
	if (entry == nullptr)
		return -1;
	entry->cb = nullptr;
	return 0;
}

int inet_add_socket(int fd, inet_sock_cb ready_cb, inet_fdset_cb fdset_cb,
		    inet_post_select_cb post_cb)
{
	// A descriptor of FD_SETSIZE or above would be written past the end of the select sets.
	if (ready_cb == nullptr || fd < 0 || fd >= FD_SETSIZE)
		return -1;

	bool duplicate = false;
	const int handle = add_sock_entry(fd, ready_cb, fdset_cb, post_cb, &duplicate);
	// Said once the lock is released.
	if (duplicate)
		printf("inet_add_socket():sock %d add failed, duplicate.\n", fd);
	return handle;
}

int inet_del_socket(int handle)
{
	registry_lock held;
	auto *entry = entry_with_handle<inet_sock_entry>(&registry().sock_list, handle);
	if (entry == nullptr)
		return -1;
	entry->fd = -1;
	entry->ready_cb = nullptr;
	return 0;
}

} // extern "C"
