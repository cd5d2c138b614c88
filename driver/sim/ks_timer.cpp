// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Simulated high-resolution timers (the kernel binding's ks_timer.c): one-shot
// expiries in virtual time, the callback run as the hard interrupt, and
// hrtimer_forward's rule for the next expiry.
#include "sim_world.h"

extern "C" {
#include "core/kservices.h"
}

namespace ksim::detail
{

// Fire time of the earliest armed timer, or kNever.
uint64_t next_timer(Timer **out)
{
	World &W = w();
	Timer *best = nullptr;
	for (Timer *t : W.timers) {
		if (!t->armed)
			continue;
		if (!best || t->expires < best->expires ||
		    (t->expires == best->expires && t->seq < best->seq))
			best = t;
	}
	*out = best;
	return best ? best->expires + W.latency : kNever;
}

void run_timer(Timer *t)
{
	World &W = w();
	t->armed = false;
	t->in_callback = true;
	W.in_irq++;
	W.callbacks++;
	uint64_t before = t->expires;
	int r = t->fn(t->arg);
	W.in_irq--;
	t->in_callback = false;
	check_timer_return(*t, r, before);
	if (r == KS_TIMER_RESTART)
		t->armed = true;
}

} // namespace ksim::detail

using namespace ksim;
using namespace ksim::detail;

extern "C" {

struct ks_timer {
	Timer t;
};

struct ks_timer *ks_timer_create(int (*fn)(void *), void *arg)
{
	if (fault(Op::timer_create))
		return nullptr;
	auto *t = new ks_timer;
	t->t.fn = fn;
	t->t.arg = arg;
	t->t.seq = w().timer_seq++;
	w().timers.insert(&t->t);
	return t;
}

void ks_timer_cancel(struct ks_timer *t)
{
	check_not_in_callback(t->t, "hrtimer_cancel");
	t->t.armed = false;
}

void ks_timer_destroy(struct ks_timer *t)
{
	ks_timer_cancel(t);
	w().timers.erase(&t->t);
	delete t;
}

void ks_timer_start_now(struct ks_timer *t)
{
	t->t.expires = w().now;
	t->t.armed = true;
}

// hrtimer_forward with the callback's current time.
void ks_timer_forward_now(struct ks_timer *t, ks_u64 interval)
{
	check_in_callback(t->t, "hrtimer_forward_now");
	uint64_t now = w().now;
	if (now < t->t.expires)
		return;
	if (interval < 1)
		interval = 1;
	uint64_t delta = now - t->t.expires;
	if (delta >= interval) {
		uint64_t orun = delta / interval;
		t->t.expires += orun * interval;
		if (t->t.expires > now)
			return;
	}
	t->t.expires += interval;
}

} // extern "C"
