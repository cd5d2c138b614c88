// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// The test allocator itself: a thread started while the n-th allocation is to fail either
// fails to start (std::system_error, std::bad_alloc) or runs; the process lives on. A
// sanitizer asks the C library for each new thread's stack bounds as it starts, and takes a
// failed answer for a broken runtime (a fatal CHECK): those allocations must not fail.
#include "testing/faults/alloc_fault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace
{

using namespace cambase::test;

TEST(AllocFault, ThreadsStartWhileEveryAllocationFailsInTurn)
{
	std::atomic<int> ran{0};
	int started = 0;
	for (unsigned long n = 1; n <= 40; n++) {
		alloc_fail_nth(n);
		try {
			std::thread t([&ran] { ran++; });
			t.join();
			started++;
		} catch (const std::system_error &) {
		} catch (const std::bad_alloc &) {
		}
		alloc_disarm();
	}
	EXPECT_EQ(ran.load(), started);
	// The allocations a start makes are few: most starts meet no failing one.
	EXPECT_GT(started, 30);
}

} // namespace
