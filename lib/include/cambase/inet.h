/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * The "inetd" event loop: a process-wide registry of timers and watched sockets, served by
 * one loop thread (inet_start_loop) that waits in select.
 *
 * Any thread may add and delete entries at any time, also from inside callbacks. Every
 * callback runs on the loop thread, one at a time, with the registry's one recursive lock
 * held, so a callback may call any registry operation; a callback that blocks stalls the
 * loop and every thread calling the registry. Deleting only marks an entry; the loop frees it
 * on its next walk. The loop never waits longer than one second, nor less than one millisecond.
 *
 * Handles are ints in 0 .. 2147483647 (0 is valid); -1 means failure. Timers and sockets are
 * numbered independently.
 */
#ifndef CAMBASE_INET_H
#define CAMBASE_INET_H

#include <cambase/export.h>

#include <stdint.h>
#include <sys/select.h>

CAMBASE_BEGIN_DECLS

/* Timer modes: fire once and be removed, or fire every interval until deleted. */
#define INET_TIMER_ONCE 1
#define INET_TIMER_REPEAT (-1)

/* Called with the timer's user data. */
typedef void (*inet_timer_cb)(void *user_data);
/* Called with the entry's descriptor when it is readable or writable. */
typedef void (*inet_sock_cb)(int fd);
/*
 * Called while the loop builds its sets: may add descriptors to the read set or write
 * interest to the write set. Returns the new highest descriptor (max_fd when it adds nothing).
 */
typedef int (*inet_fdset_cb)(int max_fd, fd_set *read_set, fd_set *write_set);
/* Called with the read set as select left it, after every wait that reported activity. */
typedef void (*inet_post_select_cb)(fd_set *read_set);

/*
 * Sets up the registry and its wake-up socket "/tmp/inet_triger_<pid>" (mode 0600, below
 * FD_SETSIZE). A socket of the same user that nobody receives on is replaced there; when the
 * path is taken otherwise (another user's file, anything not a socket) it is left alone, the
 * socket is bound to an abstract address the kernel chooses and a line says so. Returns 0
 * (also when already initialised) or -1 when the wake-up socket could not be set up (no
 * descriptor, or none free below FD_SETSIZE); the loop then still works, but notices timers
 * added from other threads only when its wait ends. There is no shutdown: the registry and the
 * socket stay until the process ends; the path goes at a normal exit (not after _exit or a
 * fatal signal: the next process with that pid replaces it).
 */
CAMBASE_API int inet_init(void);

/*
 * Adds a timer due interval_ms milliseconds from now (mode INET_TIMER_ONCE or
 * INET_TIMER_REPEAT; interval above 0; cb not null) and wakes the loop (from the loop thread
 * itself no wake-up is needed: its next wait already counts the new timer). Returns the
 * handle or -1.
 */
CAMBASE_API int inet_add_high_precision_timer(inet_timer_cb cb, void *user_data,
					      uint64_t interval_ms, int mode);
/* As inet_add_high_precision_timer with an interval in seconds. */
CAMBASE_API int inet_add_timer(inet_timer_cb cb, void *user_data, uint32_t interval_s, int mode);
/* Marks the timer deleted: its callback is not called again. 0, or -1 for an unknown handle. */
CAMBASE_API int inet_del_timer(int handle);

/*
 * Watches fd (0 or above, below FD_SETSIZE, not already watched) for reading; ready_cb is
 * required, fdset_cb and post_cb may be null. Watched from the loop's next pass (within one
 * second). Returns the handle or -1.
 */
CAMBASE_API int inet_add_socket(int fd, inet_sock_cb ready_cb, inet_fdset_cb fdset_cb,
				inet_post_select_cb post_cb);
/*
 * Marks the socket entry with this handle (not the descriptor) deleted. The descriptor may be
 * added again at once; the registry never closes it. 0, or -1 for an unknown handle.
 */
CAMBASE_API int inet_del_socket(int handle);

/*
 * Prints "[func()]:[line]:message" on standard output (at most 498 characters of message, no
 * newline added). 0, or -1 when func or fmt is null.
 */
CAMBASE_API int inetd_debug(const char *func, int line, const char *fmt, ...);

/*
 * Runs the loop on the calling thread (named "inet_loop"); call once, after inet_init, on a
 * thread of its own. It never returns and has no stop call: it serves the registry until the
 * process ends.
 */
CAMBASE_API CAMBASE_NORETURN void inet_start_loop(void);

CAMBASE_END_DECLS

#endif
