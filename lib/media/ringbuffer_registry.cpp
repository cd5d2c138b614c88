// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The process-wide registry of ring buffers: create, destroy, attach and detach.
#include "ringbuffer_index.h"
#include "ringbuffer_internal.h"

#include <stdlib.h>
#include <string.h>

struct list_head ringbuffer_registry = {&ringbuffer_registry, &ringbuffer_registry};
pthread_mutex_t ringbuffer_registry_lock = PTHREAD_MUTEX_INITIALIZER;

using namespace cambase::media;

namespace
{

struct registry_guard {
	registry_guard() { pthread_mutex_lock(&ringbuffer_registry_lock); }
	~registry_guard() { pthread_mutex_unlock(&ringbuffer_registry_lock); }
	registry_guard(const registry_guard &) = delete;
	registry_guard &operator=(const registry_guard &) = delete;
};

ringbuffer *find_registered(int32_t key)
{
	struct list_head *pos;
	list_for_each(pos, &ringbuffer_registry)
	{
		ringbuffer *rb = list_entry(pos, ringbuffer, list);
		if (rb->key == key)
			return rb;
	}
	return nullptr;
}

void free_buffer(ringbuffer *rb)
{
	free_callbacks(rb);
	pthread_mutex_destroy(&rb->lock);
	free(rb->data);
	free(rb);
}

} // namespace

extern "C" {

ringbuffer *ringbuffer_create(int32_t key, uint32_t size, uint32_t unit_count)
{
	// Slot indices and the count are 16-bit, so a larger count could not be represented.
	if (unit_count == 0 || size == 0 || unit_count > RINGBUFFER_MAX_UNITS)
		return nullptr;

	registry_guard guard;
	if (find_registered(key))
		return nullptr;

	size_t bytes =
	    sizeof(ringbuffer) + sizeof(ringbuffer_slot) * unit_count + run_index_bytes(unit_count);
	auto *rb = static_cast<ringbuffer *>(calloc(1, bytes));
	auto *data = static_cast<uint8_t *>(calloc(1, size));
	if (!rb || !data) {
		free(rb);
		free(data);
		return nullptr;
	}

	rb->data = data;
	rb->size = size;
	pthread_mutex_init(&rb->lock, nullptr);
	rb->write_index = static_cast<uint16_t>(unit_count - 1);
	rb->key = key;
	rb->unit_count = static_cast<uint16_t>(unit_count);
	// The "newest unit" before the first push ends at `size`, so the first reservation
	// starts at offset 0 and the first push lands in slot 0 with sequence number 1.
	rb->slots[unit_count - 1].offset = size;
	run_index_init(rb);
	rb->readers = 0;
	rb->alive = 1;
	INIT_LIST_HEAD(&rb->push_cbs);
	INIT_LIST_HEAD(&rb->latest_cbs);
	list_add(&rb->list, &ringbuffer_registry);
	return rb;
}

int ringbuffer_destroy(ringbuffer *rb)
{
	if (!rb)
		return 0;
	registry_guard guard;
	mark_destroyed(rb);
	list_del(&rb->list);
	if (rb->readers == 0)
		free_buffer(rb);
	return 0;
}

int ringbuffer_attach(int32_t key, ringbuffer_reader *reader)
{
	if (!reader)
		return RINGBUFFER_EINVAL;
	registry_guard guard;
	ringbuffer *rb = find_registered(key);
	if (!rb)
		return -1;
	reader->rb = rb;
	reader->seq = 0;
	reader->index = 0;
	rb->readers++;
	return 0;
}

int ringbuffer_detach(ringbuffer_reader *reader)
{
	if (!reader || !reader->rb)
		return 0;
	registry_guard guard;
	ringbuffer *rb = reader->rb;
	// An extra detach must not drive the count below zero and free a buffer still in use.
	if (rb->readers > 0)
		rb->readers--;
	if (rb->readers == 0 && !buffer_alive(rb))
		free_buffer(rb);
	return 0;
}

} // extern "C"
