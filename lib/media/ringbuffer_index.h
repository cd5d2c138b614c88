// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// Bookkeeping that keeps a reservation from scanning the whole slot table: the number of held
// slots (none held: no conflict to look for) and the live units (valid, non-empty) in a list
// ordered by offset, so that the units a region covers are found from its start on. It lives
// in the buffer's block after the slot table, so the public layout stays as it is. Everything
// here is called with the buffer's lock held; it is inline because it runs on every
// reservation, push, get and put.
//
// The live-unit list: doubly linked through two index arrays, ordered by offset. A producer
// that pushes what it reserved keeps live runs disjoint (a reservation withdraws what it
// covers), so the runs a region overlaps follow each other in the list from the first one that
// ends after the region's start, and a reservation touches only the units it withdraws. A push
// of a run that overlaps a live unit breaks that order; until the list is empty again,
// withdrawal falls back to the scan of every slot.
#ifndef CAMBASE_MEDIA_RINGBUFFER_INDEX_H
#define CAMBASE_MEDIA_RINGBUFFER_INDEX_H

#include "ringbuffer_internal.h"

#include <cambase/ringbuffer.h>

#include <stddef.h>
#include <stdint.h>

#include <new>

namespace cambase::media
{
namespace run_index_detail
{

constexpr uint16_t kNone = 0xFFFF;

struct run_index {
	uint32_t held_slots; // slots with holds != 0
	uint32_t live;	     // units in the list
	uint16_t head, tail;
	uint16_t hint;	     // the live unit just before the last withdrawn region, or kNone
	uint8_t hint_valid;  // a withdrawal has set `hint` and no push has used it yet
	uint8_t tangled;     // a pushed run overlapped a live unit: the list order proves nothing
	uint32_t newest_seq; // seq of slot write_index, also read without the lock (atomic)
	// uint16_t prev[unit_count], next[unit_count]; uint8_t member[unit_count] follow.
};

inline run_index *index_of(const ringbuffer *rb)
{
	auto *end = reinterpret_cast<const unsigned char *>(rb->slots + rb->unit_count);
	return reinterpret_cast<run_index *>(const_cast<unsigned char *>(end));
}
inline uint16_t *prev_of(const ringbuffer *rb)
{
	return reinterpret_cast<uint16_t *>(index_of(rb) + 1);
}
inline uint16_t *next_of(const ringbuffer *rb)
{
	return prev_of(rb) + rb->unit_count;
}
inline uint8_t *member_of(const ringbuffer *rb)
{
	return reinterpret_cast<uint8_t *>(next_of(rb) + rb->unit_count);
}

inline void unlink(ringbuffer *rb, uint16_t i)
{
	run_index *ix = index_of(rb);
	uint16_t *prev = prev_of(rb), *next = next_of(rb);
	if (prev[i] != kNone)
		next[prev[i]] = next[i];
	else
		ix->head = next[i];
	if (next[i] != kNone)
		prev[next[i]] = prev[i];
	else
		ix->tail = prev[i];
	if (ix->hint == i)
		ix->hint_valid = 0;
	member_of(rb)[i] = 0;
	if (--ix->live == 0)
		ix->tangled = 0; // nothing left to be out of order
}

inline void withdraw_slot(ringbuffer *rb, uint16_t i)
{
	rb->slots[i].valid = 0;
	if (member_of(rb)[i])
		unlink(rb, i);
}

// Inserts slot i after `after` (kNone: at the front).
inline void link_after(ringbuffer *rb, uint16_t i, uint16_t after)
{
	run_index *ix = index_of(rb);
	uint16_t *prev = prev_of(rb), *next = next_of(rb);
	const uint16_t before = after == kNone ? ix->head : next[after];
	prev[i] = after;
	next[i] = before;
	if (after != kNone)
		next[after] = i;
	else
		ix->head = i;
	if (before != kNone)
		prev[before] = i;
	else
		ix->tail = i;
	member_of(rb)[i] = 1;
	ix->live++;
}

// Whether run i fits between `after` and its successor without overlapping either.
inline bool fits_after(const ringbuffer *rb, uint16_t i, uint16_t after)
{
	const ringbuffer_slot &s = rb->slots[i];
	const uint16_t before = after == kNone ? index_of(rb)->head : next_of(rb)[after];
	if (after != kNone && run_end(rb->slots[after]) > s.offset)
		return false;
	return before == kNone || run_end(s) <= rb->slots[before].offset;
}

// The first live unit that ends after `begin`, found from the unit before it when that is the
// newest one (the usual candidate starts right after it) or from the front.
inline uint16_t first_ending_after(const ringbuffer *rb, uint64_t begin)
{
	const uint16_t *next = next_of(rb);
	const uint16_t w = rb->write_index;
	if (member_of(rb)[w] && run_end(rb->slots[w]) == begin)
		return next[w];
	uint16_t s = index_of(rb)->head;
	while (s != kNone && run_end(rb->slots[s]) <= begin)
		s = next[s];
	return s;
}

inline size_t run_index_bytes(uint32_t unit_count)
{
	return sizeof(run_index) + unit_count * (2 * sizeof(uint16_t) + sizeof(uint8_t));
}

inline void run_index_init(ringbuffer *rb)
{
	run_index *ix = new (index_of(rb)) run_index{};
	ix->head = ix->tail = ix->hint = kNone;
}

inline void run_index_hold_taken(ringbuffer *rb)
{
	index_of(rb)->held_slots++;
}

inline void run_index_hold_released(ringbuffer *rb)
{
	index_of(rb)->held_slots--;
}

// Written under the lock by every push; read by readers that look for a new unit without it.
inline void run_index_publish_newest(ringbuffer *rb, uint32_t seq)
{
	__atomic_store_n(&index_of(rb)->newest_seq, seq, __ATOMIC_RELEASE);
}

inline uint32_t run_index_newest_seq(const ringbuffer *rb)
{
	return __atomic_load_n(&index_of(rb)->newest_seq, __ATOMIC_ACQUIRE);
}

inline bool run_index_any_held(const ringbuffer *rb)
{
	return index_of(rb)->held_slots != 0;
}

inline void run_index_withdraw(ringbuffer *rb, uint64_t begin, uint64_t end)
{
	run_index *ix = index_of(rb);
	if (ix->tangled) {
		for (uint32_t i = 0; i < rb->unit_count; i++)
			if (overlaps(rb->slots[i], begin, end))
				withdraw_slot(rb, static_cast<uint16_t>(i));
		ix->hint_valid = 0;
		return;
	}
	const uint16_t *next = next_of(rb);
	uint16_t s = first_ending_after(rb, begin);
	while (s != kNone && rb->slots[s].offset < end) {
		const uint16_t following = next[s];
		withdraw_slot(rb, s);
		s = following;
	}
	ix->hint = s == kNone ? ix->tail : prev_of(rb)[s];
	ix->hint_valid = 1;
}

inline void run_index_forget(ringbuffer *rb, uint16_t n)
{
	if (member_of(rb)[n])
		unlink(rb, n);
}

inline void run_index_add(ringbuffer *rb, uint16_t n)
{
	const ringbuffer_slot &s = rb->slots[n];
	run_index *ix = index_of(rb);
	const bool had_hint = ix->hint_valid;
	ix->hint_valid = 0;
	if (s.length == 0)
		return; // covers no byte: never withdrawn, never in the way
	if (had_hint && fits_after(rb, n, ix->hint)) {
		link_after(rb, n, ix->hint);
		return;
	}
	// Not the run just reserved: find its place by offset.
	const uint16_t *next = next_of(rb);
	uint16_t after = kNone;
	for (uint16_t c = ix->head; c != kNone && rb->slots[c].offset <= s.offset; c = next[c])
		after = c;
	if (!fits_after(rb, n, after))
		ix->tangled = 1;
	link_after(rb, n, after);
}

} // namespace run_index_detail

using run_index_detail::run_index_add;
using run_index_detail::run_index_any_held;
using run_index_detail::run_index_bytes;
using run_index_detail::run_index_forget;
using run_index_detail::run_index_hold_released;
using run_index_detail::run_index_hold_taken;
using run_index_detail::run_index_init;
using run_index_detail::run_index_newest_seq;
using run_index_detail::run_index_publish_newest;
using run_index_detail::run_index_withdraw;

} // namespace cambase::media

#endif
