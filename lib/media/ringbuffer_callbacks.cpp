// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Push and latest callback registrations.
//
// The latest callbacks run without the buffer's lock, so a walk may meet a registration or a
// removal from another thread (or from a callback itself). While any walk is under way a
// removal only clears the registration's function; the last walker to finish unlinks and
// frees the cleared ones. A walker re-takes the lock to step to the next registration, and new
// registrations go to the front, behind every walker's position.
#include "ringbuffer_internal.h"
#include "ringbuffer_lock.h"

#include <stdlib.h>

namespace cambase::media
{

namespace
{

ringbuffer_cb_node *find_node(struct list_head *list, ringbuffer_cb fn)
{
	struct list_head *pos;
	list_for_each(pos, list)
	{
		auto *node = list_entry(pos, ringbuffer_cb_node, list);
		if (node->fn == fn)
			return node;
	}
	return nullptr;
}

int add_callback(ringbuffer *rb, struct list_head *list, ringbuffer_cb fn, void *arg)
{
	if (!rb || !fn)
		return -1;
	buffer_guard guard(rb);
	if (find_node(list, fn))
		return -1;
	auto *node = static_cast<ringbuffer_cb_node *>(malloc(sizeof(ringbuffer_cb_node)));
	if (!node)
		return -1;
	node->fn = fn;
	node->arg = arg;
	list_add(&node->list, list);
	return 0;
}

void free_node(ringbuffer_cb_node *node)
{
	list_del(&node->list);
	free(node);
}

int remove_callback(ringbuffer *rb, struct list_head *list, ringbuffer_cb fn)
{
	if (!rb || !fn)
		return -1;
	buffer_guard guard(rb);
	ringbuffer_cb_node *node = find_node(list, fn);
	if (!node)
		return -1;
	if (list == &rb->latest_cbs && rb->latest_walkers > 0)
		node->fn = nullptr; // a walker may stand on it; the last walker frees it
	else
		free_node(node);
	return 0;
}

void free_list(struct list_head *list)
{
	struct list_head *pos, *next;
	list_for_each_safe(pos, next, list) free_node(list_entry(pos, ringbuffer_cb_node, list));
}

void purge_cleared(struct list_head *list)
{
	struct list_head *pos, *next;
	list_for_each_safe(pos, next, list)
	{
		auto *node = list_entry(pos, ringbuffer_cb_node, list);
		if (!node->fn)
			free_node(node);
	}
}

} // namespace

void free_callbacks(ringbuffer *rb)
{
	free_list(&rb->push_cbs);
	free_list(&rb->latest_cbs);
}

void run_push_callbacks(ringbuffer *rb)
{
	struct list_head *pos;
	list_for_each(pos, &rb->push_cbs)
	{
		auto *node = list_entry(pos, ringbuffer_cb_node, list);
		node->fn(node->arg);
	}
}

void run_latest_callbacks(ringbuffer *rb)
{
	lock_buffer(rb);
	if (rb->latest_walkers == UINT16_MAX) {
		// 65535 threads walking at once: this walk is skipped rather than miscounted.
		pthread_mutex_unlock(&rb->lock);
		return;
	}
	rb->latest_walkers++;
	for (struct list_head *pos = rb->latest_cbs.next; pos != &rb->latest_cbs; pos = pos->next) {
		auto *node = list_entry(pos, ringbuffer_cb_node, list);
		ringbuffer_cb fn = node->fn;
		void *arg = node->arg;
		if (!fn)
			continue;
		pthread_mutex_unlock(&rb->lock);
		fn(arg);
		lock_buffer(rb);
	}
	if (--rb->latest_walkers == 0)
		purge_cleared(&rb->latest_cbs);
	pthread_mutex_unlock(&rb->lock);
}

} // namespace cambase::media

using namespace cambase::media;

extern "C" {

int ringbuffer_register_push_cb(ringbuffer *rb, ringbuffer_cb fn, void *arg)
{
	return add_callback(rb, rb ? &rb->push_cbs : nullptr, fn, arg);
}

int ringbuffer_unregister_push_cb(ringbuffer *rb, ringbuffer_cb fn)
{
	return remove_callback(rb, rb ? &rb->push_cbs : nullptr, fn);
}

int ringbuffer_register_latest_cb(ringbuffer *rb, ringbuffer_cb fn, void *arg)
{
	return add_callback(rb, rb ? &rb->latest_cbs : nullptr, fn, arg);
}

int ringbuffer_unregister_latest_cb(ringbuffer *rb, ringbuffer_cb fn)
{
	return remove_callback(rb, rb ? &rb->latest_cbs : nullptr, fn);
}

} // extern "C"
