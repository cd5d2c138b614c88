/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The simulated machine's state, shared by the files that simulate one kernel
// service each (ks_basic, ks_timer, ks_work, ks_gpio_user, ks_chrdev), the
// scheduler and the test-facing control API (ksim.cpp). Internal to driver/sim.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ksim.h"

extern "C" {
#include "core/kservices.h"
}

namespace ksim::detail
{

constexpr uint64_t kNever = UINT64_MAX;

struct SimThread {
	int id = 0;
	std::string name;
	std::function<bool()> ready; // set while blocked
	bool blocked = false;
	bool done = false;
	uint64_t wake_at = kNever; // a sleeper's wake-up time
	bool signal = false;	   // a signal is pending: interruptible waits end
	std::thread th;
};

// A wait queue: every wake-up moves gen on; a waiter runs again only then.
struct WaitQ {
	uint64_t gen = 0;
};

struct Timer {
	int (*fn)(void *) = nullptr;
	void *arg = nullptr;
	bool armed = false;
	uint64_t expires = 0;
	bool in_callback = false;
	uint64_t seq = 0;
};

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
	bool can_sleep = false; // on a controller that can sleep (an expander)
	std::string label;
};

struct RateLimit {
	bool started = false;
	uint64_t begin = 0;
	int printed = 0;
	int missed = 0;
};

struct Cdev {
	void *priv;
	uint32_t devno;
	unsigned count;
	int opens = 0; // files open on it (each holds it, as chrdev_open's cdev_get does)
};

struct Class {
	std::string name;
};

struct Fault {
	int calls = 0;
	std::set<int> fail_at; // absolute call numbers
	bool always = false;
	int err = 0;
};

struct World {
	std::mutex mu;
	std::condition_variable cv;
	std::vector<std::unique_ptr<SimThread>> threads;
	SimThread *owner = nullptr;
	int next_thread_id = 0;
	uint64_t now = 0;
	uint64_t limit = 3600ULL * 1000000000ULL;
	uint64_t latency = 0;
	uint64_t timer_seq = 0;
	uint64_t callbacks = 0;
	int in_irq = 0;
	int irqs_off = 0;
	int spins_held = 0;

	std::set<Timer *> timers;
	std::set<Work *> works;
	std::set<Mutex *> mutexes;
	std::set<Spin *> spins;
	std::set<WaitQ *> waitqs;
	std::set<void *> allocs;

	std::map<unsigned, Line> lines;
	// Lines taken from a device-tree node: KS_GPIO_NODE_LINE + index.
	std::vector<GpioSpec> node_lines;
	// How many node line numbers were ever given out: a write to one of them after its
	// node let it go is a fault; a number of that range never given is a number like any.
	size_t node_lines_given = 0;
	int node_refs = 0; // child references not yet put
	std::vector<GpioWrite> writes;
	std::function<void(size_t, const GpioWrite &)> gpio_observer;
	std::vector<LogLine> log;
	std::array<RateLimit, KS_MSG_KINDS> ratelimits;
	std::vector<SleepCall> sleeps;
	std::map<uintptr_t, unsigned long> user;
	std::map<uint32_t, std::string> regions;
	std::set<Cdev *> cdevs;
	std::set<Cdev *> deleted_cdevs; // cdev_del'ed, held by open files
	std::set<Class *> classes;
	std::vector<Device> devices;
	std::array<Fault, static_cast<size_t>(Op::count_)> faults;
};

World &w();

// The simulated thread running on this host thread, and the world lock it holds.
extern thread_local SimThread *self;
extern thread_local std::unique_lock<std::mutex> *held;

// ---- Scheduler (scheduler.cpp) ----------------------------------------------

// Blocks the calling simulated thread until ready() holds (checked whenever it
// could run) or virtual time reaches wake_at.
void block(std::function<bool()> ready, uint64_t wake_at = kNever);
// Hands the processor on; used by a thread that ends (exiting) or blocks.
void dispatch(bool exiting);
SimThread *new_thread(const std::string &name, std::function<bool()> ready,
		      std::function<void()> body);
void reap(SimThread *t);

SimThread *find_thread(int id);

// ---- Timers (ks_timer.cpp), for the scheduler -------------------------------

// Fire time of the earliest armed timer (with the interrupt latency), or kNever.
uint64_t next_timer(Timer **out);
void run_timer(Timer *t);

// ---- Failure injection (ksim.cpp) -------------------------------------------

// Counts a call of op; true when this call is to fail.
bool fault(Op op);

// ---- Death checks (checks.cpp) ----------------------------------------------
//
// What would hang or crash a kernel, or what its debug options (lockdep,
// might_sleep, debug objects) report, aborts the test program with a
// description. Every such check lives in checks.cpp.

[[noreturn]] void die(const std::string &what);
// The caller is the simulated thread that runs now.
void need_owner(const char *op);
// The caller may sleep: not in the timer callback, interrupts on, no spinlock.
void may_sleep(const char *op);
// mutex_lock of a mutex the caller holds.
void check_not_holder(const Mutex &m);
void check_unlock(const Mutex &m);
void check_destroy(const Mutex &m);
// spin_lock of a taken spinlock: one processor, so it can never be released.
void check_spin_free(const Spin &s);
void check_spin_held(const Spin &s);
// A timer callback ends with interrupts on and no spinlock held, and a restart
// moves its expiry forward.
void check_timer_return(const Timer &t, int r, uint64_t expires_before);
void check_in_callback(const Timer &t, const char *op);
void check_not_in_callback(const Timer &t, const char *op);
// flush_work neither of the running item itself nor of one of its lock class.
void check_flush(const Work &wk);
// class_destroy with a device still in it.
void check_class_empty(const void *cls);
// Virtual time beyond the limit the test set: a runaway test.
void check_time_limit(uint64_t t);
// No thread can run and no event is due.
[[noreturn]] void die_deadlock(const std::string &threads);
// Frees and releases of what was never allocated, requested or registered.
void check_released(bool was_there, const char *what);

} // namespace ksim::detail
