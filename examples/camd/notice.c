// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "camd.h"

#include <errno.h>
#include <time.h>

// Lets threads wait, up to a time limit, for a counter to reach a number they name. A raise adds
// one under the lock and wakes all waiters, which recheck the counter themselves, so a raise made
// before the wait still counts. The counter is not reset after init.
void notice_init(struct notice *n)
{
	pthread_condattr_t attr;

	pthread_mutex_init(&n->lock, NULL);
	/* Time limits on the monotonic clock: a change of the wall clock does not move them. */
	pthread_condattr_init(&attr);
	pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
	pthread_cond_init(&n->raised, &attr);
	pthread_condattr_destroy(&attr);
	n->count = 0;
}

void notice_destroy(struct notice *n)
{
	pthread_cond_destroy(&n->raised);
	pthread_mutex_destroy(&n->lock);
}

void notice_raise(struct notice *n)
{
	pthread_mutex_lock(&n->lock);
	n->count++;
	pthread_cond_broadcast(&n->raised);
	pthread_mutex_unlock(&n->lock);
}

int notice_wait(struct notice *n, unsigned count, int timeout_ms)
{
	struct timespec until;
	int rc = 0;

	clock_gettime(CLOCK_MONOTONIC, &until);
	until.tv_sec += timeout_ms / 1000;
	until.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
	// 1500 ms added at 0.7 s gives 1200000000 ns, which carries into tv_sec.
	if (until.tv_nsec >= 1000000000L) {
		until.tv_sec++;
		until.tv_nsec -= 1000000000L;
	}
	pthread_mutex_lock(&n->lock);
	while (n->count < count && rc != ETIMEDOUT)
		rc = pthread_cond_timedwait(&n->raised, &n->lock, &until);
	// The counter decides, not the timeout: a raise arriving just at the limit still succeeds.
	rc = n->count >= count ? 0 : -1;
	pthread_mutex_unlock(&n->lock);
	return rc;
}

unsigned notice_count(struct notice *n)
{
	unsigned count;

	pthread_mutex_lock(&n->lock);
	count = n->count;
	pthread_mutex_unlock(&n->lock);
	return count;
}
