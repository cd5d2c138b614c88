// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Simulated basic services (the kernel binding's ks_basic.c): the log with
// its levels, allocations that can fail, msleep in virtual time, mutexes,
// spinlocks and local interrupts on the one simulated processor.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "sim_world.h"

extern "C" {
#include "core/kservices.h"
}

using namespace ksim;
using namespace ksim::detail;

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
	if (buf[0] == '\001' && buf[1] >= '0' && buf[1] <= '7') {
		level = buf[1] - '0';
		text = buf + 2;
	}
	w().log.push_back({level, text, w().now});
}

// __ratelimit() with the kernel's defaults, in virtual time: 10 a kind in 5 s, and at the
// first call of the next interval one line counting those suppressed.
int ks_msg_ratelimit(enum ks_msg_kind kind)
{
	constexpr uint64_t interval = 5ULL * 1000000000ULL;
	constexpr int burst = 10;
	World &W = w();
	RateLimit &rl = W.ratelimits.at(static_cast<size_t>(kind));
	if (!rl.started || W.now - rl.begin >= interval) {
		if (rl.missed)
			W.log.push_back({4,
					 "ks_msg_ratelimit: " + std::to_string(rl.missed) +
					     " callbacks suppressed\n",
					 W.now});
		rl = {true, W.now, 0, 0};
	}
	if (rl.printed < burst) {
		rl.printed++;
		return 1;
	}
	rl.missed++;
	return 0;
}

void *ks_kzalloc(ks_size_t size)
{
	may_sleep("kzalloc(GFP_KERNEL)");
	if (fault(Op::alloc))
		return nullptr;
	void *p = std::calloc(1, size ? size : 1);
	w().allocs.insert(p);
	return p;
}

void ks_kfree(const void *p)
{
	if (!p)
		return;
	void *q = const_cast<void *>(p);
	check_released(w().allocs.erase(q) != 0, "kfree of memory not allocated");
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
	check_destroy(m->m);
	w().mutexes.erase(&m->m);
	delete m;
}

void ks_mutex_lock(struct ks_mutex *m)
{
	may_sleep("mutex_lock");
	check_not_holder(m->m);
	if (m->m.holder)
		block([m] { return m->m.holder == nullptr; });
	m->m.holder = self;
}

int ks_mutex_lock_interruptible(struct ks_mutex *m)
{
	may_sleep("mutex_lock_interruptible");
	check_not_holder(m->m);
	if (m->m.holder) {
		SimThread *me = self;
		block([m, me] { return m->m.holder == nullptr || me->signal; });
		if (m->m.holder)
			return -KS_EINTR;
	}
	m->m.holder = self;
	return 0;
}

void ks_mutex_unlock(struct ks_mutex *m)
{
	need_owner("mutex_unlock");
	check_unlock(m->m);
	m->m.holder = nullptr;
}

struct ks_spinlock {
	Spin s;
};

struct ks_spinlock *ks_spinlock_create(const char *name)
{
	(void)name; // one processor, no lock validator: every class is the same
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
	check_spin_free(s->s);
	s->s.held = true;
	w().spins_held++;
	return static_cast<unsigned long>(w().irqs_off++);
}

void ks_spin_unlock_irqrestore(struct ks_spinlock *s, unsigned long flags)
{
	check_spin_held(s->s);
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

} // extern "C"
