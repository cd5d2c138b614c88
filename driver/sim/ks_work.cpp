// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Simulated work items on the shared system work queue (the kernel binding's
// ks_timer.c, second half): each item runs on a simulated thread of its own,
// once per queueing; flush waits in virtual time.
#include "sim_world.h"

extern "C" {
#include "core/kservices.h"
}

namespace ksim::detail
{
namespace
{

// A work item's thread: runs the function once per queueing, in order.
void worker_body(Work *wk)
{
	while (wk->pending) {
		wk->pending = false;
		wk->running = true;
		uint64_t seq = wk->queued_seq;
		wk->fn(wk->arg);
		wk->running = false;
		wk->done_seq = seq;
		block([wk] { return wk->pending || wk->destroyed; });
	}
}

} // namespace
} // namespace ksim::detail

using namespace ksim;
using namespace ksim::detail;

extern "C" {

struct ks_work {
	Work wk;
};

struct ks_work *ks_work_create(const char *name, void (*fn)(void *), void *arg)
{
	if (fault(Op::work_create))
		return nullptr;
	auto *k = new ks_work;
	k->wk.name = name;
	k->wk.fn = fn;
	k->wk.arg = arg;
	Work *wk = &k->wk;
	wk->thread = new_thread(
	    "work", [wk] { return wk->pending || wk->destroyed; }, [wk] { worker_body(wk); });
	w().works.insert(wk);
	return k;
}

int ks_work_queue(struct ks_work *k)
{
	need_owner("queue_work");
	if (k->wk.pending)
		return 0;
	k->wk.pending = true;
	k->wk.queued_seq++;
	return 1;
}

void ks_work_flush(struct ks_work *k)
{
	may_sleep("flush_work");
	Work *wk = &k->wk;
	check_flush(*wk);
	uint64_t target = wk->queued_seq;
	if (wk->done_seq >= target && !wk->pending)
		return;
	block([wk, target] { return wk->done_seq >= target && !wk->pending; });
}

void ks_work_destroy(struct ks_work *k)
{
	may_sleep("cancel_work_sync");
	Work *wk = &k->wk;
	wk->pending = false;
	wk->destroyed = true;
	SimThread *t = wk->thread;
	if (!t->done)
		block([t] { return t->done; });
	reap(t);
	w().works.erase(wk);
	delete k;
}

} // extern "C"
