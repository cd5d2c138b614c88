// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Simulated wait queues, interruptible waits, poll and the monotonic clock
// (the kernel binding's ks_wait.c). A waiter runs again only after a wake-up
// of its queue, its timeout or a signal, so a missing wake-up shows as a
// wait that lasts its whole bound, all in virtual time.
#include <vector>

#include "sim_world.h"

extern "C" {
#include "core/kservices.h"
}

using namespace ksim;
using namespace ksim::detail;

struct ks_waitq {
	WaitQ q;
};

// The queues one poll call registered with, and their generations then.
struct ks_poll {
	std::vector<std::pair<const WaitQ *, uint64_t>> queues;
};

namespace ksim
{

int poll(const std::function<unsigned(::ks_poll *)> &once, int timeout_ms)
{
	may_sleep("poll");
	SimThread *me = self;
	uint64_t deadline = timeout_ms < 0 ? kNever : w().now + uint64_t(timeout_ms) * 1000000;
	for (;;) {
		::ks_poll p;
		unsigned mask = once(&p);
		if (mask)
			return static_cast<int>(mask);
		if (me->signal)
			return -KS_EINTR;
		if (w().now >= deadline)
			return 0;
		block(
		    [&p, me, deadline] {
			    for (auto &[q, gen] : p.queues)
				    if (q->gen != gen)
					    return true;
			    return me->signal || w().now >= deadline;
		    },
		    deadline);
	}
}

} // namespace ksim

extern "C" {

struct ks_waitq *ks_waitq_create(void)
{
	auto *q = new ks_waitq;
	w().waitqs.insert(&q->q);
	return q;
}

void ks_waitq_destroy(struct ks_waitq *q)
{
	w().waitqs.erase(&q->q);
	delete q;
}

void ks_wake_up(struct ks_waitq *q)
{
	q->q.gen++;
}

int ks_wait_event(struct ks_waitq *q, int (*cond)(void *), void *arg, int timeout_ms)
{
	may_sleep("wait_event_interruptible");
	World &W = w();
	SimThread *me = self;
	uint64_t deadline = timeout_ms < 0 ? kNever : W.now + uint64_t(timeout_ms) * 1000000;
	if (timeout_ms >= 0)
		W.sleeps.push_back({me->name, unsigned(timeout_ms), W.now, true});
	for (;;) {
		if (cond(arg))
			return 1;
		if (me->signal)
			return -KS_EINTR;
		if (W.now >= deadline)
			return 0;
		WaitQ *wq = &q->q;
		uint64_t gen = wq->gen;
		block([wq, gen, me,
		       deadline] { return wq->gen != gen || me->signal || w().now >= deadline; },
		      deadline);
	}
}

void ks_wait_event_uninterruptible(struct ks_waitq *q, int (*cond)(void *), void *arg)
{
	may_sleep("wait_event");
	while (!cond(arg)) {
		WaitQ *wq = &q->q;
		uint64_t gen = wq->gen;
		block([wq, gen] { return wq->gen != gen; });
	}
}

void ks_poll_wait(struct ks_poll *p, struct ks_waitq *q)
{
	p->queues.emplace_back(&q->q, q->q.gen);
}

ks_u64 ks_ktime_get_ns(void)
{
	return w().now;
}

} // extern "C"
