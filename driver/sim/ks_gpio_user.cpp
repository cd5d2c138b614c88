// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Simulated GPIO lines by number and user memory (the kernel binding's
// ks_gpio_user.c): every line write is recorded with its virtual time; user
// copies succeed only inside ranges the test mapped.
#include <cstring>

#include "sim_world.h"

extern "C" {
#include "core/kservices.h"
}

using namespace ksim;
using namespace ksim::detail;

// A line taken from a node: the simulated line and the flags of its specifier.
static const GpioSpec *node_line(unsigned gpio)
{
	World &W = w();
	if (!KS_GPIO_IS_NODE_LINE(gpio))
		return nullptr;
	size_t i = gpio - KS_GPIO_NODE_LINE;
	return i < W.node_lines.size() ? &W.node_lines[i] : nullptr;
}

// A number a node gave out, held now or not.
static bool node_number(unsigned gpio)
{
	return KS_GPIO_IS_NODE_LINE(gpio) && gpio - KS_GPIO_NODE_LINE < w().node_lines_given;
}

extern "C" {

int ks_gpio_request_array(const struct ks_gpio *array, ks_size_t num)
{
	World &W = w();
	Fault &f = W.faults[static_cast<size_t>(Op::gpio_request)];
	if (fault(Op::gpio_request))
		return f.err ? f.err : -KS_EBUSY;
	for (ks_size_t i = 0; i < num; i++) {
		if (node_line(array[i].gpio))
			continue; // held by the device
		Line &l = W.lines[array[i].gpio];
		if (l.requested) {
			for (ks_size_t j = 0; j < i; j++)
				W.lines[array[j].gpio].requested = false;
			return -KS_EBUSY;
		}
		l.requested = true;
		l.label = array[i].label ? array[i].label : "";
		// an output at its initial level: the request itself drives the line
		int init = array[i].flags & KS_GPIOF_OUT_INIT_HIGH ? 1 : 0;
		if (l.level != init) {
			l.level = init;
			W.writes.push_back({W.now, array[i].gpio, init, true, true});
		}
	}
	return 0;
}

void ks_gpio_free_array(const struct ks_gpio *array, ks_size_t num)
{
	for (ks_size_t i = 0; i < num; i++) {
		if (node_line(array[i].gpio))
			continue;
		Line &l = w().lines[array[i].gpio];
		check_released(l.requested, "gpio_free of a line not requested");
		l.requested = false;
	}
}

void ks_gpio_set_raw(unsigned int gpio, int value)
{
	World &W = w();
	if (node_number(gpio)) {
		const GpioSpec *s = node_line(gpio);
		check_released(s != nullptr, "a write to a node line not held");
		if (!s)
			return;
		// the logical value: an active-low line is inverted
		gpio = s->line;
		value = (value ? 1 : 0) ^ (s->active_low ? 1 : 0);
	}
	Line &l = W.lines[gpio];
	l.level = value ? 1 : 0;
	W.writes.push_back({W.now, gpio, l.level, l.requested, false});
	if (W.gpio_observer)
		W.gpio_observer(W.writes.size() - 1, W.writes.back());
}

int ks_gpio_cansleep(unsigned int gpio)
{
	if (const GpioSpec *s = node_line(gpio))
		gpio = s->line;
	auto it = w().lines.find(gpio);
	return it != w().lines.end() && it->second.can_sleep;
}

static bool user_ok(unsigned long uaddr, unsigned long n)
{
	for (auto &[base, len] : w().user)
		if (uaddr >= base && uaddr - base <= len && n <= len - (uaddr - base))
			return true;
	return false;
}

unsigned long ks_copy_to_user(void *uptr, const void *src, unsigned long n)
{
	auto uaddr = reinterpret_cast<unsigned long>(uptr);
	may_sleep("copy_to_user");
	if (fault(Op::copy_to_user) || !user_ok(uaddr, n))
		return n;
	std::memcpy(reinterpret_cast<void *>(uaddr), src, n);
	return 0;
}

unsigned long ks_copy_from_user(void *dst, const void *uptr, unsigned long n)
{
	auto uaddr = reinterpret_cast<unsigned long>(uptr);
	may_sleep("copy_from_user");
	if (fault(Op::copy_from_user) || !user_ok(uaddr, n))
		return n;
	std::memcpy(dst, reinterpret_cast<const void *>(uaddr), n);
	return 0;
}

} // extern "C"
