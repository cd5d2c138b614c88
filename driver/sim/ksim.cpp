// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The simulation's control API for the tests (ksim.h): reset and shutdown of
// the simulated machine, virtual time, failure injection, user memory and the
// records of what the driver did.
#include <algorithm>

#include "sim_world.h"

namespace ksim
{
namespace detail
{

// Calls are counted from 1, failing ones included, and a number in fail_at is used up when
// reached. After 4 calls, fail_nth(op, 1) stores 5, so the fifth call fails and the sixth succeeds
// again.
bool fault(Op op)
{
	Fault &f = w().faults[static_cast<size_t>(op)];
	int n = ++f.calls;
	if (f.always)
		return true;
	auto it = f.fail_at.find(n);
	if (it == f.fail_at.end())
		return false;
	f.fail_at.erase(it);
	return true;
}

} // namespace detail

using namespace detail;

namespace
{

// The main thread's hold on W.mu, kept across resets. dispatch waits on it through held, which
// lets go of the mutex while another simulated thread runs.
std::unique_lock<std::mutex> *main_lock = nullptr;

} // namespace

void reset()
{
	World &W = w();
	// Old threads are dealt with before the list is cleared, because destroying a std::thread that
	// is still joinable terminates the program.
	if (!W.threads.empty() && main_lock)
		shutdown();
	// Created only once: the main thread still owns W.mu on a later reset, and locking it again
	// would hang.
	if (!main_lock)
		main_lock = new std::unique_lock<std::mutex>(W.mu);
	W.threads.clear();
	auto m = std::make_unique<SimThread>();
	m->name = "main";
	// Ids go on counting over a reset, so an id kept from an earlier machine does not match a new
	// thread.
	m->id = W.next_thread_id++;
	self = m.get();
	held = main_lock;
	W.owner = self;
	W.threads.push_back(std::move(m));
	W.now = 0;
	W.latency = 0;
	W.callbacks = 0;
	W.in_irq = W.irqs_off = W.spins_held = 0;
	W.timers.clear();
	W.works.clear();
	W.mutexes.clear();
	W.spins.clear();
	W.waitqs.clear();
	W.allocs.clear();
	W.lines.clear();
	W.node_lines.clear();
	W.node_lines_given = 0;
	W.node_refs = 0;
	W.writes.clear();
	W.gpio_observer = nullptr;
	W.log.clear();
	W.ratelimits = {};
	W.sleeps.clear();
	W.user.clear();
	W.regions.clear();
	W.cdevs.clear();
	W.deleted_cdevs.clear();
	W.classes.clear();
	W.devices.clear();
	for (auto &f : W.faults)
		f = Fault{};
}

std::string shutdown()
{
	World &W = w();
	need_owner("shutdown");
	// A work item waiting for its next queueing sees this flag and ends its thread; one still
	// pending runs its function first.
	for (Work *wk : W.works)
		wk->destroyed = true;
	block([&W] {
		for (auto &t : W.threads)
			if (t.get() != self && !t->done)
				return false;
		return true;
	});
	for (auto &t : W.threads)
		if (t.get() != self)
			reap(t.get());
	std::string left;
	// Kinds with a count of zero are left out, so two allocations and one timer give "2
	// allocations, 1 timers" and a machine with no leftovers gives an empty string.
	auto add = [&](const char *what, size_t n) {
		if (n)
			left +=
			    std::string(left.empty() ? "" : ", ") + std::to_string(n) + " " + what;
	};
	add("allocations", W.allocs.size());
	add("mutexes", W.mutexes.size());
	add("spinlocks", W.spins.size());
	add("wait queues", W.waitqs.size());
	add("timers", W.timers.size());
	add("work items", W.works.size());
	add("regions", W.regions.size());
	add("cdevs", W.cdevs.size());
	add("deleted cdevs held by open files", W.deleted_cdevs.size());
	add("classes", W.classes.size());
	add("devices", W.devices.size());
	return left;
}

uint64_t now_ns()
{
	return w().now;
}
void set_time_limit_ns(uint64_t limit)
{
	w().limit = limit;
}
void set_irq_latency_ns(uint64_t ns)
{
	w().latency = ns;
}

// While the caller is blocked, pred is evaluated by whichever thread is giving up the processor,
// so it must not depend on thread-local state. The last call tells success from a timeout.
bool run_until(const std::function<bool()> &pred, uint64_t timeout_ns)
{
	may_sleep("run_until");
	uint64_t until = w().now + timeout_ns;
	if (pred())
		return true;
	block([&] { return pred() || w().now >= until; }, until);
	return pred();
}

void sleep_ms(unsigned ms)
{
	may_sleep("sleep_ms");
	uint64_t until = w().now + uint64_t(ms) * 1000000;
	// The second argument is what lets advance_time jump to this moment; the predicate alone would
	// not move the clock.
	block([until] { return w().now >= until; }, until);
}

// The thread is ready at once but first runs when the caller blocks.
int spawn(const std::string &name, std::function<void()> fn)
{
	need_owner("spawn");
	return new_thread(
		   name, [] { return true; }, std::move(fn))
	    ->id;
}

// An unknown id returns immediately, and joining the same thread twice is harmless because reap
// skips a thread already joined.
void join(int id)
{
	may_sleep("join");
	SimThread *t = find_thread(id);
	if (!t)
		return;
	block([t] { return t->done; });
	reap(t);
}

// Only sets the flag. Interruptible waits test it in their ready predicates, so the target resumes
// when the scheduler next picks it.
void signal(int id)
{
	need_owner("signal");
	SimThread *t = find_thread(id);
	if (t && !t->done)
		t->signal = true;
}

bool take_signal()
{
	need_owner("take_signal");
	bool was = self->signal;
	self->signal = false;
	return was;
}

void fail_nth(Op op, int nth)
{
	Fault &f = w().faults[static_cast<size_t>(op)];
	// Stored as an absolute call number, so several failures can be pending for one op.
	f.fail_at.insert(f.calls + nth);
}
void fail_always(Op op, bool on)
{
	w().faults[static_cast<size_t>(op)].always = on;
}
// With 0, ks_cdev_add falls back to -KS_ENOMEM and the GPIO requests to -KS_EBUSY.
void set_fail_errno(Op op, int err)
{
	w().faults[static_cast<size_t>(op)].err = err;
}
int calls(Op op)
{
	return w().faults[static_cast<size_t>(op)].calls;
}

// Mapping the same start again replaces its length, and user_unmap needs that exact start address.
unsigned long user_map(void *p, unsigned long len)
{
	w().user[reinterpret_cast<uintptr_t>(p)] = len;
	return reinterpret_cast<unsigned long>(p);
}
void user_unmap(void *p)
{
	w().user.erase(reinterpret_cast<uintptr_t>(p));
}

// A reference to the live record: later lines show up in it, and references to its elements may
// dangle once it grows.
const std::vector<LogLine> &log()
{
	return w().log;
}
void clear_log()
{
	w().log.clear();
}
const std::vector<GpioWrite> &gpio_writes()
{
	return w().writes;
}
void clear_gpio_writes()
{
	w().writes.clear();
}
void set_gpio_observer(std::function<void(size_t index, const GpioWrite &)> fn)
{
	w().gpio_observer = std::move(fn);
}
int gpio_level(unsigned line)
{
	// Looked up with find, since indexing the map would create the line just by asking.
	auto it = w().lines.find(line);
	return it == w().lines.end() ? -1 : it->second.level;
}
void set_gpio_can_sleep(unsigned line, bool on)
{
	w().lines[line].can_sleep = on;
}
bool gpio_requested(unsigned line)
{
	auto it = w().lines.find(line);
	return it != w().lines.end() && it->second.requested;
}
const std::vector<SleepCall> &sleeps()
{
	return w().sleeps;
}
void clear_sleeps()
{
	w().sleeps.clear();
}
std::vector<Region> regions()
{
	std::vector<Region> r;
	for (auto &[d, n] : w().regions)
		r.push_back({d, n});
	return r;
}
std::vector<std::string> classes()
{
	std::vector<std::string> r;
	for (Class *c : w().classes)
		r.push_back(c->name);
	// Sorted so that the result does not depend on the order in which the set holds its pointers.
	std::sort(r.begin(), r.end());
	return r;
}
std::vector<Device> devices()
{
	return w().devices;
}
int cdev_count()
{
	return static_cast<int>(w().cdevs.size());
}
// Takes no hold, unlike cdev_get, and does not see a deleted device that is still open.
void *cdev_priv(uint32_t devno)
{
	for (Cdev *c : w().cdevs)
		if (devno >= c->devno && devno < c->devno + c->count)
			return c->priv;
	return nullptr;
}
// Regions, cdevs, classes and devices are not counted here; shutdown lists those as well.
int live_objects()
{
	World &W = w();
	return static_cast<int>(W.allocs.size() + W.mutexes.size() + W.spins.size() +
				W.waitqs.size() + W.timers.size() + W.works.size());
}
uint64_t timer_callbacks()
{
	return w().callbacks;
}

} // namespace ksim
