// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Drives one buffer (small area, few slots) with a producer and three readers through a
// sequence of operations taken from the input, and checks after each step that units stay
// inside the area, that reservations never cover a held unit whose slot still describes it,
// that every unit's bytes are intact while its slot describes it and that readers advance in
// sequence. Termination of the reservation search is checked by the fuzzer's own time limit.
#include "media/ringbuffer_internal.h"

#include <cambase/ringbuffer.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace
{

constexpr int32_t kKey = 77;
constexpr int kReaders = 3;
constexpr size_t kMaxHeld = 4;

struct held_unit {
	ringbuffer_unit unit;
	uint32_t seq;
};

uint8_t tag(uint32_t seq, uint32_t i)
{
	return static_cast<uint8_t>(seq * 7u + i);
}

#define require(cond)                                                                              \
	do {                                                                                       \
		if (!(cond)) {                                                                     \
			fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                 \
			abort();                                                                   \
		}                                                                                  \
	} while (0)

struct harness {
	ringbuffer *rb;
	uint32_t size;
	ringbuffer_reader readers[kReaders]{};
	std::vector<held_unit> held[kReaders];
	ringbuffer_empty_buffer pending{};
	bool has_pending = false;
	bool destroyed = false;

	uint32_t next_seq() const
	{
		return cambase::media::next_seq(rb->slots[rb->write_index].seq);
	}

	// Units lie inside the area, and each slot's hold count is exactly the number of gets of
	// it not yet put back.
	void check_slots() const
	{
		std::vector<uint32_t> outstanding(rb->unit_count);
		for (const auto &units : held)
			for (const held_unit &h : units)
				outstanding[h.unit.index]++;
		for (uint32_t i = 0; i < rb->unit_count; i++) {
			const ringbuffer_slot &s = rb->slots[i];
			if (s.valid)
				require(s.offset <= size && s.length <= size - s.offset);
			require(s.holds == outstanding[i]);
		}
	}

	// Held units whose slot still describes them are intact.
	void check_held() const
	{
		for (int r = 0; r < kReaders; r++) {
			for (const held_unit &h : held[r]) {
				const ringbuffer_slot &s = rb->slots[h.unit.index];
				if (s.seq != h.seq)
					continue;
				require(s.valid == 1);
				for (uint32_t i = 0; i < h.unit.length; i++)
					require(h.unit.data[i] == tag(h.seq, i));
			}
		}
	}

	void reserve(uint8_t arg)
	{
		uint32_t len = arg % (size + 2);
		ringbuffer_empty_buffer eb{};
		std::vector<ringbuffer_slot> before(rb->slots, rb->slots + rb->unit_count);
		int rc = ringbuffer_get_empty_buffer(rb, len, &eb);
		if (len == 0) {
			require(rc == RINGBUFFER_EINVAL);
			return;
		}
		if (rc != 0) {
			require(rc == RINGBUFFER_ENOSPACE);
			require(memcmp(before.data(), rb->slots,
				       before.size() * sizeof(ringbuffer_slot)) == 0);
			return;
		}
		require(eb.offset <= size && eb.length == len && len <= size - eb.offset);
		require(eb.data == rb->data + eb.offset);
		for (uint32_t i = 0; i < rb->unit_count; i++) {
			const ringbuffer_slot &s = rb->slots[i];
			bool overlaps = s.length && s.offset < eb.offset + len &&
					eb.offset < s.offset + s.length;
			require(!(s.valid && overlaps)); // covered units are withdrawn...
			require(!(before[i].valid && before[i].holds &&
				  overlaps)); // ...and none was held
		}
		uint32_t seq = next_seq();
		for (uint32_t i = 0; i < len; i++)
			eb.data[i] = tag(seq, i);
		pending = eb;
		has_pending = true;
	}

	void push(uint8_t arg)
	{
		if (!has_pending)
			return;
		pending.length = arg % (pending.length + 1);
		require(ringbuffer_push_unit(rb, &pending) == 0);
		has_pending = false;
	}

	void get(int how, uint8_t arg)
	{
		int r = arg % kReaders;
		ringbuffer_reader &rd = readers[r];
		uint32_t before = rd.seq;
		ringbuffer_unit u{};
		int rc = how == 0   ? ringbuffer_get_latest_unit(&rd, &u)
			 : how == 1 ? ringbuffer_get_next_unit(&rd, &u)
				    : ringbuffer_get_current_unit(&rd, &u);
		if (destroyed) {
			require(rc == RINGBUFFER_EDESTROYED);
			return;
		}
		if (rc != 0) {
			require(rc == RINGBUFFER_ENODATA || rc == RINGBUFFER_ESTALE);
			require(rd.seq == before);
			return;
		}
		if (how == 1)
			require(rd.seq == cambase::media::next_seq(before));
		if (how == 2)
			require(rd.seq == before);
		require(u.data >= rb->data && u.length <= size &&
			static_cast<uint32_t>(u.data - rb->data) <= size - u.length);
		held[r].push_back({u, rd.seq});
		if (held[r].size() > kMaxHeld)
			put(static_cast<uint8_t>(r), 0);
	}

	void put(uint8_t arg, size_t which)
	{
		std::vector<held_unit> &h = held[arg % kReaders];
		if (h.empty())
			return;
		which %= h.size();
		require(ringbuffer_put_unit(&readers[arg % kReaders], &h[which].unit) == 0);
		h.erase(h.begin() + static_cast<long>(which));
	}
};

void *noop(void *)
{
	return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t len)
{
	if (len < 2)
		return 0;
	harness h;
	h.size = 1 + data[0];
	h.rb = ringbuffer_create(kKey, h.size, 1 + data[1] % 8);
	require(h.rb != nullptr);
	for (auto &r : h.readers)
		require(ringbuffer_attach(kKey, &r) == 0);
	ringbuffer *rb = h.rb;

	for (size_t i = 2; i + 1 < len; i += 2) {
		uint8_t op = data[i] % 9, arg = data[i + 1];
		if (h.destroyed && (op == 0 || op == 1))
			continue; // no pushes after destroy
		switch (op) {
		case 0:
			h.reserve(arg);
			break;
		case 1:
			h.push(arg);
			break;
		case 2:
		case 3:
		case 4:
			h.get(op - 2, arg);
			break;
		case 5:
		case 6:
			h.put(arg, arg >> 2);
			break;
		case 7:
			if (arg & 1)
				ringbuffer_register_latest_cb(rb, noop, nullptr);
			else
				ringbuffer_unregister_latest_cb(rb, noop);
			break;
		case 8:
			if (!h.destroyed && arg == 0xff) {
				ringbuffer_destroy(rb);
				h.destroyed = true;
			}
			break;
		}
		h.check_slots();
		h.check_held();
	}

	for (int r = 0; r < kReaders; r++) {
		while (!h.held[r].empty())
			h.put(static_cast<uint8_t>(r), 0);
	}
	for (uint32_t s = 0; s < rb->unit_count; s++)
		require(rb->slots[s].holds == 0);
	if (!h.destroyed)
		ringbuffer_destroy(rb);
	for (auto &r : h.readers)
		ringbuffer_detach(&r); // the last one frees the buffer
	return 0;
}
