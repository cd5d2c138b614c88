// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "harness.h"

#include <utility>

namespace panstep_test
{

// Sets up the driver on the simulation and reads back what it did there. One set of standard
// values feeds both the module parameters and the device tree nodes, so the two descriptions of an
// axis agree. Driver::SetUp resets the simulation with both axes off; a test then fills
// motor_params and calls load(), and TearDown unloads before it asks the simulation what is left.
// OpenPanAxis starts from a loaded and opened pan axis.
struct motor_params standard_params(int axis)
{
	struct motor_params p {
	};
	const auto &l = axis == 0 ? kXLines : kYLines;
	p.support = 1;
	p.model = const_cast<char *>("24BYJ48_64");
	p.gpio_a = static_cast<int>(l[0]);
	p.gpio_b = static_cast<int>(l[1]);
	p.gpio_c = static_cast<int>(l[2]);
	p.gpio_d = static_cast<int>(l[3]);
	p.max_speed = 900;
	p.direction = 1;
	p.forward_direction = 1;
	p.start_angle = 10;
	p.end_angle = 350;
	p.phy_start_angle = 0;
	p.phy_end_angle = 355;
	p.construct_master_teeth = 1;
	p.construct_slave_teeth = 1;
	return p;
}

ksim::DtNode standard_child(int axis)
{
	const struct motor_params p = standard_params(axis);
	const std::pair<const char *, int> cells[] = {
	    {"max-speed", p.max_speed},
	    {"direction", p.direction},
	    {"forward-direction", p.forward_direction},
	    {"start-angle", p.start_angle},
	    {"end-angle", p.end_angle},
	    {"phy-start-angle", p.phy_start_angle},
	    {"phy-end-angle", p.phy_end_angle},
	    {"construct-master-teeth", p.construct_master_teeth},
	    {"construct-slave-teeth", p.construct_slave_teeth},
	};
	ksim::DtNode c;
	c.name = axis == 0 ? "pan" : "tilt";
	c.strings["cambase,model"] = p.model;
	for (int line : {p.gpio_a, p.gpio_b, p.gpio_c, p.gpio_d})
		c.gpios["motor-gpios"].push_back({static_cast<unsigned>(line)});
	for (const auto &[prop, value] : cells)
		c.cells[std::string("cambase,") + prop] = {static_cast<uint32_t>(value)};
	return c;
}

ksim::DtNode standard_node(bool pan, bool tilt)
{
	ksim::DtNode n;
	n.name = "panstep";
	if (pan)
		n.children.push_back(standard_child(0));
	if (tilt)
		n.children.push_back(standard_child(1));
	return n;
}

// load() runs the driver's init on whatever these globals hold at that moment, so call this first.
void set_params(const struct motor_params &x, const struct motor_params &y)
{
	motor_params[0] = x;
	motor_params[1] = y;
}

std::vector<int> runs(const std::array<unsigned, 4> &lines, int start)
{
	std::vector<int> out;
	int run = 0, prev = start;
	for (const Frame &f : frames(lines)) {
		if (f.idle) {
			if (run)
				out.push_back(run);
			// prev is kept across the idle write, so the next run has to go on from the phase
			// where this one ended.
			run = 0;
			continue;
		}
		// Adding 8 keeps the difference positive before the modulo: 7 to 0 gives 1, forward; 0 to
		// 7 gives 15 % 8 = 7, backward; a repeated phase gives 0 and adds 10000.
		int d = (f.phase - prev + 8) % 8;
		run += d == 1 ? 1 : d == 7 ? -1 : 10000;
		prev = f.phase;
	}
	if (run)
		out.push_back(run);
	return out;
}

int log_count(int level, const std::string &text)
{
	int n = 0;
	for (const auto &l : ksim::log())
		if (l.level == level && l.text == text)
			n++;
	return n;
}

std::string log_text()
{
	std::string s;
	for (const auto &l : ksim::log())
		s += "<" + std::to_string(l.level) + ">" + l.text;
	return s;
}

void Driver::SetUp()
{
	ksim::reset();
	struct motor_params off {
	};
	off.support = 0;
	set_params(off, off);
	// A load with major 0 stores the number it was given here, so each test starts again from 151.
	motor_major = 151;
}

void Driver::TearDown()
{
	unload();
	std::string left = ksim::shutdown();
	EXPECT_EQ(left, "") << "kernel objects left behind";
}

int Driver::load()
{
	int r = motor_module_init();
	// The exit function may run only after an init that succeeded; unload() relies on this flag
	// and can be called twice.
	loaded_ = r == 0;
	return r;
}

void Driver::unload()
{
	if (loaded_)
		motor_module_exit();
	loaded_ = false;
}

void Driver::settle(int axis, uint64_t timeout_ms)
{
	motor_dev *d = dev(axis);
	ASSERT_NE(d, nullptr);
	bool rest = ksim::run_until(
	    [d] {
		    return !d->is_rotating && !d->is_calibrating && !d->config->hw->running &&
			   !d->cmd_pending;
	    },
	    timeout_ms * 1000000ULL);
	ASSERT_TRUE(rest) << "axis still moving after " << timeout_ms << " ms of virtual time";
	// let the runner release the lines
	ksim::sleep_ms(2);
}

void OpenPanAxis::SetUp()
{
	Driver::SetUp();
	struct motor_params off {
	};
	set_params(standard_params(0), off);
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(open_dev(KS_MKDEV(151, 0), false, &f_), 0);
	d_ = f_.dev;
}

void OpenPanAxis::TearDown()
{
	// SetUp may have stopped at a failed ASSERT before the open, and gtest still calls TearDown.
	// The file is closed before the driver is unloaded.
	if (f_.dev)
		close_dev(f_);
	Driver::TearDown();
}

} // namespace panstep_test
