/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Internals shared by the ring buffer's sources (and reachable from its tests).
#ifndef CAMBASE_MEDIA_RINGBUFFER_INTERNAL_H
#define CAMBASE_MEDIA_RINGBUFFER_INTERNAL_H

#include <cambase/ringbuffer.h>

#include <pthread.h>
#include <stdint.h>

// Every buffer created and not yet destroyed, newest first, and the lock that guards it, the
// buffers' `readers` counts and the decision to free a buffer.
extern struct list_head ringbuffer_registry;
extern pthread_mutex_t ringbuffer_registry_lock;

namespace cambase::media
{

inline uint32_t next_seq(uint32_t seq)
{
	return (seq + 1u) % RINGBUFFER_SEQ_MODULUS;
}

// The slot after i (i < unit_count) in ring order, without a division.
inline uint16_t next_slot(const ringbuffer *rb, uint16_t i)
{
	return i + 1u == rb->unit_count ? 0 : static_cast<uint16_t>(i + 1u);
}

// `alive` is written under the registry lock and read under the buffer's lock, so both sides
// go through atomics.
inline bool buffer_alive(const ringbuffer *rb)
{
	return __atomic_load_n(&rb->alive, __ATOMIC_ACQUIRE) != 0;
}
inline void mark_destroyed(ringbuffer *rb)
{
	__atomic_store_n(&rb->alive, 0, __ATOMIC_RELEASE);
}

// Frees the registrations of both lists (the buffer is no longer reachable).
void free_callbacks(ringbuffer *rb);
// Calls the push callbacks; the buffer's lock is held by the caller.
void run_push_callbacks(ringbuffer *rb);
// Calls the latest callbacks; the buffer's lock is NOT held by the caller.
void run_latest_callbacks(ringbuffer *rb);

// Runs are half-open; an empty run covers no byte, so a unit of length 0 never blocks a
// reservation and is never withdrawn by one (it has no bytes to lose).
inline uint64_t run_end(const ringbuffer_slot &s)
{
	return static_cast<uint64_t>(s.offset) + s.length;
}

inline bool overlaps(const ringbuffer_slot &s, uint64_t begin, uint64_t end)
{
	return s.length != 0 && s.offset < end && begin < run_end(s);
}

} // namespace cambase::media

#endif
