// Host simulation of the kernel services: scheduler, virtual clock, timers,
// work items, locks, GPIO lines, user memory, log and registrations.
#include "ksim.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
#include "core/kservices.h"
}

namespace ksim
{
namespace
{

// Stands for "no event". As the largest value it drops out of the minimum over timers and sleepers
// without a special case.
constexpr uint64_t kNever = UINT64_MAX;

// A host thread that runs simulated code only while World::owner points at it, so the threads take
// turns and a run can be repeated. While it is blocked, its ready() is evaluated by whichever
// thread is dispatching, not by itself.
struct SimThread {
	int id = 0;
	std::string name;
	std::function<bool()> ready; // set while blocked
	bool blocked = false;
	bool done = false;
	uint64_t wake_at = kNever; // a sleeper's wake-up time
	std::thread th;
};

struct Timer {
	int (*fn)(void *) = nullptr;
	void *arg = nullptr;
	bool armed = false;
	uint64_t expires = 0;
	bool in_callback = false;
	// Creation order. It decides between timers due at the same time, where the order of the set
	// would depend on addresses.
	uint64_t seq = 0;
};

// queued_seq counts the accepted queueings, and done_seq is the count that the last finished run
// had picked up; a flush compares the two. destroyed tells the worker thread to end.
struct Work {
	std::string name; // its lock class
	void (*fn)(void *) = nullptr;
	void *arg = nullptr;
	bool pending = false;
	bool running = false;
	bool destroyed = false;
	uint64_t queued_seq = 0;
	uint64_t done_seq = 0;
	SimThread *thread = nullptr;
};

struct Mutex {
	std::string name;
	SimThread *holder = nullptr;
};

struct Spin {
	bool held = false;
};

struct Line {
	int level = -1;
	bool requested = false;
	std::string label;
};

struct Cdev {
	void *priv;
	uint32_t devno;
	unsigned count;
};

struct Class {
	std::string name;
};

struct Fault {
	int calls = 0;
	std::set<int> fail_at; // absolute call numbers
	bool always = false;
	// Error returned by an injected failure, 0 for the operation's default. Only the GPIO request
	// and cdev_add look at it.
	int err = 0;
};

struct World {
	// Held by the running thread all the time it runs and given up only while it waits on cv or
	// when it ends, so the rest of World needs no locking of its own.
	std::mutex mu;
	std::condition_variable cv;
	std::vector<std::unique_ptr<SimThread>> threads;
	SimThread *owner = nullptr;
	int next_thread_id = 0;
	uint64_t now = 0;
	// One hour of virtual time. A run whose timers or sleepers never come to rest is stopped here
	// instead of going on for ever.
	uint64_t limit = 3600ULL * 1000000000ULL;
	uint64_t latency = 0;
	uint64_t timer_seq = 0;
	uint64_t callbacks = 0;
	int in_irq = 0;
	// Nesting depth. Each save returns the depth before it, and the matching restore puts that
	// value back.
	int irqs_off = 0;
	int spins_held = 0;

	std::set<Timer *> timers;
	std::set<Work *> works;
	std::set<Mutex *> mutexes;
	std::set<Spin *> spins;
	std::set<void *> allocs;

	std::map<unsigned, Line> lines;
	std::vector<GpioWrite> writes;
	std::function<void(size_t, const GpioWrite &)> gpio_observer;
	std::vector<LogLine> log;
	std::vector<SleepCall> sleeps;
	std::map<uintptr_t, unsigned long> user;
	std::map<uint32_t, std::string> regions;
	std::set<Cdev *> cdevs;
	std::set<Class *> classes;
	std::vector<Device> devices;
	std::array<Fault, static_cast<size_t>(Op::count_)> faults;
};

World &w()
{
	static World *world = new World; // outlives every thread
	return *world;
}

// Both are set by reset() for the main thread and by new_thread() for the others once they own the
// processor. On a foreign host thread self stays null, which need_owner() rejects.
thread_local SimThread *self = nullptr;
thread_local std::unique_lock<std::mutex> *held = nullptr;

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

// Enforces the kernel's rule against sleeping in atomic context. Services call it even when they
// would not have to wait this time, so a forbidden call is caught at once and not only under
// contention.
void may_sleep(const char *op)
{
	need_owner(op);
	World &W = w();
	if (W.in_irq)
		die(std::string(op) + " in the timer callback (hard irq)");
	if (W.irqs_off || W.spins_held)
		die(std::string(op) + " with interrupts off or a spinlock held");
}

// Counts the call, then tells whether it is to fail. A single failure is erased when it is used.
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
	// The latency delays the firing but leaves expires alone, so the callback sees a clock past
	// its expiry, as after a late interrupt: expiry 1000 with latency 50 fires at 1050 or later.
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
	if (W.spins_held || W.irqs_off)
		die("timer callback returned with a spinlock held");
	if (r == KS_TIMER_RESTART) {
		// An expiry that is still due and has not moved would make advance_time() fire this timer
		// again and again at the same instant.
		if (t->expires <= W.now && t->expires == before)
			die("timer callback asked for a restart without moving the expiry forward");
		t->armed = true;
	}
}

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
	if (next > W.limit)
		die("virtual time limit reached");
	// An event that is already due leaves the clock where it is, so time does not step back.
	if (next > W.now)
		W.now = next;
	// Callbacks run on the dispatching thread, in place of an interrupt. The earliest timer is
	// looked up afresh each round because a callback may start, stop or move timers. Sleepers are
	// not woken here; dispatch() tests their ready() against the new time afterwards.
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

// Round robin starting after the caller, which comes last itself: with threads main, a and b, a
// call from a tries b, main, a. Blocked threads alone are candidates, so the caller must have
// marked itself blocked to be picked again.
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
			// An exiting thread does not wait. Its lock is released when its function ends, and
			// only then can the new owner go on.
			if (exiting)
				return;
			SimThread *me = self;
			// Waiting releases the world lock, without which the new owner could not wake up. The
			// test on owner is needed because notify_all() wakes every waiting thread.
			W.cv.wait(*held, [&] { return W.owner == me; });
			return;
		}
		// Time moves only when no thread is ready, so running code takes no virtual time, and a
		// timer that is due has to wait until the threads are all blocked.
		if (!advance_time()) {
			if (exiting &&
			    std::none_of(W.threads.begin(), W.threads.end(),
					 [](auto &t) { return !t->done && t.get() != self; })) {
				W.owner = nullptr;
				return;
			}
			die("deadlock: no thread can run and no event is due:" + thread_states());
		}
	}
}

// Gives up the processor until ready() holds. A condition on the clock must come with its wake_at:
// advance_time() cannot look into ready(), and without a time to move to it may report that
// nothing is due. Conditions that another thread or a timer brings about need none.
void block(std::function<bool()> ready, uint64_t wake_at = kNever)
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
	// Starts out blocked, so creating a thread does not yield: its body runs once the creator
	// blocks and pick() reaches it.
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
		// Set before the hand-over, so that a thread waiting for this one to end can be picked in
		// the dispatch below.
		raw->done = true;
		dispatch(true);
		held = nullptr;
		self = nullptr;
	});
	return raw;
}

// To be called only once t is done. The host join keeps the world lock held, so a thread that
// still had to run could never get it.
void reap(SimThread *t)
{
	if (t->th.joinable())
		t->th.join();
}

// A work item's thread: runs the function once per queueing, in order.
void worker_body(Work *wk)
{
	// The worker wakes for a queueing or for destruction, and the second ends the loop if nothing
	// is pending. A queueing still open at shutdown() is therefore run first.
	while (wk->pending) {
		// Cleared before the call, so the item can be queued again while it runs, even by itself,
		// and then runs once more.
		wk->pending = false;
		wk->running = true;
		// Read before the call: if the item is queued again during run 1, queued_seq becomes 2 but
		// done_seq only 1, and a flush of the second queueing keeps waiting.
		uint64_t seq = wk->queued_seq;
		wk->fn(wk->arg);
		wk->running = false;
		wk->done_seq = seq;
		block([wk] { return wk->pending || wk->destroyed; });
	}
}

// Created by the first reset() and never deleted, so the main thread holds the world between its
// blocking calls.
std::unique_lock<std::mutex> *main_lock = nullptr;

} // namespace

void reset()
{
	World &W = w();
	// The threads of the previous run have to end and be joined first, since destroying a joinable
	// std::thread terminates the process.
	if (!W.threads.empty() && main_lock)
		shutdown();
	if (!main_lock)
		main_lock = new std::unique_lock<std::mutex>(W.mu);
	W.threads.clear();
	auto m = std::make_unique<SimThread>();
	m->name = "main";
	m->id = W.next_thread_id++;
	self = m.get();
	held = main_lock;
	W.owner = self;
	W.threads.push_back(std::move(m));
	// The clock starts again from 0, but a limit set with set_time_limit_ns() stays in force.
	W.now = 0;
	W.latency = 0;
	W.callbacks = 0;
	W.in_irq = W.irqs_off = W.spins_held = 0;
	// Objects left over from the previous run are only forgotten here, not freed.
	W.timers.clear();
	W.works.clear();
	W.mutexes.clear();
	W.spins.clear();
	W.allocs.clear();
	W.lines.clear();
	W.writes.clear();
	W.gpio_observer = nullptr;
	W.log.clear();
	W.sleeps.clear();
	W.user.clear();
	W.regions.clear();
	W.cdevs.clear();
	W.classes.clear();
	W.devices.clear();
	for (auto &f : W.faults)
		f = Fault{};
}

// Lets the other threads run to their end, then names what is still registered, such as "2
// allocations, 1 timers"; an empty result means nothing in these lists is left. A thread that can
// never finish ends in the deadlock report instead. GPIO lines still requested are not listed.
std::string shutdown()
{
	World &W = w();
	need_owner("shutdown");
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
	auto add = [&](const char *what, size_t n) {
		if (n)
			left +=
			    std::string(left.empty() ? "" : ", ") + std::to_string(n) + " " + what;
	};
	add("allocations", W.allocs.size());
	add("mutexes", W.mutexes.size());
	add("spinlocks", W.spins.size());
	add("timers", W.timers.size());
	add("work items", W.works.size());
	add("regions", W.regions.size());
	add("cdevs", W.cdevs.size());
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

// pred is evaluated inside pick(), on whichever thread is dispatching, so it must not block or
// depend on the current thread. Its final value is returned: after a timeout that is false, unless
// it came true at that very moment.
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
	// Widened before the multiplication, which would overflow 32 bits from 4295 ms on. Unlike
	// ks_msleep(), this wait is not entered in sleeps().
	uint64_t until = w().now + uint64_t(ms) * 1000000;
	block([until] { return w().now >= until; }, until);
}

int spawn(const std::string &name, std::function<void()> fn)
{
	need_owner("spawn");
	return new_thread(
		   name, [] { return true; }, std::move(fn))
	    ->id;
}

// An unknown id returns quietly. Finished threads stay in the list until reset(), so joining one
// late, or twice, works.
void join(int id)
{
	may_sleep("join");
	SimThread *t = nullptr;
	for (auto &th : w().threads)
		if (th->id == id)
			t = th.get();
	if (!t)
		return;
	block([t] { return t->done; });
	reap(t);
}

void fail_nth(Op op, int nth)
{
	Fault &f = w().faults[static_cast<size_t>(op)];
	// nth counts from now: after 3 calls, nth = 1 stores 4, the number the next call will get.
	f.fail_at.insert(f.calls + nth);
}
void fail_always(Op op, bool on)
{
	// Calls failed this way are counted too, so a single failure whose number goes by in the
	// meantime is never used.
	w().faults[static_cast<size_t>(op)].always = on;
}
void set_fail_errno(Op op, int err)
{
	w().faults[static_cast<size_t>(op)].err = err;
}
int calls(Op op)
{
	return w().faults[static_cast<size_t>(op)].calls;
}

unsigned long user_map(void *p, unsigned long len)
{
	w().user[reinterpret_cast<uintptr_t>(p)] = len;
	// The user address is the host pointer itself, which lets the copy functions use memcpy once
	// user_ok() has found the range in the map.
	return reinterpret_cast<unsigned long>(p);
}
void user_unmap(void *p)
{
	w().user.erase(reinterpret_cast<uintptr_t>(p));
}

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
	auto it = w().lines.find(line);
	// -1 stands for a line never seen as well as for one requested but not yet driven.
	return it == w().lines.end() ? -1 : it->second.level;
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
	// The set is ordered by address, which changes from run to run; sorting by name gives a stable
	// result.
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
void *cdev_priv(uint32_t devno)
{
	for (Cdev *c : w().cdevs)
		if (devno >= c->devno && devno < c->devno + c->count)
			return c->priv;
	return nullptr;
}
int live_objects()
{
	World &W = w();
	return static_cast<int>(W.allocs.size() + W.mutexes.size() + W.spins.size() +
				W.timers.size() + W.works.size());
}
uint64_t timer_callbacks()
{
	return w().callbacks;
}

} // namespace ksim

// ---- The services interface -------------------------------------------------

using namespace ksim;

extern "C" {

void ks_printk(const char *fmt, ...)
{
	char buf[1024];
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	int level = -1;
	const char *text = buf;
	// The kernel's level prefix is a \001 byte and a digit, so KERN_INFO gives level 6 and is cut
	// from the text. A message without such a prefix keeps level -1 and its full text.
	if (buf[0] == '\001' && buf[1] >= '0' && buf[1] <= '7') {
		level = buf[1] - '0';
		text = buf + 2;
	}
	w().log.push_back({level, text, w().now});
}

void *ks_kzalloc(ks_size_t size)
{
	may_sleep("kzalloc(GFP_KERNEL)");
	if (fault(Op::alloc))
		return nullptr;
	// calloc() may return null for size 0, which the caller would take for a failure, so at least
	// one byte is allocated.
	void *p = std::calloc(1, size ? size : 1);
	w().allocs.insert(p);
	return p;
}

void ks_kfree(const void *p)
{
	if (!p)
		return;
	void *q = const_cast<void *>(p);
	// Erasing the entry also catches a second free of the same pointer, before it reaches
	// std::free().
	if (!w().allocs.erase(q))
		die("kfree of memory not allocated");
	std::free(q);
}

void ks_msleep(unsigned int ms)
{
	may_sleep("msleep");
	World &W = w();
	W.sleeps.push_back({self->name, ms, W.now});
	uint64_t until = W.now + uint64_t(ms) * 1000000;
	block([until] { return w().now >= until; }, until);
}

struct ks_mutex {
	Mutex m;
};

struct ks_mutex *ks_mutex_create(const char *name)
{
	if (fault(Op::mutex_create))
		return nullptr;
	auto *m = new ks_mutex;
	m->m.name = name;
	w().mutexes.insert(&m->m);
	return m;
}

void ks_mutex_destroy(struct ks_mutex *m)
{
	if (m->m.holder)
		die("destroying the held mutex " + m->m.name);
	w().mutexes.erase(&m->m);
	delete m;
}

void ks_mutex_lock(struct ks_mutex *m)
{
	may_sleep("mutex_lock");
	if (m->m.holder == self)
		die("recursive lock of " + m->m.name);
	if (m->m.holder)
		block([m] { return m->m.holder == nullptr; });
	// No second test of the holder is needed: pick() saw it null just before handing over, and no
	// other thread runs in between.
	m->m.holder = self;
}

void ks_mutex_unlock(struct ks_mutex *m)
{
	need_owner("mutex_unlock");
	if (m->m.holder != self)
		die("unlock of " + m->m.name + " by a thread not holding it");
	m->m.holder = nullptr;
}

struct ks_spinlock {
	Spin s;
};

struct ks_spinlock *ks_spinlock_create(void)
{
	if (fault(Op::spinlock_create))
		return nullptr;
	auto *s = new ks_spinlock;
	w().spins.insert(&s->s);
	return s;
}

void ks_spinlock_destroy(struct ks_spinlock *s)
{
	w().spins.erase(&s->s);
	delete s;
}

unsigned long ks_spin_lock_irqsave(struct ks_spinlock *s)
{
	need_owner("spin_lock_irqsave");
	// one processor: a spinlock found taken can never be released
	if (s->s.held)
		die("spinlock deadlock");
	s->s.held = true;
	w().spins_held++;
	// The flags are the depth before this call: the outermost lock returns 0, one nested in it 1.
	// As the unlock puts that value back instead of counting down, nested sections have to end in
	// reverse order.
	return static_cast<unsigned long>(w().irqs_off++);
}

void ks_spin_unlock_irqrestore(struct ks_spinlock *s, unsigned long flags)
{
	if (!s->s.held)
		die("unlock of a free spinlock");
	s->s.held = false;
	w().spins_held--;
	w().irqs_off = static_cast<int>(flags);
}

unsigned long ks_local_irq_save(void)
{
	need_owner("local_irq_save");
	return static_cast<unsigned long>(w().irqs_off++);
}

void ks_local_irq_restore(unsigned long flags)
{
	w().irqs_off = static_cast<int>(flags);
}

// One simulated processor, and the simulation's lock orders every hand-over.
void ks_smp_mb(void) {}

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
	if (t->t.in_callback)
		die("hrtimer_cancel from the timer's own callback");
	// Callbacks run to their end inside advance_time(), so there is none in progress to wait for,
	// and clearing armed is the whole cancellation.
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
	// The callback is not run here but from advance_time(), once the threads are all blocked. For
	// a timer already armed, this just replaces the expiry.
	t->t.expires = w().now;
	t->t.armed = true;
}

// hrtimer_forward with the callback's current time.
void ks_timer_forward_now(struct ks_timer *t, ks_u64 interval)
{
	if (!t->t.in_callback)
		die("hrtimer_forward_now outside the timer's callback");
	uint64_t now = w().now;
	if (now < t->t.expires)
		return;
	if (interval < 1)
		interval = 1;
	uint64_t delta = now - t->t.expires;
	// Skips the missed periods and lands on the first one after now: expiry 1000, interval 400 and
	// now 1900 give delta 900 and orun 2, so the expiry goes to 1800 and then to 2200.
	if (delta >= interval) {
		uint64_t orun = delta / interval;
		t->t.expires += orun * interval;
		if (t->t.expires > now)
			return;
	}
	t->t.expires += interval;
}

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
	// Each item has a thread of its own, so two items can interleave at their blocking calls. It
	// stays blocked until the first queueing or until the item is destroyed.
	wk->thread = new_thread(
	    "work", [wk] { return wk->pending || wk->destroyed; }, [wk] { worker_body(wk); });
	w().works.insert(wk);
	return k;
}

int ks_work_queue(struct ks_work *k)
{
	need_owner("queue_work");
	// As with queue_work(), a queueing made before the item has started merges into the pending
	// one.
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
	if (wk->thread == self)
		die("flush_work from the work item itself");
	// The kernel's lock validator holds the running item's class while it runs and takes
	// the flushed item's: one class twice is reported as recursive locking.
	for (const Work *running : w().works)
		if (running->thread == self && running->name == wk->name)
			die("flush_work of a \"" + wk->name +
			    "\" work item from one of the same lock class (possible recursive locking)");
	// Fixes the queueings to wait for: with queued_seq 3 and done_seq 2, the third is still
	// pending or running. An item never queued has 0 in both and returns at once.
	uint64_t target = wk->queued_seq;
	if (wk->done_seq >= target && !wk->pending)
		return;
	block([wk, target] { return wk->done_seq >= target && !wk->pending; });
}

void ks_work_destroy(struct ks_work *k)
{
	may_sleep("cancel_work_sync");
	Work *wk = &k->wk;
	// Cancels a run that has not started, while one in progress goes on to its end. destroyed then
	// makes the worker leave its loop.
	wk->pending = false;
	wk->destroyed = true;
	SimThread *t = wk->thread;
	if (!t->done)
		block([t] { return t->done; });
	// The worker reads wk until it ends, so it is joined before the item is deleted.
	reap(t);
	w().works.erase(wk);
	delete k;
}

int ks_gpio_request_array(const struct ks_gpio *array, ks_size_t num)
{
	World &W = w();
	Fault &f = W.faults[static_cast<size_t>(Op::gpio_request)];
	if (fault(Op::gpio_request))
		return f.err ? f.err : -KS_EBUSY;
	for (ks_size_t i = 0; i < num; i++) {
		Line &l = W.lines[array[i].gpio];
		// All or nothing: a line already taken gives back those requested before it in this call,
		// though they keep the level the request gave them. An array naming one line twice fails
		// here too.
		if (l.requested) {
			for (ks_size_t j = 0; j < i; j++)
				W.lines[array[j].gpio].requested = false;
			return -KS_EBUSY;
		}
		l.requested = true;
		l.label = array[i].label ? array[i].label : "";
		if (array[i].flags == 0 && l.level != 0) {
			// output, initially low: the request itself drives the line low
			l.level = 0;
			W.writes.push_back({W.now, array[i].gpio, 0, true, true});
		}
	}
	return 0;
}

void ks_gpio_free_array(const struct ks_gpio *array, ks_size_t num)
{
	for (ks_size_t i = 0; i < num; i++) {
		Line &l = w().lines[array[i].gpio];
		if (!l.requested)
			die("gpio_free of a line not requested");
		l.requested = false;
	}
}

void ks_gpio_set_raw(unsigned int gpio, int value)
{
	World &W = w();
	Line &l = W.lines[gpio];
	l.level = value ? 1 : 0;
	W.writes.push_back({W.now, gpio, l.level, l.requested, false});
	// The observer runs inside the write, so it must not block when the write comes from a timer
	// callback. Its reference points into writes, and another write or a clear from within it may
	// leave that dangling.
	if (W.gpio_observer)
		W.gpio_observer(W.writes.size() - 1, W.writes.back());
}

static bool user_ok(unsigned long uaddr, unsigned long n)
{
	for (auto &[base, len] : w().user)
		if (uaddr >= base && uaddr - base <= len && n <= len - (uaddr - base))
			return true;
	return false;
}

unsigned long ks_copy_to_user(unsigned long uaddr, const void *src, unsigned long n)
{
	may_sleep("copy_to_user");
	// A refused copy moves nothing and returns n, the number of bytes not copied; partial copies
	// do not occur here.
	if (fault(Op::copy_to_user) || !user_ok(uaddr, n))
		return n;
	std::memcpy(reinterpret_cast<void *>(uaddr), src, n);
	return 0;
}

unsigned long ks_copy_from_user(void *dst, unsigned long uaddr, unsigned long n)
{
	may_sleep("copy_from_user");
	if (fault(Op::copy_from_user) || !user_ok(uaddr, n))
		return n;
	std::memcpy(dst, reinterpret_cast<const void *>(uaddr), n);
	return 0;
}

int ks_register_chrdev_region(ks_dev_t from, unsigned int count, const char *name)
{
	World &W = w();
	if (fault(Op::register_region))
		return -KS_EBUSY;
	// The whole range is checked before any number is entered, so a refusal leaves the map
	// unchanged.
	for (unsigned i = 0; i < count; i++)
		if (W.regions.count(from + i))
			return -KS_EBUSY;
	for (unsigned i = 0; i < count; i++)
		W.regions[from + i] = name;
	return 0;
}

int ks_alloc_chrdev_region(ks_dev_t *dev, unsigned int baseminor, unsigned int count,
			   const char *name)
{
	World &W = w();
	if (fault(Op::alloc_region))
		return -KS_EBUSY;
	// dynamic majors are handed out from 254 downwards
	for (unsigned major = 254; major >= 234; major--) {
		// One registered number is enough to rule out its major, whatever the minor.
		bool used = false;
		for (auto &[d, n] : W.regions)
			if (KS_MAJOR(d) == major)
				used = true;
		if (used)
			continue;
		*dev = KS_MKDEV(major, baseminor);
		for (unsigned i = 0; i < count; i++)
			W.regions[*dev + i] = name;
		return 0;
	}
	return -KS_EBUSY;
}

void ks_unregister_chrdev_region(ks_dev_t from, unsigned int count)
{
	for (unsigned i = 0; i < count; i++)
		if (!w().regions.erase(from + i))
			die("unregister of a device number not registered");
}

struct ks_cdev {
	Cdev c;
};

int ks_cdev_add(struct ks_cdev **out, void *priv, ks_dev_t devno, unsigned int count)
{
	World &W = w();
	Fault &f = W.faults[static_cast<size_t>(Op::cdev_add)];
	if (fault(Op::cdev_add))
		return f.err ? f.err : -KS_ENOMEM;
	auto *c = new ks_cdev{{priv, devno, count}};
	W.cdevs.insert(&c->c);
	*out = c;
	return 0;
}

void ks_cdev_del(struct ks_cdev *c)
{
	// Looked up by address before anything is read, so a second deletion stops here.
	if (!w().cdevs.erase(&c->c))
		die("cdev_del of a cdev not added");
	delete c;
}

struct ks_class {
	Class cl;
};

struct ks_class *ks_class_create(const char *name)
{
	World &W = w();
	if (fault(Op::class_create))
		return nullptr;
	// A name already in use is refused with the same null as an injected failure.
	for (Class *c : W.classes)
		if (c->name == name)
			return nullptr;
	auto *c = new ks_class{{name}};
	W.classes.insert(&c->cl);
	return c;
}

void ks_class_destroy(struct ks_class *cls)
{
	World &W = w();
	// Checks the teardown order: devices have to be destroyed before their class.
	for (auto &d : W.devices)
		if (d.cls == cls)
			die("class destroyed with a device in it");
	if (!W.classes.erase(&cls->cl))
		die("class_destroy of a class not created");
	delete cls;
}

struct ks_device *ks_device_create(struct ks_class *cls, ks_dev_t devno, const char *name)
{
	World &W = w();
	if (fault(Op::device_create))
		return nullptr;
	// Names are compared across the classes, so a second device of the same name fails even in
	// another class.
	for (auto &d : W.devices)
		if (d.name == name)
			return nullptr;
	W.devices.push_back({cls, devno, name});
	// the driver only tests the handle against null; devices are found by number
	return reinterpret_cast<struct ks_device *>(cls);
}

void ks_device_destroy(struct ks_class *cls, ks_dev_t devno)
{
	World &W = w();
	auto it = std::find_if(W.devices.begin(), W.devices.end(),
			       [&](const Device &d) { return d.cls == cls && d.devno == devno; });
	if (it == W.devices.end())
		die("device_destroy of a device not created");
	W.devices.erase(it);
}

} // extern "C"
