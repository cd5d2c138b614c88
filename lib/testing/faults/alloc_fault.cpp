// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The test allocator (alloc_fault.h). Defined in the test program, these functions take
// precedence over the C library's and a sanitizer's, and forward to them (found with
// dlsym(RTLD_NEXT)), so the sanitizers keep seeing every block.
#include "testing/faults/alloc_fault.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <new>

namespace
{

struct real_functions {
	void *(*malloc)(size_t);
	void *(*calloc)(size_t, size_t);
	void *(*realloc)(void *, size_t);
	void (*free)(void *);
	int (*posix_memalign)(void **, size_t, size_t);
	int (*pthread_getattr_np)(pthread_t, pthread_attr_t *);
};
real_functions real;

// What is allocated before the real functions are known (the loader's and the runtime
// libraries' start-up, a sanitizer's own) comes from here and is never freed.
alignas(64) char arena[1 << 20];
std::atomic<size_t> arena_used{0};

void *arena_alloc(size_t n)
{
	n = (n + 63) & ~static_cast<size_t>(63);
	size_t at = arena_used.fetch_add(n);
	return at + n <= sizeof arena ? arena + at : nullptr;
}

bool in_arena(const void *p)
{
	return p >= arena && p < arena + sizeof arena;
}

template <typename F> void lookup(F &slot, const char *name)
{
	slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Looked up once the libraries below the program have started (a sanitizer among them, whose
// start-up calls dlsym itself and must not be re-entered); free last, as the sign of being
// ready.
__attribute__((constructor(101))) void find_real_functions()
{
	lookup(real.malloc, "malloc");
	lookup(real.calloc, "calloc");
	lookup(real.realloc, "realloc");
	lookup(real.posix_memalign, "posix_memalign");
	lookup(real.pthread_getattr_np, "pthread_getattr_np");
	decltype(real.free) f;
	lookup(f, "free");
	real.free = f;
}

bool ready()
{
	return real.free != nullptr;
}

std::atomic<bool> armed{false};
std::atomic<unsigned long> seen{0};
std::atomic<unsigned long> fail_at{0};
std::atomic<bool> reached{false};

// Live blocks made while armed. Stored disguised, so that a leak checker scanning memory
// does not take the table for references to them.
constexpr size_t table_size = 4096;
constexpr uintptr_t disguise = 0x5a5a5a5a5a5a5a5aull & UINTPTR_MAX;
std::atomic<uintptr_t> table[table_size];
std::atomic<long> live{0};
std::atomic<bool> overflow{false};

void track(void *p)
{
	uintptr_t v = reinterpret_cast<uintptr_t>(p) ^ disguise;
	size_t start = (reinterpret_cast<uintptr_t>(p) >> 4) % table_size;
	for (size_t i = 0; i < table_size; i++) {
		uintptr_t empty = 0;
		if (table[(start + i) % table_size].compare_exchange_strong(empty, v)) {
			live++;
			return;
		}
	}
	overflow = true;
}

// True when p was a tracked block (and is no longer).
bool untrack(void *p)
{
	if (p == nullptr || live.load() == 0)
		return false;
	uintptr_t v = reinterpret_cast<uintptr_t>(p) ^ disguise;
	for (auto &slot : table) {
		uintptr_t expected = v;
		if (slot.compare_exchange_strong(expected, 0)) {
			live--;
			return true;
		}
	}
	return false;
}

// Set while the C library reports a thread's attributes (pthread_getattr_np, which allocates):
// a sanitizer asks for them as each new thread starts and aborts the process on a failed
// answer. Those allocations belong to the runtime, not to the code under test: neither
// counted nor failed.
thread_local int in_runtime = 0;

bool should_fail()
{
	if (!armed.load() || in_runtime > 0)
		return false;
	unsigned long n = seen.fetch_add(1) + 1;
	if (n != fail_at.load())
		return false;
	reached = true;
	return true;
}

void *counted(void *p)
{
	if (p != nullptr && armed.load())
		track(p);
	return p;
}

void *do_malloc(size_t n)
{
	if (!ready())
		return arena_alloc(n);
	if (should_fail()) {
		errno = ENOMEM;
		return nullptr;
	}
	return counted(real.malloc(n));
}

void *do_aligned(size_t alignment, size_t n)
{
	if (!ready() || should_fail()) {
		errno = ENOMEM;
		return nullptr;
	}
	void *p = nullptr;
	if (real.posix_memalign(&p, alignment < sizeof(void *) ? sizeof(void *) : alignment, n) !=
	    0)
		return nullptr;
	return counted(p);
}

void do_free(void *p)
{
	if (p == nullptr || in_arena(p))
		return;
	untrack(p);
	if (ready())
		real.free(p);
}

} // namespace

namespace cambase::test
{

void alloc_fail_nth(unsigned long n)
{
	for (auto &slot : table)
		slot = 0;
	live = 0;
	overflow = false;
	seen = 0;
	reached = false;
	fail_at = n;
	armed = true;
}

void alloc_disarm()
{
	armed = false;
}

bool alloc_fault_reached()
{
	return reached.load();
}

long alloc_live()
{
	return overflow.load() ? -1 : live.load();
}

} // namespace cambase::test

extern "C" {

void *malloc(size_t n)
{
	return do_malloc(n);
}

void *calloc(size_t count, size_t size)
{
	if (!ready()) {
		// the arena is zeroed static storage
		return arena_alloc(count * size);
	}
	if (should_fail()) {
		errno = ENOMEM;
		return nullptr;
	}
	return counted(real.calloc(count, size));
}

void *realloc(void *p, size_t n)
{
	if (p == nullptr)
		return do_malloc(n);
	if (n == 0) {
		do_free(p);
		return nullptr;
	}
	if (in_arena(p)) {
		void *q = do_malloc(n);
		size_t left = static_cast<size_t>(arena + sizeof arena - static_cast<char *>(p));
		if (q != nullptr)
			memcpy(q, p, n < left ? n : left);
		return q;
	}
	if (should_fail()) {
		errno = ENOMEM;
		return nullptr;
	}
	bool was_tracked = untrack(p);
	void *q = real.realloc(p, n);
	if (q == nullptr) {
		if (was_tracked)
			track(p);
		return nullptr;
	}
	if (was_tracked || armed.load())
		track(q);
	return q;
}

void free(void *p)
{
	do_free(p);
}

int posix_memalign(void **out, size_t alignment, size_t n)
{
	void *p = do_aligned(alignment, n);
	if (p == nullptr)
		return ENOMEM;
	*out = p;
	return 0;
}

void *aligned_alloc(size_t alignment, size_t n)
{
	return do_aligned(alignment, n);
}

void *memalign(size_t alignment, size_t n)
{
	return do_aligned(alignment, n);
}

void *valloc(size_t n)
{
	return do_aligned(4096, n);
}

void *pvalloc(size_t n)
{
	return do_aligned(4096, (n + 4095) & ~static_cast<size_t>(4095));
}

char *strdup(const char *s)
{
	size_t n = strlen(s) + 1;
	auto *p = static_cast<char *>(do_malloc(n));
	if (p != nullptr)
		memcpy(p, s, n);
	return p;
}

char *strndup(const char *s, size_t limit)
{
	size_t n = strnlen(s, limit);
	auto *p = static_cast<char *>(do_malloc(n + 1));
	if (p != nullptr) {
		memcpy(p, s, n);
		p[n] = '\0';
	}
	return p;
}

int pthread_getattr_np(pthread_t thread, pthread_attr_t *attr) noexcept
{
	if (real.pthread_getattr_np == nullptr)
		lookup(real.pthread_getattr_np, "pthread_getattr_np");
	in_runtime++;
	int rc = real.pthread_getattr_np(thread, attr);
	in_runtime--;
	return rc;
}

} // extern "C"

void *operator new(size_t n)
{
	void *p = do_malloc(n == 0 ? 1 : n);
	if (p == nullptr)
		throw std::bad_alloc();
	return p;
}

void *operator new[](size_t n)
{
	return operator new(n);
}

void *operator new(size_t n, const std::nothrow_t &) noexcept
{
	return do_malloc(n == 0 ? 1 : n);
}

void *operator new[](size_t n, const std::nothrow_t &) noexcept
{
	return do_malloc(n == 0 ? 1 : n);
}

void *operator new(size_t n, std::align_val_t a)
{
	void *p = do_aligned(static_cast<size_t>(a), n == 0 ? 1 : n);
	if (p == nullptr)
		throw std::bad_alloc();
	return p;
}

void *operator new[](size_t n, std::align_val_t a)
{
	return operator new(n, a);
}

void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept
{
	return do_aligned(static_cast<size_t>(a), n == 0 ? 1 : n);
}

void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &) noexcept
{
	return do_aligned(static_cast<size_t>(a), n == 0 ? 1 : n);
}

void operator delete(void *p) noexcept
{
	do_free(p);
}
void operator delete[](void *p) noexcept
{
	do_free(p);
}
void operator delete(void *p, size_t) noexcept
{
	do_free(p);
}
void operator delete[](void *p, size_t) noexcept
{
	do_free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
	do_free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
	do_free(p);
}
void operator delete(void *p, std::align_val_t) noexcept
{
	do_free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept
{
	do_free(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept
{
	do_free(p);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept
{
	do_free(p);
}
