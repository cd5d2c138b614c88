// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The simulated processor: exactly one simulated thread runs at a time and
// runs until it blocks; when none can run, virtual time jumps to the next
// timer expiry (whose callback runs as the interrupt) or sleeper's wake-up.
#include <algorithm>

#include "sim_world.h"

extern "C" {
#include "core/kservices.h"
}

namespace ksim::detail
{

World &w()
{
	static World *world = new World; // outlives every thread
	return *world;
}

thread_local SimThread *self = nullptr;
thread_local std::unique_lock<std::mutex> *held = nullptr;

namespace
{

// Moves virtual time to the next event and runs due timer callbacks.
// False when nothing will ever happen again.
bool advance_time()
{
	World &W = w();
	Timer *t = nullptr;
	uint64_t next = next_timer(&t);
	for (auto &th : W.threads)
		if (th->blocked && !th->done && th->wake_at != kNever)
			next = std::min(next, th->wake_at);
	if (next == kNever)
		return false;
	check_time_limit(next);
	if (next > W.now)
		W.now = next;
	while (next_timer(&t) <= W.now)
		run_timer(t);
	return true;
}

std::string thread_states()
{
	std::string s;
	for (auto &th : w().threads)
		if (!th->done)
			s += " [" + th->name + (th->blocked ? " blocked" : " running") + "]";
	return s;
}

SimThread *pick()
{
	World &W = w();
	size_t n = W.threads.size();
	size_t start = 0;
	for (size_t i = 0; i < n; i++)
		if (W.threads[i].get() == self)
			start = i + 1;
	for (size_t k = 0; k < n; k++) {
		SimThread *t = W.threads[(start + k) % n].get();
		if (t->blocked && !t->done && t->ready())
			return t;
	}
	return nullptr;
}

} // namespace

// Hands the processor to the next thread that can run; returns when the
// calling thread runs again (or at once when it is exiting).
void dispatch(bool exiting)
{
	World &W = w();
	for (;;) {
		SimThread *next = pick();
		if (next) {
			next->blocked = false;
			next->ready = nullptr;
			next->wake_at = kNever;
			W.owner = next;
			if (next == self)
				return;
			W.cv.notify_all();
			if (exiting)
				return;
			SimThread *me = self;
			W.cv.wait(*held, [&] { return W.owner == me; });
			return;
		}
		if (!advance_time()) {
			if (exiting &&
			    std::none_of(W.threads.begin(), W.threads.end(),
					 [](auto &t) { return !t->done && t.get() != self; })) {
				W.owner = nullptr;
				return;
			}
			die_deadlock(thread_states());
		}
	}
}

void block(std::function<bool()> ready, uint64_t wake_at)
{
	self->ready = std::move(ready);
	self->wake_at = wake_at;
	self->blocked = true;
	dispatch(false);
}

SimThread *new_thread(const std::string &name, std::function<bool()> ready,
		      std::function<void()> body)
{
	World &W = w();
	auto t = std::make_unique<SimThread>();
	SimThread *raw = t.get();
	raw->id = W.next_thread_id++;
	raw->name = name;
	raw->blocked = true;
	raw->ready = std::move(ready);
	W.threads.push_back(std::move(t));
	raw->th = std::thread([raw, body] {
		World &W = w();
		std::unique_lock<std::mutex> lk(W.mu);
		W.cv.wait(lk, [&] { return W.owner == raw; });
		self = raw;
		held = &lk;
		body();
		raw->done = true;
		dispatch(true);
		held = nullptr;
		self = nullptr;
	});
	return raw;
}

SimThread *find_thread(int id)
{
	for (auto &th : w().threads)
		if (th->id == id)
			return th.get();
	return nullptr;
}

void reap(SimThread *t)
{
	if (t->th.joinable())
		t->th.join();
}

} // namespace ksim::detail
