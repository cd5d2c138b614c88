// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The producer's side: reserving a region of the data area and pushing the unit written in it.
#include "ringbuffer_index.h"
#include "ringbuffer_internal.h"
#include "ringbuffer_lock.h"

#include <time.h>

using namespace cambase::media;

namespace
{

// Finds the start of a region of len bytes that avoids every held unit, searching from the
// byte after the newest unit and wrapping to 0 at most once. Each conflict moves the
// candidate strictly forward (to the end of a non-empty held run), so the search ends. Which
// conflicting unit moves it does not matter: every start before that unit's end overlaps it,
// so no start that fits is stepped over.
bool find_region(ringbuffer *rb, uint32_t len, uint32_t *start)
{
	const ringbuffer_slot &newest = rb->slots[rb->write_index];
	// Pushed runs end inside the area, so the modulo is a subtraction at most.
	uint64_t b = static_cast<uint64_t>(newest.offset) + newest.length;
	b = b < rb->size ? b : b % rb->size;
	bool wrapped = false;
	for (;;) {
		if (rb->size - b < len) {
			if (wrapped)
				return false;
			b = 0;
			wrapped = true;
		}
		const ringbuffer_slot *conflict = run_index_held_conflict(rb, b, b + len);
		if (!conflict) {
			*start = static_cast<uint32_t>(b);
			return true;
		}
		b = static_cast<uint64_t>(conflict->offset) + conflict->length;
	}
}

} // namespace

extern "C" {

int ringbuffer_get_empty_buffer(ringbuffer *rb, uint32_t len, ringbuffer_empty_buffer *buf)
{
	if (!rb || !buf || len == 0)
		return RINGBUFFER_EINVAL;
	if (len > rb->size)
		return RINGBUFFER_ENOSPACE;

	uint32_t start;
	{
		buffer_guard guard(rb);
		if (!find_region(rb, len, &start))
			return RINGBUFFER_ENOSPACE;
		run_index_withdraw(rb, start, static_cast<uint64_t>(start) + len);
	}
	buf->data = rb->data + start;
	buf->length = len;
	buf->offset = start;
	return 0;
}

int ringbuffer_push_unit(ringbuffer *rb, const ringbuffer_empty_buffer *buf)
{
	if (!rb)
		return 0;
	// A run outside the data area would hand readers bytes past its end.
	if (!buf || buf->offset > rb->size || buf->length > rb->size - buf->offset)
		return RINGBUFFER_EINVAL;

	buffer_guard guard(rb);
	uint16_t n = next_slot(rb, rb->write_index);
	ringbuffer_slot &slot = rb->slots[n];
	slot.offset = buf->offset;
	slot.length = buf->length;
	slot.valid = 1;
	slot.seq = next_seq(rb->slots[rb->write_index].seq);
	slot.time = static_cast<int32_t>(time(nullptr));
	// `holds` stays: holds belong to the slot, whichever unit it describes.
	rb->write_index = n;
	run_index_publish_newest(rb, slot.seq);
	run_index_replace(rb, n);
	if (rb->push_cbs.next != &rb->push_cbs) // any registered
		run_push_callbacks(rb);
	return 0;
}

} // extern "C"
