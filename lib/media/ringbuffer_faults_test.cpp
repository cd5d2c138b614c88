// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The ring buffer under allocation faults, each attempt in a child process
// (testing/faults/fault_run.h): creating, registering callbacks, and a producer and a reader
// going through reserve, push (with the callbacks) and get.
#include "testing/faults/fault_run.h"

#include <cambase/ringbuffer.h>

#include <gtest/gtest.h>

#include <string.h>

namespace
{

using namespace cambase::test;

constexpr int32_t key = 4711;
ringbuffer *rb = nullptr;
int pushes_seen = 0;
void *on_push(void *)
{
	pushes_seen++;
	return nullptr;
}

void destroy()
{
	if (rb != nullptr)
		ringbuffer_destroy(rb);
	rb = nullptr;
}

void create()
{
	rb = ringbuffer_create(key, 4096, 8);
}

fault_case create_case()
{
	fault_case c;
	c.operation = "ringbuffer_create";
	c.run = [] {
		create();
		return rb != nullptr ? succeeded() : refused("NULL");
	};
	c.cleanup = destroy;
	return c;
}

fault_case register_case(const char *name, int (*reg)(ringbuffer *, ringbuffer_cb, void *))
{
	fault_case c;
	c.operation = name;
	c.setup = create;
	c.run = [reg] { return zero_or_refused(reg(rb, on_push, nullptr)); };
	c.cleanup = [] {
		ringbuffer_unregister_push_cb(rb, on_push);
		ringbuffer_unregister_latest_cb(rb, on_push);
	};
	return c;
}

// One unit from reservation to a reader's put, with a push callback registered.
fault_case unit_case()
{
	fault_case c;
	c.operation = "a unit: reserve, push, attach, get, put";
	c.setup = [] {
		create();
		ringbuffer_register_push_cb(rb, on_push, nullptr);
		ringbuffer_register_latest_cb(rb, on_push, nullptr);
	};
	c.run = [] {
		ringbuffer_empty_buffer buf{};
		int rc = ringbuffer_get_empty_buffer(rb, 100, &buf);
		if (rc != 0)
			return wrong("reserve " + std::to_string(rc));
		buf.length = 100;
		memset(buf.data, 0x5a, buf.length);
		int seen = pushes_seen;
		if ((rc = ringbuffer_push_unit(rb, &buf)) != 0)
			return wrong("push " + std::to_string(rc));
		if (pushes_seen != seen + 1)
			return wrong("push callback not run");
		ringbuffer_reader reader{};
		if ((rc = ringbuffer_attach(key, &reader)) != 0)
			return wrong("attach " + std::to_string(rc));
		ringbuffer_unit unit{};
		rc = ringbuffer_get_latest_unit(&reader, &unit);
		bool intact = rc == 0 && unit.length == 100 && unit.data[99] == 0x5a;
		if (rc == 0)
			ringbuffer_put_unit(&reader, &unit);
		ringbuffer_detach(&reader);
		return intact ? succeeded() : wrong("get " + std::to_string(rc));
	};
	return c;
}

TEST(RingbufferUnderFaults, EveryAllocationFailingInTurn)
{
	std::vector<fault_row> rows = {
	    run_alloc_faults(create_case()),
	    run_alloc_faults(
		register_case("ringbuffer_register_push_cb", ringbuffer_register_push_cb)),
	    run_alloc_faults(
		register_case("ringbuffer_register_latest_cb", ringbuffer_register_latest_cb)),
	    run_alloc_faults(unit_case()),
	};
	print_alloc_table(rows);
	for (const auto &row : rows)
		EXPECT_TRUE(row.faults.empty()) << row.operation;
	EXPECT_EQ(rows[0].points, 2); // the record and the data area
	EXPECT_EQ(rows[1].refused, 1);
	EXPECT_EQ(rows[2].refused, 1);
}

} // namespace
