// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Ring buffer: record layouts, creation, reservation (table of cases), the readers' gets and
// puts, callbacks and the destroyed state.
#include "ringbuffer_internal.h"

#include <cambase/ringbuffer.h>

#include <gtest/gtest.h>

#include "case_name.h"

#include <stddef.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

namespace
{

// Offsets of pointer-bearing records are written in terms of the pointer size, so one set of
// assertions covers 32-bit and 64-bit targets.
constexpr size_t P = sizeof(void *);

// The records callers share keep their field order and widths on every target.
static_assert(sizeof(ringbuffer_slot) == 20);
// Two 16-bit fields followed by four 32-bit ones leave no padding, which also lets the reservation
// test compare whole slots with memcmp.
static_assert(offsetof(ringbuffer_slot, valid) == 0 && offsetof(ringbuffer_slot, holds) == 2 &&
	      offsetof(ringbuffer_slot, offset) == 4 && offsetof(ringbuffer_slot, length) == 8 &&
	      offsetof(ringbuffer_slot, seq) == 12 && offsetof(ringbuffer_slot, time) == 16);
// The last field ends at P + 6, and the tail is padded to the pointer's alignment: 14 becomes 16
// with 8-byte pointers, 10 becomes 12 with 4-byte ones.
static_assert(offsetof(ringbuffer_reader, rb) == 0 && offsetof(ringbuffer_reader, seq) == P &&
	      offsetof(ringbuffer_reader, index) == P + 4 &&
	      sizeof(ringbuffer_reader) == (P == 8 ? 16 : 12));
// With 8-byte pointers, four bytes of padding follow the length so that data is aligned. With
// 4-byte pointers there is no such gap.
static_assert(offsetof(ringbuffer_unit, length) == 0 && offsetof(ringbuffer_unit, data) == P &&
	      offsetof(ringbuffer_unit, time) == 2 * P &&
	      offsetof(ringbuffer_unit, index) == 2 * P + 4 &&
	      sizeof(ringbuffer_unit) == (P == 8 ? 24 : 16));
static_assert(offsetof(ringbuffer_empty_buffer, data) == 0 &&
	      offsetof(ringbuffer_empty_buffer, length) == P &&
	      offsetof(ringbuffer_empty_buffer, offset) == P + 4 &&
	      sizeof(ringbuffer_empty_buffer) == P + 8);
// The list link is two pointers wide, so fn starts at 2 * P.
static_assert(offsetof(ringbuffer_cb_node, list) == 0 &&
	      offsetof(ringbuffer_cb_node, fn) == 2 * P &&
	      offsetof(ringbuffer_cb_node, arg) == 3 * P && sizeof(ringbuffer_cb_node) == 4 * P);
// The buffer object: fields in their documented order, the slot table last.
static_assert(offsetof(ringbuffer, list) == 0 && offsetof(ringbuffer, data) == 2 * P &&
	      offsetof(ringbuffer, size) == 3 * P && offsetof(ringbuffer, lock) == 4 * P);
// The size of the mutex differs between platforms, so the fields behind it are pinned relative to
// key instead of by absolute offset. The last condition matters to ringbuffer_create, which
// allocates sizeof(ringbuffer) plus the slots: the table must begin exactly where the fixed part
// ends.
static_assert(offsetof(ringbuffer, push_cbs) < offsetof(ringbuffer, latest_cbs) &&
	      offsetof(ringbuffer, latest_cbs) < offsetof(ringbuffer, key) &&
	      offsetof(ringbuffer, readers) == offsetof(ringbuffer, key) + 4 &&
	      offsetof(ringbuffer, write_index) == offsetof(ringbuffer, key) + 8 &&
	      offsetof(ringbuffer, unit_count) == offsetof(ringbuffer, key) + 10 &&
	      offsetof(ringbuffer, alive) == offsetof(ringbuffer, key) + 12 &&
	      offsetof(ringbuffer, slots) == offsetof(ringbuffer, key) + 16 &&
	      sizeof(ringbuffer) == offsetof(ringbuffer, slots));

// Creation refuses a key that is still registered, so a test using this key has to destroy its
// buffer before another one can create its own.
constexpr int kKey = 4711;

// Reserves `reserve` bytes and pushes `length` of them; returns the reservation's offset.
uint32_t push(ringbuffer *rb, uint32_t reserve, uint32_t length)
{
	ringbuffer_empty_buffer eb{};
	// EXPECT is used because the ASSERT macros return without a value and cannot appear in a
	// function that returns one.
	EXPECT_EQ(ringbuffer_get_empty_buffer(rb, reserve, &eb), 0);
	// Only the pushed length is stored in the slot, and the next search starts after it: reserving
	// 60 and pushing 10 at offset 0 makes the next candidate 10, not 60.
	eb.length = length;
	EXPECT_EQ(ringbuffer_push_unit(rb, &eb), 0);
	return eb.offset;
}
uint32_t push(ringbuffer *rb, uint32_t length)
{
	return push(rb, length, length);
}

// Owns one buffer with one attached reader per test. A test that destroys the buffer itself must
// also detach the reader and set rb to null, or TearDown would use freed memory.
class RingBuffer : public ::testing::Test
{
protected:
	void make(uint32_t size, uint32_t count)
	{
		rb = ringbuffer_create(kKey, size, count);
		ASSERT_NE(rb, nullptr);
		// The fixture's reader counts in rb->readers, so a test that destroys the buffer can still
		// use its memory until this reader detaches.
		ASSERT_EQ(ringbuffer_attach(kKey, &reader), 0);
	}
	void TearDown() override
	{
		if (rb) {
			// Detaching first brings the count to zero while the buffer is still alive, so nothing
			// is freed here and the destroy that follows frees it. Holds a test left behind do not
			// matter, since only the reader count decides.
			ringbuffer_detach(&reader);
			ringbuffer_destroy(rb);
		}
	}
	ringbuffer *rb = nullptr;
	ringbuffer_reader reader{};
	ringbuffer_unit unit{};
};

TEST(RingBufferCreate, RefusesBadSizesCountsAndTakenKeys)
{
	EXPECT_EQ(ringbuffer_create(1, 0, 4), nullptr);
	EXPECT_EQ(ringbuffer_create(1, 100, 0), nullptr);
	// One more than a 16-bit count can hold.
	EXPECT_EQ(ringbuffer_create(1, 100, 65536), nullptr);
	EXPECT_EQ(ringbuffer_create(1, 100, 0x10001), nullptr); // would truncate to 1
	ringbuffer *big = ringbuffer_create(1, 100, 65535);
	ASSERT_NE(big, nullptr);
	EXPECT_EQ(big->unit_count, 65535);
	// The write index starts at the last slot so that the first push advances to slot 0.
	EXPECT_EQ(big->write_index, 65534);
	// The last slot poses as an empty unit ending at the end of the area: 100 % 100 = 0 makes the
	// first reservation start at offset 0.
	EXPECT_EQ(big->slots[65534].offset, 100u);
	EXPECT_EQ(ringbuffer_create(1, 50, 2), nullptr); // key taken
	EXPECT_EQ(ringbuffer_destroy(big), 0);
	EXPECT_EQ(ringbuffer_destroy(nullptr), 0);
	EXPECT_EQ(ringbuffer_detach(nullptr), 0);
}

// Destroying unregisters the key at once but leaves the memory to the last reader, so an old and a
// new buffer can exist under the same key.
TEST(RingBufferCreate, KeyCanBeReusedWhileReadersHoldTheDestroyedBuffer)
{
	ringbuffer *old_rb = ringbuffer_create(9, 64, 4);
	ASSERT_NE(old_rb, nullptr);
	push(old_rb, 8);
	ringbuffer_reader r{};
	ringbuffer_unit u{};
	ASSERT_EQ(ringbuffer_attach(9, &r), 0);
	EXPECT_EQ(r.rb, old_rb);
	EXPECT_EQ(old_rb->readers, 1);
	ASSERT_EQ(ringbuffer_get_latest_unit(&r, &u), 0);
	ringbuffer_destroy(old_rb);
	// A failed attach returns before it writes to the record, so r still refers to the old buffer,
	// which the rest of the test relies on.
	EXPECT_EQ(ringbuffer_attach(9, &r), -1) << "destroyed buffers are no longer registered";

	ringbuffer *fresh = ringbuffer_create(9, 64, 4);
	ASSERT_NE(fresh, nullptr);
	// The old buffer is still allocated because r is attached, so the two addresses must differ.
	EXPECT_NE(fresh, old_rb);

	// A separate record keeps u intact, because its index is needed for the put below.
	ringbuffer_unit other{};
	EXPECT_EQ(ringbuffer_get_latest_unit(&r, &other), RINGBUFFER_EDESTROYED);
	// The reader already has the newest sequence number, yet the answer is not ENODATA: the
	// lock-free shortcut also requires the buffer to be alive, and otherwise the checks under the
	// lock decide.
	EXPECT_EQ(ringbuffer_get_next_unit(&r, &other), RINGBUFFER_EDESTROYED);
	EXPECT_EQ(ringbuffer_get_current_unit(&r, &other), RINGBUFFER_EDESTROYED);
	// A put does not look at the alive flag, so a reader can give back what it holds after the
	// destroy.
	EXPECT_EQ(ringbuffer_put_unit(&r, &u), 0);
	EXPECT_EQ(ringbuffer_detach(&r), 0); // last reader: frees the old buffer (LSan checks)
	ringbuffer_destroy(fresh);
}

TEST_F(RingBuffer, FirstUnitStartsAtZeroInSlotZeroWithSequenceOne)
{
	make(100, 4);
	// Taking the clock on both sides of the push brackets the unit's timestamp without assuming
	// that the second stays the same.
	time_t before = time(nullptr);
	EXPECT_EQ(push(rb, 10), 0u);
	time_t after = time(nullptr);
	ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
	EXPECT_EQ(unit.index, 0);
	EXPECT_EQ(unit.length, 10u);
	EXPECT_EQ(unit.data, rb->data);
	EXPECT_GE(unit.time, static_cast<int32_t>(before));
	EXPECT_LE(unit.time, static_cast<int32_t>(after));
	EXPECT_EQ(reader.seq, 1u);
	EXPECT_EQ(reader.index, 0);
	EXPECT_EQ(rb->slots[0].holds, 1);
	EXPECT_EQ(ringbuffer_put_unit(&reader, &unit), 0);
	EXPECT_EQ(rb->slots[0].holds, 0);
}

// One reservation after a series of pushes; units marked held are taken by a reader right
// after their push and kept.
struct pushed_unit {
	// Bytes asked of the reservation; length, the part actually pushed, may be smaller or 0.
	uint32_t reserve;
	uint32_t length;
	bool held;
};
// One table row. For the row "worked case", the newest unit ends at 80 and only 20 bytes remain
// for a request of 40, so the search wraps to 0. Held unit A covers [0, 40) and moves the
// candidate to 40, where B in [40, 80) is not held and is withdrawn: offset 40, validity {1, 0}.
struct reservation_case {
	const char *name;
	uint32_t slots; // of a 100-byte area
	std::vector<pushed_unit> units;
	uint32_t request;
	int result;
	uint32_t offset;	      // when granted
	// Unit i sits in slot i, since the first push lands in slot 0. This holds only while a row has
	// no more units than slots.
	std::vector<int> valid_after; // per pushed unit, in push order
};
// GoogleTest shows a case by its name, not by the bytes of the record.
void PrintTo(const reservation_case &c, std::ostream *os)
{
	*os << '"' << c.name << '"';
}

constexpr uint32_t kArea = 100;
constexpr int kNoSpace = RINGBUFFER_ENOSPACE;
constexpr bool H = true, F = false; // held or not

// clang-format off
const reservation_case kReservations[] = {
    {"first reservation of a new buffer", 4, {}, 10, 0, 0, {}},
    {"exact fill of the rest is not wrapped", 4, {{60, 60, F}}, 40, 0, 60, {1}},
    {"one byte more wraps to zero", 4, {{60, 60, F}}, 41, 0, 0, {0}},
    {"whole area, nothing held", 4, {{30, 30, F}, {30, 30, F}}, 100, 0, 0, {0, 0}},
    {"whole area, one unit held", 4, {{30, 30, H}, {30, 30, F}}, 100, kNoSpace, 0, {1, 1}},
    {"longer than the area", 4, {{30, 30, F}}, 101, kNoSpace, 0, {1}},
    {"worked case: wrap, step over A, withdraw B", 4, {{40, 40, H}, {40, 40, F}}, 40, 0, 40, {1, 0}},
    {"conflict moves the candidate to the held unit's end", 8,
     {{20, 20, F}, {20, 20, H}, {20, 20, F}, {20, 20, F}, {20, 20, F}}, 30, 0, 40, {1, 1, 0, 0, 1}},
    {"still blocked after wrapping: nothing withdrawn", 4,
     {{30, 30, H}, {30, 30, F}, {30, 30, H}}, 50, kNoSpace, 0, {1, 1, 1}},
    {"a held unit that is not in the way does not matter", 4, {{50, 50, H}}, 50, 0, 50, {1}},
    {"units lowered after reserving: only the pushed run counts", 4,
     {{60, 10, H}, {30, 30, F}}, 90, 0, 10, {1, 0}},
    {"empty held unit blocks nothing and stays", 4, {{10, 0, H}}, 100, 0, 0, {1}},
    {"empty held unit inside the candidate", 4, {{30, 30, F}, {10, 0, H}}, 80, 0, 0, {0, 1}},
};
// clang-format on

class Reservation : public ::testing::TestWithParam<reservation_case>
{
};

// Builds the row's units, makes the one reservation, then checks the result, the validity of each
// unit and, after a refusal, that the slot table is unchanged.
TEST_P(Reservation, GrantsTheDocumentedRegion)
{
	const reservation_case &c = GetParam();
	ringbuffer *rb = ringbuffer_create(kKey, kArea, c.slots);
	ASSERT_NE(rb, nullptr);
	std::vector<ringbuffer_reader> readers(c.units.size());
	std::vector<ringbuffer_unit> held(c.units.size());
	for (size_t i = 0; i < c.units.size(); i++) {
		push(rb, c.units[i].reserve, c.units[i].length);
		ASSERT_EQ(ringbuffer_attach(kKey, &readers[i]), 0);
		// The hold is taken before the next push, while unit i is still the newest one, because
		// the latest get can reach no other.
		if (c.units[i].held) {
			ASSERT_EQ(ringbuffer_get_latest_unit(&readers[i], &held[i]), 0);
		}
	}
	// Copied after the holds are taken, so any later difference comes from the reservation alone.
	std::vector<ringbuffer_slot> before(rb->slots, rb->slots + rb->unit_count);

	ringbuffer_empty_buffer eb{};
	int rc = ringbuffer_get_empty_buffer(rb, c.request, &eb);
	EXPECT_EQ(rc, c.result);
	if (c.result == 0) {
		EXPECT_EQ(eb.offset, c.offset);
		EXPECT_EQ(eb.length, c.request);
		EXPECT_EQ(eb.data, rb->data + c.offset);
	}
	for (size_t i = 0; i < c.units.size(); i++)
		EXPECT_EQ(rb->slots[i].valid, c.valid_after[i]) << "unit " << i;
	// A refused reservation must leave every slot as it was: the search finishes before anything
	// is withdrawn.
	if (rc != 0) {
		EXPECT_EQ(memcmp(before.data(), rb->slots, before.size() * sizeof(ringbuffer_slot)),
			  0);
	}
	// A withdrawn unit is gone for a reader that walks up to it.
	for (size_t i = 0; i < c.units.size(); i++) {
		if (c.valid_after[i])
			continue;
		ringbuffer_reader r{};
		ringbuffer_unit u{};
		ASSERT_EQ(ringbuffer_attach(kKey, &r), 0);
		// Places the reader on the unit just before unit i, wrapping for i = 0: with 4 slots, (0 +
		// 3) % 4 = 3. The sequence number then matches what the next get expects, so only the
		// cleared valid flag can produce ESTALE.
		r.index = static_cast<uint16_t>((i + rb->unit_count - 1) % rb->unit_count);
		r.seq = rb->slots[i].seq - 1;
		EXPECT_EQ(ringbuffer_get_next_unit(&r, &u), RINGBUFFER_ESTALE) << "unit " << i;
		ringbuffer_detach(&r);
	}
	for (size_t i = 0; i < c.units.size(); i++) {
		if (c.units[i].held) {
			// Detaching does not release holds, so each held unit is put explicitly.
			EXPECT_EQ(ringbuffer_put_unit(&readers[i], &held[i]), 0);
		}
		ringbuffer_detach(&readers[i]);
	}
	ringbuffer_destroy(rb);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reservation, ::testing::ValuesIn(kReservations),
			 cambase_testing::NameOfCase());

TEST_F(RingBuffer, ReservationArgumentErrors)
{
	make(100, 4);
	ringbuffer_empty_buffer eb{};
	EXPECT_EQ(ringbuffer_get_empty_buffer(nullptr, 10, &eb), RINGBUFFER_EINVAL);
	EXPECT_EQ(ringbuffer_get_empty_buffer(rb, 0, &eb), RINGBUFFER_EINVAL);
	EXPECT_EQ(ringbuffer_get_empty_buffer(rb, 10, nullptr), RINGBUFFER_EINVAL);
	// Reservations are not recorded: until a push the same region comes back.
	ringbuffer_empty_buffer again{};
	ASSERT_EQ(ringbuffer_get_empty_buffer(rb, 10, &eb), 0);
	ASSERT_EQ(ringbuffer_get_empty_buffer(rb, 10, &again), 0);
	// A reservation does not move the write index, so both searches begin at the same byte.
	EXPECT_EQ(eb.offset, again.offset);
}

TEST_F(RingBuffer, PushRefusesRunsOutsideTheAreaAndIgnoresNullBuffer)
{
	make(100, 4);
	// The initialiser order is data, length, offset.
	ringbuffer_empty_buffer eb{rb->data, 10, 0};
	EXPECT_EQ(ringbuffer_push_unit(nullptr, &eb), 0);
	EXPECT_EQ(ringbuffer_push_unit(rb, nullptr), RINGBUFFER_EINVAL);
	// The third run is why the check compares the length with size - offset: in 32 bits 0xFFFFFFF0
	// + 50 wraps to 34, which would look as if it fitted in 100. The last is refused for its
	// offset alone, before the subtraction size - offset could go below zero.
	const ringbuffer_empty_buffer outside[] = {{rb->data, 1, 100},
						   {rb->data, 101, 0},
						   {rb->data, 0xFFFFFFF0u, 50},
						   {rb->data, 0, 101}};
	for (const auto &bad : outside)
		EXPECT_EQ(ringbuffer_push_unit(rb, &bad), RINGBUFFER_EINVAL)
		    << bad.offset << "+" << bad.length;
	// 3 is the initial write index of a buffer with 4 slots.
	EXPECT_EQ(rb->write_index, 3) << "nothing was pushed";
	// An empty run exactly at the end covers no byte outside the area and is accepted.
	const ringbuffer_empty_buffer edge{rb->data, 0, 100};
	EXPECT_EQ(ringbuffer_push_unit(rb, &edge), 0);
	EXPECT_EQ(rb->write_index, 0);
}

TEST_F(RingBuffer, GetArgumentErrors)
{
	make(100, 4);
	push(rb, 10);
	using get_fn = int (*)(ringbuffer_reader *, ringbuffer_unit *);
	const get_fn gets[] = {ringbuffer_get_latest_unit, ringbuffer_get_next_unit,
			       ringbuffer_get_current_unit};
	for (get_fn get : gets) {
		EXPECT_EQ(get(nullptr, &unit), RINGBUFFER_EINVAL);
		EXPECT_EQ(get(&reader, nullptr), RINGBUFFER_EINVAL);
	}
	ringbuffer_reader out_of_range = reader;
	// The first index past the table of 4 slots.
	out_of_range.index = 4;
	// The reader's sequence number 0 differs from the newest, 1, so the call does not take the
	// lock-free answer and reaches the index check under the lock.
	EXPECT_EQ(ringbuffer_get_next_unit(&out_of_range, &unit), RINGBUFFER_EINVAL);
	EXPECT_EQ(ringbuffer_get_current_unit(&out_of_range, &unit), RINGBUFFER_EINVAL);
	// None of the refused gets may leave a hold behind.
	EXPECT_EQ(rb->slots[0].holds, 0);

	EXPECT_EQ(ringbuffer_put_unit(nullptr, &unit), RINGBUFFER_EINVAL);
	EXPECT_EQ(ringbuffer_put_unit(&reader, nullptr), RINGBUFFER_EINVAL);
	ringbuffer_unit bad_index{};
	bad_index.index = 4;
	EXPECT_EQ(ringbuffer_put_unit(&reader, &bad_index), RINGBUFFER_EINVAL);
	// A put without a get is answered like any put but leaves the count at zero instead of
	// wrapping it (which would pin the slot for good).
	ringbuffer_unit unheld{};
	EXPECT_EQ(ringbuffer_put_unit(&reader, &unheld), 0);
	EXPECT_EQ(rb->slots[0].holds, 0);
	ringbuffer_empty_buffer eb{};
	// Had the extra put wrapped the 16-bit count from 0 to 65535, slot 0 would count as held and
	// this reservation of the whole area would fail.
	EXPECT_EQ(ringbuffer_get_empty_buffer(rb, 100, &eb), 0) << "slot 0 does not stay pinned";
	EXPECT_EQ(ringbuffer_attach(kKey, nullptr), RINGBUFFER_EINVAL);
	EXPECT_EQ(ringbuffer_attach(kKey + 1, &out_of_range), -1);
}

TEST_F(RingBuffer, NewReaderNeedsLatestFirst)
{
	make(100, 4);
	// Before the first push the newest sequence number is 0, the same as a fresh reader's, which
	// reads as nothing new.
	EXPECT_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_ENODATA);
	// Slot 0 also has sequence number 0, so the valid flag is what tells an unused slot from a
	// unit.
	EXPECT_EQ(ringbuffer_get_current_unit(&reader, &unit), RINGBUFFER_ESTALE);
	push(rb, 10);
	push(rb, 10);
	// A fresh reader stands at slot 0 with sequence 0, so next looks in slot 1 for sequence 1.
	// Unit 1 went to slot 0 and slot 1 has sequence 2, hence ESTALE.
	EXPECT_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_ESTALE);
	ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
	EXPECT_EQ(reader.seq, 2u);
	EXPECT_EQ(unit.index, 1);
	ringbuffer_put_unit(&reader, &unit);
	// Reader has the newest: nothing new until the next push, which it then gets.
	EXPECT_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_ENODATA);
	push(rb, 20, 15);
	ASSERT_EQ(ringbuffer_get_next_unit(&reader, &unit), 0);
	EXPECT_EQ(reader.seq, 3u);
	EXPECT_EQ(reader.index, 2);
	EXPECT_EQ(unit.length, 15u);
	// The first two units end at 20, so the third starts there; it is 15 bytes long although 20
	// were reserved.
	EXPECT_EQ(unit.data, rb->data + 20);
	EXPECT_EQ(rb->slots[2].holds, 1);
	ringbuffer_put_unit(&reader, &unit);
}

TEST_F(RingBuffer, ReaderLappedByMoreThanUnitCountPushesResyncsWithLatest)
{
	make(1000, 4);
	push(rb, 10);
	ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
	ringbuffer_put_unit(&reader, &unit);
	for (int i = 0; i < 5; i++)
		push(rb, 10); // the fifth reuses the slot after the reader's
	// The five pushes put sequences 2 to 6 in slots 1, 2, 3, 0, 1. The reader expects sequence 2
	// in slot 1 and finds 6.
	EXPECT_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_ESTALE);
	EXPECT_EQ(reader.seq, 1u) << "a failed get leaves the position";
	EXPECT_EQ(reader.index, 0);
	// The reader's own slot 0 now describes sequence 5 instead of 1.
	EXPECT_EQ(ringbuffer_get_current_unit(&reader, &unit), RINGBUFFER_ESTALE);
	ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
	EXPECT_EQ(reader.seq, 6u);
	EXPECT_EQ(reader.index, 1);
	ringbuffer_put_unit(&reader, &unit);
}

// The limit of how far a reader may fall behind: next examines only the slot after the reader's,
// so overwriting the reader's own slot loses nothing it still needs. One more push would overwrite
// sequence 2.
TEST_F(RingBuffer, ReaderBehindByUnitCountPushesStillGetsEveryUnit)
{
	make(1000, 4);
	push(rb, 10);
	ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
	ringbuffer_put_unit(&reader, &unit);
	for (int i = 0; i < 4; i++)
		push(rb, 10); // the last one reuses the reader's own slot
	for (uint32_t want = 2; want <= 5; want++) {
		ASSERT_EQ(ringbuffer_get_next_unit(&reader, &unit), 0);
		EXPECT_EQ(reader.seq, want);
		ringbuffer_put_unit(&reader, &unit);
	}
	EXPECT_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_ENODATA);
}

TEST_F(RingBuffer, OneSlotGivesAUnitOnlyAfterExactlyOnePush)
{
	make(100, 1);
	push(rb, 10);
	// With a single slot, the slot after 0 is 0 again, so a fresh reader finds sequence 1 where it
	// looks and does not need a latest get first.
	ASSERT_EQ(ringbuffer_get_next_unit(&reader, &unit), 0) << "fresh reader expects sequence 1";
	EXPECT_EQ(unit.index, 0);
	ringbuffer_put_unit(&reader, &unit);
	EXPECT_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_ENODATA);
	push(rb, 10);
	ASSERT_EQ(ringbuffer_get_next_unit(&reader, &unit), 0);
	EXPECT_EQ(reader.seq, 2u);
	ringbuffer_put_unit(&reader, &unit);
	push(rb, 10);
	push(rb, 10);
	// The two pushes made sequences 3 and 4 in the same slot; the reader expects 3, which is
	// already overwritten.
	EXPECT_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_ESTALE);
	EXPECT_EQ(rb->write_index, 0);
}

TEST_F(RingBuffer, SequenceWrapsAtTwoToTheThirtyOneMinusOne)
{
	make(1000, 4);
	push(rb, 10);
	// A push derives its number from the newest slot, so changing that one field is enough to
	// start near the wrap.
	rb->slots[rb->write_index].seq = 2147483645u; // single-threaded: stand-in for 2^31 pushes
	ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
	ringbuffer_put_unit(&reader, &unit);
	push(rb, 10);
	push(rb, 10);
	push(rb, 10);
	EXPECT_EQ(rb->slots[1].seq, 2147483646u);
	// 2147483646 + 1 equals the modulus, so the number restarts at 0. After a wrap, 0 is an
	// ordinary sequence number, and readers must compare for equality with the successor, not for
	// order.
	EXPECT_EQ(rb->slots[2].seq, 0u);
	EXPECT_EQ(rb->slots[3].seq, 1u);
	const uint32_t expected[] = {2147483646u, 0u, 1u};
	for (uint32_t want : expected) {
		ASSERT_EQ(ringbuffer_get_next_unit(&reader, &unit), 0) << want;
		EXPECT_EQ(reader.seq, want);
		ringbuffer_put_unit(&reader, &unit);
	}
	EXPECT_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_ENODATA);
}

TEST_F(RingBuffer, CurrentUnitIsTakenAgainAndEachGetNeedsItsPut)
{
	make(100, 4);
	push(rb, 10);
	ringbuffer_unit again{};
	ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
	ASSERT_EQ(ringbuffer_get_current_unit(&reader, &again), 0);
	EXPECT_EQ(again.data, unit.data);
	EXPECT_EQ(again.index, unit.index);
	// Holds are counted per get, even for one reader, so a single put would leave the unit
	// protected.
	EXPECT_EQ(rb->slots[0].holds, 2);
	EXPECT_EQ(reader.seq, 1u);
	ringbuffer_put_unit(&reader, &unit);
	ringbuffer_put_unit(&reader, &again);
	EXPECT_EQ(rb->slots[0].holds, 0);
	// Withdrawn by a reservation that covers it: gone for current and latest alike.
	ringbuffer_empty_buffer eb{};
	// With the count back at 0, the whole area is granted and the unit that it covers is marked
	// invalid.
	ASSERT_EQ(ringbuffer_get_empty_buffer(rb, 100, &eb), 0);
	EXPECT_EQ(ringbuffer_get_current_unit(&reader, &unit), RINGBUFFER_ESTALE);
	EXPECT_EQ(ringbuffer_get_latest_unit(&reader, &unit), RINGBUFFER_ESTALE);
}

// Holds belong to slots: a reader that keeps a unit across `unit_count` pushes protects the
// unit now in its slot, not the bytes it was handed.
TEST_F(RingBuffer, HoldProtectsTheSlotNotTheUnit)
{
	// Two slots make the third push return to slot 0, the slot that the reader still holds.
	make(100, 2);
	EXPECT_EQ(push(rb, 30), 0u); // A: slot 0, [0, 30)
	ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
	memset(unit.data, 'A', unit.length);
	EXPECT_EQ(push(rb, 30), 30u); // B: slot 1, [30, 60)

	ringbuffer_empty_buffer eb{};
	// The search starts at 60, has only 40 bytes left and wraps to 0. Held A moves it to 30, where
	// exactly 70 bytes remain; B is not held and is withdrawn.
	ASSERT_EQ(ringbuffer_get_empty_buffer(rb, 70, &eb), 0);
	EXPECT_EQ(eb.offset, 30u) << "while slot 0 describes A, reservations steer around it";

	// B's slot is still the newest, and its offset and length survive the withdrawal, so C follows
	// it at 60.
	EXPECT_EQ(push(rb, 30), 60u); // C reuses slot 0, [60, 90)
	EXPECT_EQ(rb->slots[0].holds, 1) << "the push keeps the slot's hold";
	// C ends at 90 with 10 bytes left, so the search wraps to 0, and [0, 40) touches only bytes
	// that no slot protects any more.
	ASSERT_EQ(ringbuffer_get_empty_buffer(rb, 40, &eb), 0);
	EXPECT_EQ(eb.offset, 0u) << "A's bytes are no longer protected";
	memset(eb.data, 'D', eb.length);
	EXPECT_EQ(unit.data[0], 'D') << "the reader's old pointer sees new bytes";
	EXPECT_EQ(ringbuffer_get_empty_buffer(rb, 100, &eb), RINGBUFFER_ENOSPACE)
	    << "the hold now protects C";
	EXPECT_EQ(ringbuffer_get_current_unit(&reader, &unit), RINGBUFFER_ESTALE)
	    << "and the reader can tell: its slot moved on";
	// The put goes by slot index, so it releases the hold although the slot now describes C.
	EXPECT_EQ(ringbuffer_put_unit(&reader, &unit), 0);
	EXPECT_EQ(rb->slots[0].holds, 0);
}

// Gathers one letter per callback call, so that the string shows both the number of calls and
// their order.
struct call_log {
	std::string calls;
};
void *cb_a(void *arg)
{
	static_cast<call_log *>(arg)->calls += 'a';
	return nullptr;
}
void *cb_b(void *arg)
{
	static_cast<call_log *>(arg)->calls += 'b';
	return nullptr;
}

TEST_F(RingBuffer, LatestCallbacksRunOnceEachNewestFirstWhenNothingIsThere)
{
	make(100, 4);
	call_log log;
	ASSERT_EQ(ringbuffer_register_latest_cb(rb, cb_a, &log), 0);
	ASSERT_EQ(ringbuffer_register_latest_cb(rb, cb_b, &log), 0);
	EXPECT_EQ(ringbuffer_get_latest_unit(&reader, &unit), RINGBUFFER_ESTALE);
	EXPECT_EQ(log.calls, "ba");
	push(rb, 10);
	ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
	EXPECT_EQ(log.calls, "ba") << "not called when there is a unit";
	ringbuffer_put_unit(&reader, &unit);
	// The newest unit withdrawn by a reservation also counts as nothing there.
	ringbuffer_empty_buffer eb{};
	ASSERT_EQ(ringbuffer_get_empty_buffer(rb, 100, &eb), 0);
	EXPECT_EQ(ringbuffer_get_latest_unit(&reader, &unit), RINGBUFFER_ESTALE);
	EXPECT_EQ(log.calls, "baba");
	// The fixture's reader is still attached, so the buffer is only marked destroyed and the get
	// below can still read it.
	ringbuffer_destroy(rb);
	EXPECT_EQ(ringbuffer_get_latest_unit(&reader, &unit), RINGBUFFER_EDESTROYED);
	EXPECT_EQ(log.calls, "baba") << "a destroyed buffer calls nothing";
	// This detach is the last one and frees the buffer; rb is cleared so that TearDown does not
	// touch it again.
	ringbuffer_detach(&reader);
	rb = nullptr;
}

TEST_F(RingBuffer, PushCallbacksRunWithTheirArgumentNewestFirst)
{
	make(100, 4);
	// Two logs show that each callback receives the argument it was registered with.
	call_log first, second;
	ASSERT_EQ(ringbuffer_register_push_cb(rb, cb_a, &first), 0);
	ASSERT_EQ(ringbuffer_register_push_cb(rb, cb_b, &second), 0);
	push(rb, 10);
	EXPECT_EQ(first.calls, "a");
	EXPECT_EQ(second.calls, "b");
	ASSERT_EQ(ringbuffer_unregister_push_cb(rb, cb_b), 0);
	push(rb, 10);
	EXPECT_EQ(first.calls, "aa");
	EXPECT_EQ(second.calls, "b");
}

// Push callbacks come after the slot and write_index are updated, so they see the new unit.
struct push_seen {
	ringbuffer *rb;
	uint16_t index;
	uint32_t seq;
	uint16_t valid;
};
// Runs inside the push with the buffer's lock held, so it may read the slots directly. Calling a
// get or a push on the same buffer from here would wait for that lock forever.
void *cb_records_newest(void *arg)
{
	auto *seen = static_cast<push_seen *>(arg);
	seen->index = seen->rb->write_index;
	seen->seq = seen->rb->slots[seen->index].seq;
	seen->valid = seen->rb->slots[seen->index].valid;
	return nullptr;
}

TEST_F(RingBuffer, PushCallbacksSeeTheUnitJustPushed)
{
	make(100, 4);
	// 99 is a value that no push in this test produces, so a field left at 99 means that the
	// callback did not run.
	push_seen seen{rb, 99, 99, 99};
	ASSERT_EQ(ringbuffer_register_push_cb(rb, cb_records_newest, &seen), 0);
	push(rb, 10);
	EXPECT_EQ(seen.index, 0);
	EXPECT_EQ(seen.seq, 1u);
	EXPECT_EQ(seen.valid, 1);
	push(rb, 10);
	EXPECT_EQ(seen.index, 1);
	EXPECT_EQ(seen.seq, 2u);
}

TEST_F(RingBuffer, AttachResetsThePositionAndDetachLeavesRecordAndHolds)
{
	make(100, 4);
	push(rb, 10);
	push(rb, 10);
	ringbuffer_reader second{};
	// Leftovers from an earlier use of the record, which attach must clear.
	second.seq = 77;
	second.index = 3;
	ASSERT_EQ(ringbuffer_attach(kKey, &second), 0);
	EXPECT_EQ(second.rb, rb);
	EXPECT_EQ(second.seq, 0u);
	EXPECT_EQ(second.index, 0);
	EXPECT_EQ(rb->readers, 2);
	ASSERT_EQ(ringbuffer_get_latest_unit(&second, &unit), 0);
	EXPECT_EQ(ringbuffer_detach(&second), 0);
	EXPECT_EQ(rb->readers, 1);
	EXPECT_EQ(second.rb, rb) << "the record is not changed";
	EXPECT_EQ(second.seq, 2u);
	EXPECT_EQ(second.index, 1);
	// The hold outlives its reader and keeps slot 1 protected until somebody puts it or the buffer
	// is freed.
	EXPECT_EQ(rb->slots[1].holds, 1) << "units still held are not released";
	EXPECT_EQ(rb->alive, 1);
}

TEST_F(RingBuffer, RegistrationRules)
{
	make(100, 4);
	call_log log, other;
	EXPECT_EQ(ringbuffer_register_push_cb(nullptr, cb_a, &log), -1);
	EXPECT_EQ(ringbuffer_register_push_cb(rb, nullptr, &log), -1);
	EXPECT_EQ(ringbuffer_register_latest_cb(nullptr, cb_a, &log), -1);
	EXPECT_EQ(ringbuffer_register_latest_cb(rb, nullptr, &log), -1);
	ASSERT_EQ(ringbuffer_register_push_cb(rb, cb_a, &log), 0);
	EXPECT_EQ(ringbuffer_register_push_cb(rb, cb_a, &other), -1) << "argument does not count";
	// The push and latest lists are checked for duplicates separately.
	EXPECT_EQ(ringbuffer_register_latest_cb(rb, cb_a, &log), 0) << "other list";
	EXPECT_EQ(ringbuffer_unregister_push_cb(rb, cb_b), -1);
	EXPECT_EQ(ringbuffer_unregister_push_cb(nullptr, cb_a), -1);
	EXPECT_EQ(ringbuffer_unregister_latest_cb(rb, nullptr), -1);
	EXPECT_EQ(ringbuffer_unregister_push_cb(rb, cb_a), 0);
	EXPECT_EQ(ringbuffer_unregister_push_cb(rb, cb_a), -1);
	EXPECT_EQ(ringbuffer_register_push_cb(rb, cb_a, &other), 0) << "free again after removal";
	// Registrations still in the lists are freed with the buffer (LSan checks).
}

// Latest callbacks may change the list they are called from.
struct self_editing {
	ringbuffer *rb;
	std::string calls;
};
// Edits the list while it is being walked, which is possible because latest callbacks are called
// without the buffer's lock. The refused registration of cb_a shows that the entries not removed
// are still listed.
void *cb_removes_itself_and_b(void *arg)
{
	auto *s = static_cast<self_editing *>(arg);
	s->calls += 'r';
	EXPECT_EQ(ringbuffer_unregister_latest_cb(s->rb, cb_removes_itself_and_b), 0);
	EXPECT_EQ(ringbuffer_unregister_latest_cb(s->rb, cb_b), 0);
	EXPECT_EQ(ringbuffer_register_latest_cb(s->rb, cb_a, nullptr), -1) << "cb_a is still there";
	return nullptr;
}
void *cb_note(void *arg)
{
	static_cast<self_editing *>(arg)->calls += 'n';
	return nullptr;
}

// The list is walked newest first: the remover, note, b, a. The remover takes out itself and b, so
// the first walk calls r, n and a.
TEST_F(RingBuffer, LatestCallbacksMayEditTheListDuringTheWalk)
{
	make(100, 4);
	self_editing s{rb, {}};
	call_log log;
	ASSERT_EQ(ringbuffer_register_latest_cb(rb, cb_a, &log), 0);
	ASSERT_EQ(ringbuffer_register_latest_cb(rb, cb_b, &log), 0);
	ASSERT_EQ(ringbuffer_register_latest_cb(rb, cb_note, &s), 0);
	ASSERT_EQ(ringbuffer_register_latest_cb(rb, cb_removes_itself_and_b, &s), 0);
	EXPECT_EQ(ringbuffer_get_latest_unit(&reader, &unit), RINGBUFFER_ESTALE);
	EXPECT_EQ(s.calls, "rn");
	EXPECT_EQ(log.calls, "a") << "b was removed before its turn";
	// The count of walks in progress must return to zero once the get is done.
	EXPECT_EQ(rb->latest_walkers, 0);
	// Registering b and the remover again puts them in front of note and a. The second walk
	// removes both once more, which shows that the removals left the list usable.
	EXPECT_EQ(ringbuffer_register_latest_cb(rb, cb_b, &log), 0);
	EXPECT_EQ(ringbuffer_register_latest_cb(rb, cb_removes_itself_and_b, &s), 0);
	EXPECT_EQ(ringbuffer_get_latest_unit(&reader, &unit), RINGBUFFER_ESTALE);
	EXPECT_EQ(s.calls, "rnrn");
	EXPECT_EQ(log.calls, "aa");
}

} // namespace

// The reservation as the slot table states it: candidate after the newest unit, wrap once,
// the first held overlapping slot in index order moves it, then every overlapped slot is
// withdrawn. The library keeps extra bookkeeping to avoid these scans; over random traffic
// (pushes of shortened reservations, of runs never reserved, holds taken and released) its
// answers and the slot table must stay exactly those of the scans.
namespace reference
{

bool overlaps(const ringbuffer_slot &s, uint64_t begin, uint64_t end)
{
	return s.length != 0 && s.offset < end && begin < uint64_t{s.offset} + s.length;
}

// Works on the caller's copy of the table and changes only valid flags. When there is no space it
// returns before the withdrawing loop, so the copy stays as it was, just as the library must leave
// the real table.
int reserve(std::vector<ringbuffer_slot> &slots, uint16_t newest, uint32_t size, uint32_t len,
	    uint32_t *start)
{
	// A unit ending exactly at the end of the area gives size % size = 0.
	uint64_t b = (uint64_t{slots[newest].offset} + slots[newest].length) % size;
	bool wrapped = false;
	for (;;) {
		// The candidate never exceeds size, because a push refuses runs that end outside the area;
		// the unsigned subtraction therefore cannot wrap.
		if (size - b < len) {
			if (wrapped)
				return RINGBUFFER_ENOSPACE;
			b = 0;
			wrapped = true;
		}
		const ringbuffer_slot *conflict = nullptr;
		for (const ringbuffer_slot &s : slots)
			if (s.valid && s.holds && overlaps(s, b, b + len)) {
				conflict = &s;
				break;
			}
		if (!conflict)
			break;
		// An overlapping unit ends after the candidate, so every move goes forward and the loop
		// ends after at most one wrap.
		b = uint64_t{conflict->offset} + conflict->length;
	}
	// No valid held unit overlaps the region by now, so every unit that loses its flag here is one
	// that nobody holds.
	for (ringbuffer_slot &s : slots)
		if (overlaps(s, b, b + len))
			s.valid = 0;
	*start = static_cast<uint32_t>(b);
	return 0;
}

} // namespace reference

// Each step copies the slot table, runs the scan on the copy and the library on the buffer, and
// compares the result code, the offset and all valid flags. Then it changes the state at random by
// pushing, taking or putting a unit.
TEST_F(RingBuffer, ReservationsMatchTheTableScanOverRandomTraffic)
{
	// Shapes: a few slots for the area, one slot (the newest is also the one rewritten next),
	// and more slots than units fit (slots are reused while their units are still intact).
	const struct {
		uint32_t size, slots;
	} shapes[] = {{1000, 12}, {1000, 1}, {1000, 3}, {300, 40}};
	// A fixed seed makes a failing step number reproducible.
	uint32_t seed = 7;
	auto rnd = [&seed](uint32_t n) {
		seed = seed * 1103515245u + 12345u;
		// The low bits of such a generator repeat with short periods, so they are dropped. n must
		// not be 0.
		return (seed >> 8) % n;
	};
	for (const auto &shape : shapes) {
		SCOPED_TRACE(testing::Message()
			     << shape.size << " bytes, " << shape.slots << " slots");
		const uint32_t kSize = shape.size, kSlots = shape.slots;
		// The key is the same for each shape, so the previous buffer has to be gone before the
		// next is created.
		if (rb) {
			ringbuffer_detach(&reader);
			ringbuffer_destroy(rb);
		}
		make(kSize, kSlots);
		std::vector<ringbuffer_unit> held;
		for (int step = 0; step < 20000; step++) {
			std::vector<ringbuffer_slot> want(rb->slots, rb->slots + kSlots);
			// Mostly 1 to 150 bytes, and in about one step of four up to the whole area. It is
			// never 0, which would be refused as an argument error.
			const uint32_t len = 1 + rnd(rnd(4) == 0 ? kSize : 150);
			uint32_t want_start = 0;
			const int want_rc =
			    reference::reserve(want, rb->write_index, kSize, len, &want_start);
			ringbuffer_empty_buffer eb{};
			const int rc = ringbuffer_get_empty_buffer(rb, len, &eb);
			ASSERT_EQ(rc, want_rc) << "step " << step;
			if (rc == 0) {
				ASSERT_EQ(eb.offset, want_start) << "step " << step;
			}
			// Compared after refusals too, when the flags must not have changed.
			for (uint32_t i = 0; i < kSlots; i++)
				ASSERT_EQ(rb->slots[i].valid, want[i].valid)
				    << "step " << step << " slot " << i;
			if (rc == 0) {
				// Out of 16 values, 0 pushes an arbitrary run, 1 to 3 push a shortened
				// reservation, 4 pushes nothing and the rest push the reservation in full.
				const uint32_t kind = rnd(16);
				if (kind == 0) { // a run that was never reserved
					eb.offset = rnd(kSize);
					// The length is at most the distance to the end of the area, so the push
					// accepts the run. It may lie across units that are still valid or held, which
					// reserved runs would avoid.
					eb.length = rnd(kSize - eb.offset + 1);
				} else if (kind < 4) {
					eb.length = rnd(eb.length + 1);
				}
				if (kind != 4) { // else the reservation is given up
					ASSERT_EQ(ringbuffer_push_unit(rb, &eb), 0);
				}
			}
			// At most four holds at a time leave many reservations possible, so that both grants
			// and refusals can occur.
			if (rnd(3) == 0 && held.size() < 4) {
				ringbuffer_unit u{};
				// The get fails when the newest unit has been withdrawn by a reservation that was
				// then given up; no hold is recorded in that case.
				if (ringbuffer_get_latest_unit(&reader, &u) == 0)
					held.push_back(u);
			}
			if (!held.empty() && rnd(2) == 0) {
				const size_t k = rnd(static_cast<uint32_t>(held.size()));
				// The slot may have been reused since the get. The put still balances the hold,
				// because the count belongs to the slot.
				ASSERT_EQ(ringbuffer_put_unit(&reader, &held[k]), 0);
				held.erase(held.begin() + static_cast<long>(k));
			}
		}
		// The indices belong to this shape's buffer, so the remaining holds are put before the
		// next shape replaces it.
		for (const ringbuffer_unit &u : held)
			ringbuffer_put_unit(&reader, &u);
	}
}
