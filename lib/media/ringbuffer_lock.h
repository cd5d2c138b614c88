/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Scoped holder of a ring buffer's own lock.
//
// Every hold of the lock is a few dozen instructions, so a thread that finds it taken on a
// machine with more than one CPU tries again for about a microsecond before it sleeps: going
// to sleep on the mutex and being woken costs the sleeper a context switch and the holder a
// wake-up system call, each more than the wait. With one CPU the holder cannot run while
// another thread spins, so there the lock is taken at once. The mutex itself stays a default
// one: callers that inspect the buffer under its lock take it as before.
#ifndef CAMBASE_MEDIA_RINGBUFFER_LOCK_H
#define CAMBASE_MEDIA_RINGBUFFER_LOCK_H

#include <cambase/ringbuffer.h>

#include <pthread.h>
#include <unistd.h>

#if defined(__has_include)
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define CAMBASE_HAVE_SINGLE_THREADED 1
#endif
#endif
#ifndef CAMBASE_HAVE_SINGLE_THREADED
#define CAMBASE_HAVE_SINGLE_THREADED 0
#endif

namespace cambase::media
{

// Tries before sleeping on a taken lock (each try a trylock and a pause, about 50 ns):
// none on a machine with one CPU.
inline int lock_spins()
{
	// Looked up once; threads racing at the first lock compute the same value. A constant-
	// initialised static needs no guard (the uClibc-ng build links no C++ runtime).
	static int spins_plus_one;
	int v = __atomic_load_n(&spins_plus_one, __ATOMIC_RELAXED);
	if (v == 0) {
		v = (sysconf(_SC_NPROCESSORS_ONLN) > 1 ? 20 : 0) + 1;
		__atomic_store_n(&spins_plus_one, v, __ATOMIC_RELAXED);
	}
	return v - 1;
}

inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
	__builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
	__asm__ __volatile__("yield" ::: "memory");
#else
	__asm__ __volatile__("" ::: "memory");
#endif
}

// Whether no other thread can be holding the lock: glibc then takes a mutex without an
// atomic instruction, which a try would give away.
inline bool only_thread()
{
#if CAMBASE_HAVE_SINGLE_THREADED
	return __libc_single_threaded != 0;
#else
	return false;
#endif
}

inline void lock_buffer(ringbuffer *rb)
{
	for (int i = only_thread() ? 0 : lock_spins(); i > 0; i--) {
		if (pthread_mutex_trylock(&rb->lock) == 0)
			return;
		spin_pause();
	}
	pthread_mutex_lock(&rb->lock);
}

class buffer_guard
{
public:
	explicit buffer_guard(ringbuffer *rb) : rb_(rb) { lock_buffer(rb_); }
	~buffer_guard() { pthread_mutex_unlock(&rb_->lock); }
	buffer_guard(const buffer_guard &) = delete;
	buffer_guard &operator=(const buffer_guard &) = delete;

private:
	ringbuffer *rb_;
};

} // namespace cambase::media

#endif
