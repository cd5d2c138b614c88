// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Fuzz target for the driver on its host simulation: the module's parameters set to arbitrary
// values (known and unknown model names, any lines, angles, gears, speeds and directions),
// motor_module_init with an optional failing kernel service, then arbitrary ioctl commands and
// 16-byte records on both axis devices with virtual time passing in between, and the unload.
// A movement is waited for only when the driver's own arithmetic says it ends in the first 10
// minutes of virtual time, so the simulation's limit (1 h) catches one that never ends.
// Checked: no crash or sanitizer report, no GPIO write to a line the parameters do not name,
// the reserved bytes of the records it fills are zero, results are 0 or negative errors (or a
// length), and no kernel object is left after the unload or a failed load.
#include "testing/fuzz_input.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/axis_file.h"
#include "sim/ksim.h"

extern "C" {
#include "core/motor_dev.h"
#include "core/motor_module.h"
#include "core/motor_ramp.h"
#include "include/uapi/panstep.h"
}

namespace
{

const char *const models[] = {"24BYJ48_64", "35BYJ46_30", "24BYJ48_25", "24BYJ48_32",
			      "35BYJ46_22P3"};
std::string model_text[MOTOR_AXES];

void read_params(fuzz_reader &in, int axis, struct motor_params &p)
{
	p.support = in.byte() % 4 != 0;
	uint8_t m = in.byte();
	if (m < 0xF0) {
		p.model = const_cast<char *>(models[m % 5]);
	} else if (m == 0xFF) {
		p.model = nullptr;
	} else {
		model_text[axis].clear();
		for (int n = in.byte() % 24; n > 0; n--)
			model_text[axis] += static_cast<char>(in.byte());
		p.model = model_text[axis].data();
	}
	int base = axis * 10;
	p.gpio_a = in.small(8, base);
	p.gpio_b = in.small(8, base);
	p.gpio_c = in.small(8, base);
	p.gpio_d = in.small(8, base);
	p.gpio_opp = in.small(3);
	p.pwm_set = in.small(3);
	p.interface = in.small(3);
	p.max_speed = in.u16();
	p.direction = in.small(5, -2);
	p.forward_direction = in.small(3);
	p.start_angle = static_cast<short>(in.u16());
	p.end_angle = static_cast<short>(in.u16());
	p.phy_start_angle = static_cast<short>(in.u16());
	p.phy_end_angle = static_cast<short>(in.u16());
	p.construct_master_teeth = in.u16();
	p.construct_slave_teeth = in.u16();
	p.acc_dec_disable = in.small(3);
}

const unsigned commands[] = {MOTOR_IOC_GET_INFO, MOTOR_IOC_GET_STATUS, MOTOR_IOC_SET_LIMIT,
			     MOTOR_IOC_ACTION, MOTOR_IOC_DUMP};

// Virtual time by which every movement the target waits for has ended. The sleeps of an input
// of libFuzzer's default length (4096 bytes) add at most 35 minutes, so a legitimate input stays
// under the 1 h limit.
constexpr uint64_t wait_deadline_ns = 10ULL * 60 * 1000000000;

// How long the action keeps the caller waiting when it is accepted, from the axis's state now,
// aimed as motor_motion.c aims it; the engine's step count wraps to 16 bits. A slow speed or a
// large gear ratio makes a legitimate movement last hours.
ks_u64 waited_ns(const motor_dev *dev, const motor_action &a)
{
	const motor_config *cfg = dev->config;
	ks_s16 lo, hi, target;
	motor_allowed_range(dev, a.flags, &lo, &hi);
	switch (a.type) {
	case MOTOR_ACTION_ROTATE:
		target = static_cast<ks_s8>(a.value & 0xFF) > 0 ? hi : lo;
		break;
	case MOTOR_ACTION_ABS_MOVE:
		target = a.value;
		break;
	case MOTOR_ACTION_REL_MOVE:
		target = static_cast<ks_s16>(dev->steps + a.value);
		if (!(a.flags & MOTOR_FLAG_NO_CLAMP))
			target = target > hi ? hi : target < lo ? lo : target;
		break;
	case MOTOR_ACTION_CALIBRATE:
	case MOTOR_ACTION_CALIBRATE_STAY: {
		// the sweep against the end stop, then at most the physical range back
		ks_s16 freq = speed_to_freq(cfg, static_cast<ks_s16>(cfg->max_speed));
		auto span = static_cast<ks_s16>(cfg->phy_max_steps - cfg->phy_min_steps);
		auto sweep = static_cast<ks_s16>(angle_to_steps(cfg, 10) + span);
		return motor_move_duration_ns(cfg, sweep, freq) +
		       motor_move_duration_ns(cfg, span, freq);
	}
	default:
		return 0;
	}
	ks_u16 speed = a.speed < cfg->max_speed ? a.speed : cfg->max_speed;
	return motor_move_duration_ns(cfg, static_cast<ks_s16>(target - dev->steps),
				      speed_to_freq(cfg, static_cast<ks_s16>(speed)));
}

bool zero(const uint8_t *p, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		if (p[i] != 0)
			return false;
	}
	return true;
}

void one_ioctl(fuzz_reader &in, panstep_sim::File *files)
{
	uint8_t op = in.byte();
	int axis = op & 1;
	int kind = op >> 1 & 7;
	if (kind == 7) {
		ksim::sleep_ms(in.byte() * 4u);
		return;
	}
	if (files[axis].dev == nullptr)
		return;
	unsigned cmd = kind < 5 ? commands[kind] : static_cast<unsigned>(in.i32());
	uint8_t record[MOTOR_IOC_RECORD_SIZE];
	for (uint8_t &b : record)
		b = in.byte();
	if (cmd == MOTOR_IOC_ACTION) {
		motor_action a;
		memcpy(&a, record, sizeof(a));
		if (ksim::now_ns() + waited_ns(files[axis].dev, a) > wait_deadline_ns)
			a.flags &= ~MOTOR_FLAG_WAIT;
		memcpy(record, &a, sizeof(a));
	}
	long rc = panstep_sim::ioctl_dev(files[axis], cmd, kind == 6 ? nullptr : record);
	FUZZ_REQUIRE(rc <= 0);
	if (rc == 0 && cmd == MOTOR_IOC_GET_INFO)
		FUZZ_REQUIRE(zero(record + offsetof(struct motor_info, reserved), 3));
	if (rc == 0 && cmd == MOTOR_IOC_GET_STATUS) {
		motor_status s;
		memcpy(&s, record, sizeof(s));
		FUZZ_REQUIRE(zero(s.reserved, sizeof(s.reserved)));
		FUZZ_REQUIRE(s.direction == 1 || s.direction == -1);
	}
}

// The lines of the parameters loaded: the only ones the driver may drive. (A release drives
// the axis's lines idle even when no movement holds them, so "requested" is no invariant.)
std::vector<unsigned> own_lines;

void writes_only_to_own_lines(size_t, const ksim::GpioWrite &w)
{
	for (unsigned l : own_lines) {
		if (l == w.line)
			return;
	}
	fprintf(stderr, "write to line %u, which is no line of the parameters; the log:\n", w.line);
	for (const ksim::LogLine &l : ksim::log())
		fprintf(stderr, "<%d>%s", l.level, l.text.c_str());
	abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 4)
		return 0;
	fuzz_reader in{data, size};
	ksim::reset();
	ksim::set_gpio_observer(writes_only_to_own_lines);
	motor_major = 151;
	uint8_t fault = in.byte();
	if (fault & 0x80)
		ksim::fail_nth(static_cast<ksim::Op>(fault % static_cast<int>(ksim::Op::count_)),
			       1 + (fault >> 4 & 7));
	for (int axis = 0; axis < MOTOR_AXES; axis++)
		read_params(in, axis, motor_params[axis]);
	struct motor_params saved[MOTOR_AXES] = {motor_params[0], motor_params[1]};
	own_lines.clear();
	for (const struct motor_params &p : saved) {
		if (p.support) {
			for (int line : {p.gpio_a, p.gpio_b, p.gpio_c, p.gpio_d})
				own_lines.push_back(static_cast<unsigned>(line));
		}
	}

	int loaded = motor_module_init();
	FUZZ_REQUIRE(loaded <= 0);
	if (loaded == 0) {
		panstep_sim::File files[MOTOR_AXES];
		for (int axis = 0; axis < MOTOR_AXES; axis++)
			panstep_sim::open_dev(KS_MKDEV(151, axis), false, &files[axis]);
		while (in.more())
			one_ioctl(in, files);
		for (panstep_sim::File &f : files) {
			if (f.dev != nullptr)
				panstep_sim::close_dev(f);
		}
		motor_module_exit();
	}
	FUZZ_REQUIRE(ksim::shutdown().empty());
	return 0;
}
