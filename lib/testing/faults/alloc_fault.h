/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Test allocator: a test program linked with alloc_fault.cpp has every allocation of the
// process (malloc, calloc, realloc, the aligned forms, strdup, strndup and every form of
// operator new) pass through it. While armed it counts them, makes the n-th fail and keeps
// account of the blocks made meanwhile that are still live. The allocations the C library makes
// for pthread_getattr_np (a sanitizer's start of each thread) are neither counted nor failed.
#ifndef CAMBASE_TESTING_FAULTS_ALLOC_FAULT_H
#define CAMBASE_TESTING_FAULTS_ALLOC_FAULT_H

namespace cambase::test
{

// From now on count allocations from 1 and fail the n-th (0: fail none, only count).
void alloc_fail_nth(unsigned long n);
void alloc_disarm();
// Whether the allocation to fail was reached since the last arming.
bool alloc_fault_reached();
// Blocks allocated while armed and not freed since (also after disarming); -1 if the
// allocator's table overflowed.
long alloc_live();

} // namespace cambase::test

#endif
