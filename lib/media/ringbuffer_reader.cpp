// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The readers' side: taking units (newest, next, current again) and giving them back.
#include "ringbuffer_index.h"
#include "ringbuffer_internal.h"
#include "ringbuffer_lock.h"

using namespace cambase::media;

namespace
{

// Marks the slot held and describes its unit in the record. False (nothing changed) when the
// 16-bit hold count is exhausted.
bool take(ringbuffer *rb, uint16_t index, ringbuffer_unit *unit)
{
	ringbuffer_slot &slot = rb->slots[index];
	if (slot.holds == UINT16_MAX)
		return false;
	if (slot.holds++ == 0)
		run_index_hold_taken(rb);
	unit->length = slot.length;
	unit->data = rb->data + slot.offset;
	unit->time = slot.time;
	unit->index = index;
	return true;
}

// The checks the position-based gets share, made with the buffer's lock held: 0 or the
// result code to return.
int position_error(const ringbuffer *rb, const ringbuffer_reader *reader)
{
	if (!buffer_alive(rb))
		return RINGBUFFER_EDESTROYED;
	if (reader->index >= rb->unit_count)
		return RINGBUFFER_EINVAL;
	return 0;
}

} // namespace

extern "C" {

int ringbuffer_get_latest_unit(ringbuffer_reader *reader, ringbuffer_unit *unit)
{
	if (!reader || !unit || !reader->rb)
		return RINGBUFFER_EINVAL;
	ringbuffer *rb = reader->rb;
	{
		buffer_guard guard(rb);
		if (!buffer_alive(rb))
			return RINGBUFFER_EDESTROYED;
		uint16_t w = rb->write_index;
		const ringbuffer_slot &slot = rb->slots[w];
		if (slot.valid != 0) {
			if (!take(rb, w, unit))
				return RINGBUFFER_EINVAL;
			reader->index = w;
			reader->seq = slot.seq;
			return 0;
		}
	}
	run_latest_callbacks(rb);
	return RINGBUFFER_ESTALE;
}

int ringbuffer_get_next_unit(ringbuffer_reader *reader, ringbuffer_unit *unit)
{
	if (!reader || !unit || !reader->rb)
		return RINGBUFFER_EINVAL;
	ringbuffer *rb = reader->rb;
	// "Nothing new" is answered without the lock, from the newest sequence number that every
	// push also publishes outside the table; a reader waiting for units asks often. `alive`
	// only goes from 1 to 0, so when it is 1 after the number was read it was 1 then too, and
	// the answer is the one the checks under the lock give at that moment. unit_count never
	// changes after creation.
	if (run_index_newest_seq(rb) == reader->seq && position_error(rb, reader) == 0)
		return RINGBUFFER_ENODATA;
	buffer_guard guard(rb);
	if (int err = position_error(rb, reader))
		return err;
	if (reader->seq == rb->slots[rb->write_index].seq)
		return RINGBUFFER_ENODATA;
	uint16_t n = next_slot(rb, reader->index);
	uint32_t s = next_seq(reader->seq);
	// Another sequence number means the producer has lapped the reader; invalid means a
	// reservation has withdrawn the unit.
	if (rb->slots[n].seq != s || rb->slots[n].valid != 1)
		return RINGBUFFER_ESTALE;
	if (!take(rb, n, unit))
		return RINGBUFFER_EINVAL;
	reader->index = n;
	reader->seq = s;
	return 0;
}

int ringbuffer_get_current_unit(ringbuffer_reader *reader, ringbuffer_unit *unit)
{
	if (!reader || !unit || !reader->rb)
		return RINGBUFFER_EINVAL;
	ringbuffer *rb = reader->rb;
	buffer_guard guard(rb);
	if (int err = position_error(rb, reader))
		return err;
	const ringbuffer_slot &slot = rb->slots[reader->index];
	if (slot.seq != reader->seq || slot.valid == 0)
		return RINGBUFFER_ESTALE;
	if (!take(rb, reader->index, unit))
		return RINGBUFFER_EINVAL;
	return 0;
}

int ringbuffer_put_unit(ringbuffer_reader *reader, const ringbuffer_unit *unit)
{
	if (!reader || !unit || !reader->rb)
		return RINGBUFFER_EINVAL;
	ringbuffer *rb = reader->rb;
	// unit_count never changes after creation, so it may be read before taking the lock.
	if (unit->index >= rb->unit_count)
		return RINGBUFFER_EINVAL;
	buffer_guard guard(rb);
	ringbuffer_slot &slot = rb->slots[unit->index];
	// A put without a matching get would wrap the count and pin the slot for good; it is
	// absorbed instead, and still answered 0 like any put of a valid index.
	if (slot.holds != 0 && --slot.holds == 0)
		run_index_hold_released(rb);
	return 0;
}

} // extern "C"
