// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The simulation's death checks, in one place: what would hang or crash a
// kernel, or what its lock validator and might_sleep() report, aborts the test
// program with a description and the virtual time.
#include <cstdio>
#include <cstdlib>

#include "sim_world.h"

extern "C" {
#include "core/kservices.h"
}

namespace ksim::detail
{

[[noreturn]] void die(const std::string &what)
{
	std::fprintf(stderr, "ksim: %s (virtual time %llu ns)\n", what.c_str(),
		     static_cast<unsigned long long>(w().now));
	std::fflush(stderr);
	std::abort();
}

void need_owner(const char *op)
{
	if (!self || w().owner != self)
		die(std::string(op) + " called outside a running simulated thread");
}

void may_sleep(const char *op)
{
	need_owner(op);
	World &W = w();
	if (W.in_irq)
		die(std::string(op) + " in the timer callback (hard irq)");
	if (W.irqs_off || W.spins_held)
		die(std::string(op) + " with interrupts off or a spinlock held");
}

void check_not_holder(const Mutex &m)
{
	if (m.holder == self)
		die("recursive lock of " + m.name);
}

void check_unlock(const Mutex &m)
{
	if (m.holder != self)
		die("unlock of " + m.name + " by a thread not holding it");
}

void check_destroy(const Mutex &m)
{
	if (m.holder)
		die("destroying the held mutex " + m.name);
}

void check_spin_free(const Spin &s)
{
	if (s.held)
		die("spinlock deadlock");
}

void check_spin_held(const Spin &s)
{
	if (!s.held)
		die("unlock of a free spinlock");
}

void check_timer_return(const Timer &t, int r, uint64_t expires_before)
{
	World &W = w();
	if (W.spins_held || W.irqs_off)
		die("timer callback returned with a spinlock held");
	if (r == KS_TIMER_RESTART && t.expires <= W.now && t.expires == expires_before)
		die("timer callback asked for a restart without moving the expiry forward");
}

void check_in_callback(const Timer &t, const char *op)
{
	if (!t.in_callback)
		die(std::string(op) + " outside the timer's callback");
}

void check_not_in_callback(const Timer &t, const char *op)
{
	if (t.in_callback)
		die(std::string(op) + " from the timer's own callback");
}

void check_flush(const Work &wk)
{
	if (wk.thread == self)
		die("flush_work from the work item itself");
	// The kernel's lock validator holds the running item's class while it runs and takes
	// the flushed item's: one class twice is reported as recursive locking.
	for (const Work *running : w().works)
		if (running->thread == self && running->name == wk.name)
			die("flush_work of a \"" + wk.name +
			    "\" work item from one of the same lock class (possible recursive "
			    "locking)");
}

void check_class_empty(const void *cls)
{
	for (auto &d : w().devices)
		if (d.cls == cls)
			die("class destroyed with a device in it");
}

void check_time_limit(uint64_t t)
{
	if (t > w().limit)
		die("virtual time limit reached");
}

void die_deadlock(const std::string &threads)
{
	die("deadlock: no thread can run and no event is due:" + threads);
}

void check_released(bool was_there, const char *what)
{
	if (!was_there)
		die(what);
}

} // namespace ksim::detail
