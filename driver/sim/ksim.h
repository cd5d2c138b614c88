/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Host simulation of the kernel services the stepper driver calls.
//
// One simulated processor: exactly one simulated thread runs at a time (the
// test's main thread, a work-item thread or a thread the test spawned), and
// it runs until it blocks (msleep, a taken mutex, flush_work, ...). When no
// thread can run, virtual time jumps to the next event: a timer expiry,
// whose callback then runs as the "interrupt", or a sleeper's wake-up.
// Outcomes therefore never depend on the host's scheduling, and long
// movements take no real time. Misuse that would hang or crash a kernel
// (sleeping in the timer callback or under a spinlock, a deadlock,
// re-locking a mutex) aborts the test program with a description.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ks_poll; // the kernel's poll table, as the driver sees it
struct ks_cdev; // a character device the driver added

namespace ksim
{

enum class Op {
	alloc, // ks_kzalloc
	mutex_create,
	spinlock_create,
	timer_create,
	work_create,
	register_region, // ks_register_chrdev_region
	alloc_region,	 // ks_alloc_chrdev_region
	cdev_add,
	class_create,
	device_create,
	gpio_request,
	copy_to_user,
	copy_from_user,
	count_
};

struct LogLine {
	int level; // 3 error, 6 info, -1 default (no prefix)
	std::string text;
	uint64_t t_ns;
};

struct GpioWrite {
	uint64_t t_ns;
	unsigned line;
	int level;
	bool requested;	 // the line was requested when written
	bool by_request; // the level set by requesting the line as an output
};

// A sleep: msleep, or a bounded interruptible wait on a wait queue (its bound).
struct SleepCall {
	std::string thread;
	unsigned ms;
	uint64_t t_ns;
	bool interruptible = false;
};

struct Region {
	uint32_t devno;
	std::string name;
};

struct Device {
	const void *cls;
	uint32_t devno;
	std::string name;
};

// Starts a fresh simulated machine; the calling thread becomes its running
// thread. Everything recorded so far is dropped.
void reset();
// Waits (in virtual time) for every simulated thread to end, then checks
// that no kernel object is left; returns a description of leftovers.
std::string shutdown();

uint64_t now_ns();
// Virtual time after which the simulation aborts (a runaway test).
void set_time_limit_ns(uint64_t limit);
// Delay between a timer's expiry and its callback (interrupt latency).
void set_irq_latency_ns(uint64_t ns);

// Lets virtual time run until pred() holds or timeout_ns pass; returns pred().
bool run_until(const std::function<bool()> &pred, uint64_t timeout_ns);
// Lets virtual time run for ms milliseconds (the calling thread sleeps).
void sleep_ms(unsigned ms);
// A simulated thread running fn; join() waits for it in virtual time.
int spawn(const std::string &name, std::function<void()> fn);
void join(int id);
// Makes a signal pending on a simulated thread: its interruptible waits
// (wait queues, mutex_lock_interruptible) end with -EINTR, now and until the
// signal is taken. Its uninterruptible ones go on.
void signal(int id);
// poll() of the simulated kernel on one file: once(table) is the driver's
// poll; it runs again after a wake-up of a queue it registered with. The
// mask, 0 when timeout_ms ran out (negative: no bound), -EINTR on a signal.
int poll(const std::function<unsigned(::ks_poll *)> &once, int timeout_ms);
// Takes the calling thread's pending signal, as the return to user space
// delivers it; true when there was one.
bool take_signal();

// Failure injection: the nth call of op from now on fails (1 = the next).
void fail_nth(Op op, int nth);
// Every call of op fails until cleared.
void fail_always(Op op, bool on = true);
// Error number cdev_add and gpio requests fail with (negative).
void set_fail_errno(Op op, int err);
int calls(Op op);

// User memory: only mapped ranges can be copied to and from.
unsigned long user_map(void *p, unsigned long len);
void user_unmap(void *p);

// Records.
const std::vector<LogLine> &log();
void clear_log();
const std::vector<GpioWrite> &gpio_writes();
void clear_gpio_writes();
int gpio_level(unsigned line); // -1: never written
// Called after each GPIO write is recorded, on the writing thread (for a step, inside the
// timer callback), with the write's index in gpio_writes(). reset() removes it.
void set_gpio_observer(std::function<void(size_t index, const GpioWrite &)> fn);
bool gpio_requested(unsigned line);
// Puts a line on a controller that can sleep (gpiod_cansleep), as an I2C expander's are.
void set_gpio_can_sleep(unsigned line, bool on = true);

// A simulated device-tree node (driver/sim/ks_node.cpp): one-cell and string properties,
// children, and the specifiers of each "<con_id>-gpios" property.
struct GpioSpec {
	unsigned line;
	bool active_low = false;
};
struct DtNode {
	std::string name;
	std::map<std::string, std::vector<uint32_t>> cells;
	std::map<std::string, std::string> strings;
	std::map<std::string, std::vector<GpioSpec>> gpios;
	std::vector<DtNode> children;
};
// The platform driver's probe of a "cambase,panstep" node (the kernel binding's module.c):
// the axes from the node; the lines it takes stay held until remove(), or are let go at
// once when the probe fails, as devm does.
int probe(const DtNode &node);
void remove();
// Child references taken and not yet put.
int node_refs();

const std::vector<SleepCall> &sleeps();
void clear_sleeps();
std::vector<Region> regions();
std::vector<std::string> classes();
std::vector<Device> devices();
int cdev_count();
// The priv of the character device covering devno, or null.
void *cdev_priv(uint32_t devno);
// The character device covering devno, held as an open file holds it (chrdev_open's
// cdev_get), or null; cdev_put drops it, and the last drop of a deleted one releases it
// (motor_cdev_release), as the kernel's cdev_put does.
::ks_cdev *cdev_get(uint32_t devno);
void *cdev_priv(const ::ks_cdev *c);
void cdev_put(::ks_cdev *c);
// Kernel objects alive (allocations, locks, wait queues, timers, work items).
int live_objects();
// Timer callbacks run so far.
uint64_t timer_callbacks();

} // namespace ksim
