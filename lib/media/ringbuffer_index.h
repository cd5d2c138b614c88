// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// Bookkeeping that keeps a reservation from scanning the whole slot table: the number of held
// slots (none held: no conflict to look for) and the live units (valid, non-empty) in a list
// ordered by offset, so that the units a region covers are found from its start on. It lives
// in the buffer's block after the slot table, so the public layout stays as it is. Everything
// here is called with the buffer's lock held; it is inline, and the two calls a reservation
// and a push make are forced inline, because they run on every unit.
//
// The live-unit list: doubly linked through a link record per slot, ordered by offset. A
// producer that pushes what it reserved keeps live runs disjoint (a reservation withdraws what
// it covers), so the runs a region overlaps follow each other in the list from the first one
// that ends after the region's start, and a reservation touches only the units it withdraws.
// Besides the live units the list may hold one withdrawn unit, in the slot the next push
// rewrites; that push settles its place. A push of a run that overlaps a live unit breaks the
// order; until the list is empty again, withdrawal falls back to the scan of every slot.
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
			     // run_link links[unit_count] follow.
};

// A slot's place in the live-unit list.
struct run_link {
	uint16_t prev, next;
	uint8_t member; // the slot's unit is in the list
};

inline run_index *index_of(const ringbuffer *rb)
{
	auto *end = reinterpret_cast<const unsigned char *>(rb->slots + rb->unit_count);
	return reinterpret_cast<run_index *>(const_cast<unsigned char *>(end));
}

// The table and the index as one operation sees them. Taken once per operation: the index's
// 16-bit fields could alias the buffer's own, so addresses derived from `unit_count` would
// otherwise be worked out again after every store.
struct index_view {
	ringbuffer_slot *slots;
	run_index *ix;
	run_link *links;

	explicit index_view(ringbuffer *rb)
	    : slots(rb->slots), ix(index_of(rb)), links(reinterpret_cast<run_link *>(ix + 1))
	{
	}
};

inline void unlink(const index_view &v, uint16_t i)
{
	run_index *ix = v.ix;
	run_link &l = v.links[i];
	if (l.prev != kNone)
		v.links[l.prev].next = l.next;
	else
		ix->head = l.next;
	if (l.next != kNone)
		v.links[l.next].prev = l.prev;
	else
		ix->tail = l.prev;
	if (ix->hint == i)
		ix->hint_valid = 0;
	l.member = 0;
	if (--ix->live == 0)
		ix->tangled = 0; // nothing left to be out of order
}

inline void withdraw_slot(const index_view &v, uint16_t i)
{
	v.slots[i].valid = 0;
	if (v.links[i].member)
		unlink(v, i);
}

// Inserts slot i after `after` (kNone: at the front).
inline void link_after(const index_view &v, uint16_t i, uint16_t after)
{
	run_index *ix = v.ix;
	const uint16_t before = after == kNone ? ix->head : v.links[after].next;
	v.links[i] = run_link{after, before, 1};
	if (after != kNone)
		v.links[after].next = i;
	else
		ix->head = i;
	if (before != kNone)
		v.links[before].prev = i;
	else
		ix->tail = i;
	ix->live++;
}

// Whether run i lies between the units `prev` and `next` (kNone: none on that side) without
// overlapping either.
inline bool fits_between(const index_view &v, uint16_t i, uint16_t prev, uint16_t next)
{
	const ringbuffer_slot &s = v.slots[i];
	return (prev == kNone || run_end(v.slots[prev]) <= s.offset) &&
	       (next == kNone || run_end(s) <= v.slots[next].offset);
}

// Whether run i fits between `after` (kNone: the front) and its successor.
inline bool fits_after(const index_view &v, uint16_t i, uint16_t after)
{
	return fits_between(v, i, after, after == kNone ? v.ix->head : v.links[after].next);
}

// The first live unit that ends after `begin`, found from the unit before it when that is the
// newest one, slot `newest` (the usual candidate starts right after it), or from the front.
inline uint16_t first_ending_after(const index_view &v, uint16_t newest, uint64_t begin)
{
	if (v.links[newest].member && run_end(v.slots[newest]) == begin)
		return v.links[newest].next;
	uint16_t s = v.ix->head;
	while (s != kNone && run_end(v.slots[s]) <= begin)
		s = v.links[s].next;
	return s;
}

inline size_t run_index_bytes(uint32_t unit_count)
{
	return sizeof(run_index) + unit_count * sizeof(run_link);
}

inline void run_index_init(ringbuffer *rb)
{
	run_index *ix = new (index_of(rb)) run_index{};
	ix->head = ix->tail = ix->hint = kNone;
	auto *links = reinterpret_cast<run_link *>(ix + 1);
	for (uint32_t i = 0; i < rb->unit_count; i++)
		new (&links[i]) run_link{kNone, kNone, 0};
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

// A held unit whose run overlaps [begin, end), or nullptr. Only a held unit can move a
// reservation, and none is looked for while no slot is held; the units the region overlaps are
// found from the list.
inline const ringbuffer_slot *run_index_held_conflict(ringbuffer *rb, uint64_t begin, uint64_t end)
{
	const index_view v(rb);
	if (v.ix->held_slots == 0)
		return nullptr;
	if (v.ix->tangled) {
		const uint32_t count = rb->unit_count;
		for (uint32_t i = 0; i < count; i++) {
			const ringbuffer_slot &slot = v.slots[i];
			if (slot.valid != 0 && slot.holds != 0 && overlaps(slot, begin, end))
				return &slot;
		}
		return nullptr;
	}
	// Listed runs are disjoint and non-empty, so those from the first one ending after `begin`
	// up to the first one starting at `end` overlap the region; a withdrawn one never blocks.
	for (uint16_t s = first_ending_after(v, rb->write_index, begin);
	     s != kNone && v.slots[s].offset < end; s = v.links[s].next) {
		const ringbuffer_slot &slot = v.slots[s];
		if (slot.valid != 0 && slot.holds != 0)
			return &slot;
	}
	return nullptr;
}

// Withdraws the live units [begin, end) covers. The slot the next push rewrites (the one after
// the newest) is only marked withdrawn and keeps its place in the list: in a steady stream it
// holds the oldest unit, which is what the reservation covers, and the push that follows puts
// the new unit in the same place (run_index_replace).
[[gnu::always_inline]] inline void run_index_withdraw(ringbuffer *rb, uint64_t begin, uint64_t end)
{
	const index_view v(rb);
	run_index *ix = v.ix;
	if (ix->tangled) {
		const uint32_t count = rb->unit_count;
		for (uint32_t i = 0; i < count; i++)
			if (overlaps(v.slots[i], begin, end))
				withdraw_slot(v, static_cast<uint16_t>(i));
		ix->hint_valid = 0;
		return;
	}
	const uint16_t newest = rb->write_index;
	const uint16_t rewritten = next_slot(rb, newest);
	uint16_t s = first_ending_after(v, newest, begin);
	ix->hint = s == kNone ? ix->tail : v.links[s].prev;
	ix->hint_valid = 1;
	while (s != kNone && v.slots[s].offset < end) {
		const uint16_t following = v.links[s].next;
		if (s == rewritten)
			v.slots[s].valid = 0;
		else
			withdraw_slot(v, s);
		s = following;
	}
}

// Slot n now describes the unit just pushed instead of the one it described before.
[[gnu::always_inline]] inline void run_index_replace(ringbuffer *rb, uint16_t n)
{
	const index_view v(rb);
	const ringbuffer_slot &s = v.slots[n];
	run_index *ix = v.ix;
	const bool had_hint = ix->hint_valid;
	ix->hint_valid = 0;
	const run_link l = v.links[n];
	if (l.member) {
		// Between the old unit's neighbours the new one keeps the list in order.
		if (s.length != 0 && fits_between(v, n, l.prev, l.next))
			return;
		unlink(v, n);
	}
	if (s.length == 0)
		return; // covers no byte: never withdrawn, never in the way
	if (had_hint && fits_after(v, n, ix->hint)) {
		link_after(v, n, ix->hint);
		return;
	}
	// Not the run just reserved: find its place by offset.
	uint16_t after = kNone;
	for (uint16_t c = ix->head; c != kNone && v.slots[c].offset <= s.offset;
	     c = v.links[c].next)
		after = c;
	if (!fits_after(v, n, after))
		ix->tangled = 1;
	link_after(v, n, after);
}

} // namespace run_index_detail

using run_index_detail::run_index_bytes;
using run_index_detail::run_index_held_conflict;
using run_index_detail::run_index_hold_released;
using run_index_detail::run_index_hold_taken;
using run_index_detail::run_index_init;
using run_index_detail::run_index_newest_seq;
using run_index_detail::run_index_publish_newest;
using run_index_detail::run_index_replace;
using run_index_detail::run_index_withdraw;

} // namespace cambase::media

#endif
