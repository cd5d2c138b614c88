// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
#include "line_log.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Queues log lines in a byte ring under one lock, while a detached thread copies them out in
// chunks and writes them with the lock released, so a slow descriptor does not hold up callers.
// Until running is set, lines go straight to fd, initially 1, standard output. Flushing polls the
// same shared state until nothing is queued or being written, or its time is up.
static struct {
	pthread_mutex_t lock;
	pthread_cond_t ready;
	char *ring;
	size_t cap, head, used; /* bytes in ring[head ..] (wrapping) */
	int writing;		/* the writer holds bytes taken out of the ring */
	int fd, running;
	unsigned long unsaid; /* lines dropped and not yet said in a notice */
	char name[32];
} lg = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, NULL, 0, 0, 0, 0, 1, 0, 0, "log"};

static void write_all(int fd, const char *p, size_t n)
{
	while (n > 0) {
		ssize_t w = write(fd, p, n);

		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return; /* a reader gone: the lines are lost, the daemon goes on */
		p += w;
		n -= (size_t)w;
	}
}

static void *writer(void *unused)
{
	char chunk[4096];

	(void)unused;
	pthread_mutex_lock(&lg.lock);
	for (;;) {
		size_t n;

		while (lg.used == 0)
			pthread_cond_wait(&lg.ready, &lg.lock);
		// Takes only the bytes up to the ring's end; a wrapped rest waits for the next round. With
		// cap 100, head 90 and used 30, that is 10 bytes, then 20 from offset 0.
		n = lg.cap - lg.head < lg.used ? lg.cap - lg.head : lg.used;
		if (n > sizeof(chunk))
			n = sizeof(chunk);
		memcpy(chunk, lg.ring + lg.head, n);
		lg.head = (lg.head + n) % lg.cap;
		lg.used -= n;
		// The ring may now look empty with its last bytes still unwritten; this flag keeps
		// line_log_flush waiting for them.
		lg.writing = 1;
		pthread_mutex_unlock(&lg.lock);
		write_all(lg.fd, chunk, n);
		pthread_mutex_lock(&lg.lock);
		lg.writing = 0;
	}
	return NULL;
}

int line_log_start(int fd, size_t capacity, const char *name)
{
	pthread_t tid;
	sigset_t all, old;
	int e;

	lg.ring = malloc(capacity);
	if (!lg.ring)
		return -1;
	lg.cap = capacity;
	lg.fd = fd;
	snprintf(lg.name, sizeof(lg.name), "%s", name);
	/* signals are the daemon's business, not the writer's */
	sigfillset(&all);
	// A new thread inherits its creator's mask, so signals are blocked only around the create
	// call.
	pthread_sigmask(SIG_SETMASK, &all, &old);
	e = pthread_create(&tid, NULL, writer, NULL);
	pthread_sigmask(SIG_SETMASK, &old, NULL);
	if (e != 0) {
		free(lg.ring);
		lg.ring = NULL;
		return -1;
	}
	pthread_detach(tid);
	lg.running = 1;
	return 0;
}

/* Appends n bytes if they fit; under the lock. */
static int put(const char *p, size_t n)
{
	size_t tail, first;

	if (n > lg.cap - lg.used)
		return -1;
	tail = (lg.head + lg.used) % lg.cap;
	first = lg.cap - tail < n ? lg.cap - tail : n;
	memcpy(lg.ring + tail, p, first);
	memcpy(lg.ring, p + first, n - first);
	lg.used += n;
	return 0;
}

void line_log(const char *fmt, ...)
{
	char line[LINE_LOG_MAX], notice[96];
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vsnprintf(line, sizeof(line) - 1, fmt, ap);
	va_end(ap);
	if (n < 0)
		return;
	// vsnprintf returns the untruncated length, so n is cut to the 1022 characters stored.
	if ((size_t)n > sizeof(line) - 2)
		n = (int)sizeof(line) - 2;
	line[n++] = '\n';
	if (!lg.running) {
		write_all(lg.fd, line, (size_t)n);
		return;
	}
	pthread_mutex_lock(&lg.lock);
	if (lg.unsaid) {
		int k = snprintf(notice, sizeof(notice),
				 "%s: %lu log lines dropped (the output was not read)\n", lg.name,
				 lg.unsaid);

		if (put(notice, (size_t)k) == 0)
			lg.unsaid = 0;
	}
	// While a notice is still owed, the line is dropped even if it would fit, so the notice always
	// precedes later lines.
	if (lg.unsaid || put(line, (size_t)n) < 0)
		lg.unsaid++;
	pthread_cond_signal(&lg.ready);
	pthread_mutex_unlock(&lg.lock);
}

void line_log_flush(int timeout_ms)
{
	struct timespec tick = {0, 10000000};
	int waited;

	for (waited = 0; lg.running && waited < timeout_ms; waited += 10) {
		int busy;

		pthread_mutex_lock(&lg.lock);
		busy = lg.used > 0 || lg.writing;
		pthread_mutex_unlock(&lg.lock);
		if (!busy)
			return;
		nanosleep(&tick, NULL);
	}
}
