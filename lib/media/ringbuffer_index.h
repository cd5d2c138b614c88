// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// Bookkeeping that keeps a reservation from scanning the whole slot table: the number of held
// slots (none held: no conflict to look for) and the live units (valid, non-empty) in a list
// ordered by offset, so that the units a region covers are found from its start on. It lives
// in the buffer's block after the slot table, so the public layout stays as it is. Everything
// here is called with the buffer's lock held.
#ifndef CAMBASE_MEDIA_RINGBUFFER_INDEX_H
#define CAMBASE_MEDIA_RINGBUFFER_INDEX_H

#include <cambase/ringbuffer.h>

#include <stddef.h>
#include <stdint.h>

namespace cambase::media
{

// Bytes the index needs after a table of unit_count slots.
size_t run_index_bytes(uint32_t unit_count);
// Sets up an index over a zeroed area of run_index_bytes() after the slot table.
void run_index_init(ringbuffer *rb);

// A slot's hold count went from 0 to 1 or from 1 to 0.
void run_index_hold_taken(ringbuffer *rb);
void run_index_hold_released(ringbuffer *rb);
// Whether any slot has an outstanding get.
bool run_index_any_held(const ringbuffer *rb);

// Withdraws every unit whose run overlaps [begin, end), exactly the ones a scan of the whole
// table would withdraw.
void run_index_withdraw(ringbuffer *rb, uint64_t begin, uint64_t end);
// Slot n is about to describe a new unit (its fields are not yet rewritten) / now does.
void run_index_forget(ringbuffer *rb, uint16_t n);
void run_index_add(ringbuffer *rb, uint16_t n);

} // namespace cambase::media

#endif
