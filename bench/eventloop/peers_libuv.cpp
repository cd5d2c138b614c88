// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// libuv running the chain with poll handles, and its timers.
#include "peers.h"

#ifdef HAVE_LIBUV
#include <uv.h>

namespace
{

// The poll handle must stay the first member: on_poll casts the handle's address straight back to
// the whole link.
struct uv_link {
	uv_poll_t poll;
	chain *c;
	int index;
	bool *done;
};

void on_poll(uv_poll_t *handle, int, int)
{
	auto *l = reinterpret_cast<uv_link *>(handle);
	if (l->c->on_readable(l->index))
		*l->done = true;
}

// State of one series of timers, recovered from the timer's address in the callback, so timer must
// stay first.
struct lateness_run {
	uv_timer_t timer;
	uint64_t due;
	int left;
	int ms;
	std::vector<double> *out;
};

void start_next(lateness_run *run)
{
	// libuv counts a timeout from the loop's cached time. Without this refresh a stale time would
	// let the timer fire before due.
	uv_update_time(run->timer.loop);
	run->due = now_us() + static_cast<uint64_t>(run->ms) * 1000u;
	uv_timer_start(
	    &run->timer,
	    [](uv_timer_t *t) {
		    auto *r = reinterpret_cast<lateness_run *>(t);
		    // Converted before subtracting, so a timer that fires early gives a negative lateness
		    // instead of wrapping round.
		    r->out->push_back(static_cast<double>(now_us()) - static_cast<double>(r->due));
		    // With left at 3, the first two firings start another timer and the third does not,
		    // which leaves the loop without active handles and lets uv_run return.
		    if (--r->left > 0)
			    start_next(r);
	    },
	    static_cast<uint64_t>(run->ms), 0);
}

} // namespace

double libuv_chain(chain &c, int rounds)
{
	uv_loop_t loop;
	if (uv_loop_init(&loop) != 0)
		return -1;
	bool done = false;
	std::vector<uv_link> links(static_cast<size_t>(c.pairs));
	for (int i = 0; i < c.pairs; i++) {
		uv_link &l = links[static_cast<size_t>(i)];
		l.c = &c;
		l.index = i;
		l.done = &done;
		uv_poll_init(&loop, &l.poll, c.read_end[static_cast<size_t>(i)]);
		uv_poll_start(&l.poll, UV_READABLE, on_poll);
	}
	std::vector<double> times;
	for (int r = 0; r < rounds; r++) {
		done = false;
		uint64_t start = now_us();
		c.start_round();
		// One pass handles only the descriptors ready at that moment, and their callbacks may
		// write to further pairs, so a round can take several passes.
		while (!done)
			uv_run(&loop, UV_RUN_ONCE);
		times.push_back(static_cast<double>(now_us() - start));
	}
	for (uv_link &l : links)
		uv_close(reinterpret_cast<uv_handle_t *>(&l.poll), nullptr);
	// uv_close only begins closing. This run completes it while links is still alive, and
	// uv_loop_close would report busy with handles left open.
	uv_run(&loop, UV_RUN_DEFAULT);
	uv_loop_close(&loop);
	return median(times);
}

bool libuv_timer_lateness(int count, int ms, std::vector<double> &lateness)
{
	uv_loop_t loop;
	if (uv_loop_init(&loop) != 0)
		return false;
	lateness_run run{};
	run.left = count;
	run.ms = ms;
	run.out = &lateness;
	uv_timer_init(&loop, &run.timer);
	start_next(&run);
	uv_run(&loop, UV_RUN_DEFAULT);
	uv_close(reinterpret_cast<uv_handle_t *>(&run.timer), nullptr);
	uv_run(&loop, UV_RUN_DEFAULT);
	uv_loop_close(&loop);
	return true;
}

#else

double libuv_chain(chain &, int)
{
	return -1;
}

bool libuv_timer_lateness(int, int, std::vector<double> &)
{
	return false;
}

#endif
