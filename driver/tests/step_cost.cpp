// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// A 10,000-step movement on the simulation, for measuring the step handler
// with callgrind:
//   valgrind --tool=callgrind --toggle-collect=step_timer_fire panstep-step-cost
// then divide the collected instructions by the ticks printed here.
#include <cstdio>

#include "sim/ksim.h"

extern "C" {
#include "core/motor_dev.h"
#include "core/motor_module.h"
}

int main()
{
	ksim::reset();
	struct motor_params x {
	};
	x.support = 1;
	x.model = const_cast<char *>("24BYJ48_64");
	x.gpio_a = 10;
	x.gpio_b = 11;
	x.gpio_c = 12;
	x.gpio_d = 13;
	x.direction = 1;
	x.forward_direction = 1;
	x.end_angle = 1000;
	x.phy_end_angle = 1000;
	x.construct_master_teeth = 1;
	x.construct_slave_teeth = 1;
	motor_params[0] = x;
	motor_params[1] = motor_param_defaults;
	motor_params[1].support = 0;
	if (motor_module_init() != 0)
		return 1;
	motor_dev *d = motor_devs[0];
	uint64_t before = ksim::timer_callbacks();
	motor_move_to(d, 10000, 0, MOTOR_FLAG_WAIT);
	uint64_t ticks = ksim::timer_callbacks() - before;
	std::printf("steps %d ticks %llu virtual %.3f s\n", d->steps,
		    static_cast<unsigned long long>(ticks), ksim::now_ns() / 1e9);
	motor_module_exit();
	std::string left = ksim::shutdown();
	return left.empty() ? 0 : 1;
}
