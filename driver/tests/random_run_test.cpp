// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// A long seeded random run on the simulation: 100,000 commands over both axes (movements,
// retargets, stops, limits, calibrations, opens and closes of the nodes) with virtual time
// running between them, and after every command the invariants:
//  - the position each axis reports equals the signed count of its coils' steps, and at rest
//    also the position of a model mechanism that loses steps only against its end stops;
//  - every step is one phase away from the step before;
//  - no step goes past an end stop except while calibrating (which pushes against one);
//  - an axis at rest by its status has its coils idle;
//  - every accepted command ends exactly once: one event per movement started from rest (a
//    retarget joins the movement under way), checked whenever both axes are at rest.
// PANSTEP_RANDOM_SEED picks another seed; a failure names the seed and the command.
#include "harness.h"

#include <cstdlib>
#include <random>

namespace
{

using panstep_test::File;

constexpr int kCommands = 100000;
constexpr uint64_t kMs = 1000000;

const unsigned kPhasePattern[8] = {0x1, 0x3, 0x2, 0x6, 0x4, 0xc, 0x8, 0x9}; // A = bit 0

int phase_of(unsigned pattern)
{
	for (int k = 0; k < 8; k++)
		if (kPhasePattern[k] == pattern)
			return k;
	return -1;
}

// One axis as the coils and a mechanism with end stops see it.
struct Coils {
	std::array<unsigned, 4> lines;
	motor_dev *dev = nullptr;
	unsigned levels = 0; // the lines' last written levels, A = bit 0
	int last_phase = 0;  // phase of the last step (rotate_index at load)
	bool idle = true;    // the last frame was the idle pattern
	long count = 0;	     // signed steps since the last calibration ended
	int mech = 0;	     // the mechanism's position
	std::string fault;   // the first broken rule seen in the trace

	void write(unsigned line, int level)
	{
		for (unsigned i = 0; i < 4; i++)
			if (lines[i] == line)
				levels = (levels & ~(1u << i)) | (unsigned(level) << i);
		if (line == lines[3])
			frame();
	}
	void frame()
	{
		if (levels == 0) {
			idle = true;
			return;
		}
		idle = false;
		int k = phase_of(levels);
		int d = k < 0				? 0
			: (k - last_phase + 8) % 8 == 1 ? 1
			: (last_phase - k + 8) % 8 == 1 ? -1
							: 0;
		if (d == 0) {
			note("a frame that is not one phase from the last step");
			return;
		}
		last_phase = k;
		count += d;
		const motor_config *cfg = dev->config;
		if (mech + d >= cfg->phy_min_steps && mech + d <= cfg->phy_max_steps)
			mech += d;
		else if (!dev->is_calibrating)
			note("a step past an end stop outside a calibration");
	}
	void note(const std::string &what)
	{
		if (fault.empty())
			fault = what + " (position " + std::to_string(dev->steps) + ")";
	}
};

// Two axes with short travels: pan 0..20 degrees (227 steps, stops at -56 and 284), tilt
// 0..30 degrees (120 steps, stops at -8 and 128).
struct motor_params axis(int a)
{
	struct motor_params p = panstep_test::standard_params(a);
	p.model = const_cast<char *>(a == 0 ? "24BYJ48_64" : "35BYJ46_30");
	p.start_angle = 0;
	p.end_angle = static_cast<short>(a == 0 ? 20 : 30);
	p.phy_start_angle = static_cast<short>(a == 0 ? -5 : -2);
	p.phy_end_angle = static_cast<short>(a == 0 ? 25 : 32);
	p.construct_master_teeth = 10;
	p.construct_slave_teeth = 10;
	return p;
}

class RandomRun : public panstep_test::Driver
{
protected:
	struct Axis {
		Coils coils;
		File watch;		     // open for the whole run: counts the events
		std::vector<File> more;	     // opened and closed at random
		long chains = 0, events = 0; // movements started from rest, events read
		int last_event_steps = 0;
	};

	long status(Axis &a, motor_status &st)
	{
		st = {};
		return panstep_test::ioctl_dev(a.watch, MOTOR_IOC_GET_STATUS, &st);
	}
	void drain(Axis &a)
	{
		motor_event buf[MOTOR_EVENT_QUEUE_LEN];
		a.watch.nonblock = true;
		long n;
		while ((n = panstep_sim::read_dev(a.watch, buf, sizeof(buf))) > 0) {
			for (long i = 0; i < n / long(sizeof(motor_event)); i++) {
				a.events++;
				a.last_event_steps = buf[i].steps;
				if (buf[i].type == MOTOR_EVENT_CALIBRATED)
					a.coils.count = a.coils.dev->steps; // the position it set
			}
		}
	}
	// The invariants that hold at any moment between commands; empty when they do.
	std::string check(Axis &a)
	{
		motor_status st;
		if (status(a, st) != 0)
			return "status failed";
		drain(a);
		if (!a.coils.fault.empty())
			return a.coils.fault;
		if (!st.is_calibrating && st.steps != a.coils.count)
			return "status position " + std::to_string(st.steps) + " but coil steps " +
			       std::to_string(a.coils.count);
		if (!st.is_rotating && !st.is_calibrating) {
			if (!a.coils.idle)
				return "at rest with its coils energised";
			if (st.steps != a.coils.mech)
				return "at rest at " + std::to_string(st.steps) +
				       " but the mechanism is at " + std::to_string(a.coils.mech);
		}
		if (a.events > a.chains)
			return "more events than movements";
		return "";
	}
	// Both axes at rest and every event made: exactly one per movement.
	std::string check_ends(Axis &a)
	{
		drain(a);
		if (a.events != a.chains)
			return std::to_string(a.chains) + " movements but " +
			       std::to_string(a.events) + " events";
		if (a.chains && a.last_event_steps != a.coils.dev->steps)
			return "the last event's position is not the axis's";
		return "";
	}

	// One random command on axis a; its result checked against the rules of the command.
	std::string command(Axis &a, std::mt19937 &rng)
	{
		auto pick = [&](int n) { return static_cast<int>(rng() % unsigned(n)); };
		motor_status before;
		status(a, before);
		const motor_config *cfg = a.coils.dev->config;
		int r = pick(100);
		motor_action act{};
		act.speed = static_cast<ks_u16>(pick(3) ? 0 : pick(900));
		act.flags =
		    (pick(128) == 0 ? MOTOR_FLAG_WAIT : 0) | (pick(4) == 0 ? MOTOR_FLAG_PHY : 0);
		if (r < 30) {
			act.type = MOTOR_ACTION_ABS_MOVE;
			act.value =
			    static_cast<ks_s16>(cfg->phy_min_steps - 10 +
						pick(cfg->phy_max_steps - cfg->phy_min_steps + 20));
		} else if (r < 55) {
			act.type = MOTOR_ACTION_REL_MOVE;
			act.value = static_cast<ks_s16>(pick(401) - 200);
		} else if (r < 65) {
			act.type = MOTOR_ACTION_ROTATE;
			act.value = static_cast<ks_s16>(pick(2) ? 1 : -1);
		} else if (r < 77) {
			act.type = MOTOR_ACTION_STOP;
		} else if (r < 79) {
			act.type = pick(2) ? MOTOR_ACTION_CALIBRATE : MOTOR_ACTION_CALIBRATE_STAY;
			act.value = static_cast<ks_s16>(pick(2) ? 1 : -1);
		} else if (r < 87) {
			motor_limit lim{};
			lim.limit_min = static_cast<ks_s16>(pick(cfg->max_steps + 1));
			lim.limit_max =
			    static_cast<ks_s16>(lim.limit_min + pick(cfg->max_steps + 1));
			return panstep_test::ioctl_dev(a.watch, MOTOR_IOC_SET_LIMIT, &lim) == 0
				   ? ""
				   : "limits refused";
		} else if (r < 94) {
			File &f = a.more.emplace_back();
			return panstep_test::open_dev(a.coils.dev->devno, false, &f) == 0
				   ? ""
				   : "open failed";
		} else {
			if (!a.more.empty()) {
				size_t i =
				    static_cast<size_t>(pick(static_cast<int>(a.more.size())));
				panstep_test::close_dev(a.more[i]);
				a.more.erase(a.more.begin() + static_cast<long>(i));
			}
			return "";
		}
		long res = panstep_test::ioctl_dev(a.watch, MOTOR_IOC_ACTION, &act);
		if (before.is_calibrating)
			return res == -KS_EBUSY ? ""
						: "an action during a calibration was not refused";
		if (act.type == MOTOR_ACTION_ABS_MOVE) {
			ks_s16 lo, hi;
			motor_allowed_range(a.coils.dev, act.flags, &lo, &hi);
			if (res != ((act.value < lo || act.value > hi) ? -KS_EINVAL : 0))
				return "move-to answered " + std::to_string(res);
		} else if (res != 0) {
			return "action " + std::to_string(act.type) + " answered " +
			       std::to_string(res);
		}
		bool moves = act.type != MOTOR_ACTION_STOP && res == 0;
		bool calibration =
		    act.type == MOTOR_ACTION_CALIBRATE || act.type == MOTOR_ACTION_CALIBRATE_STAY;
		// from rest a movement starts (and ends once); under way it retargets
		if (moves && (calibration || !before.is_rotating))
			a.chains++;
		return "";
	}
};

TEST_F(RandomRun, HundredThousandCommandsKeepEveryInvariant)
{
	unsigned seed = 20261225;
	if (const char *s = std::getenv("PANSTEP_RANDOM_SEED"))
		seed = static_cast<unsigned>(std::strtoul(s, nullptr, 0));
	SCOPED_TRACE("seed " + std::to_string(seed) + " (PANSTEP_RANDOM_SEED)");
	std::mt19937 rng(seed);

	panstep_test::set_params(axis(0), axis(1));
	ASSERT_EQ(load(), 0);
	std::array<Axis, 2> axes;
	for (int i = 0; i < 2; i++) {
		axes[i].coils.lines = i == 0 ? panstep_test::kXLines : panstep_test::kYLines;
		axes[i].coils.dev = dev(i);
		ASSERT_EQ(panstep_test::open_dev(dev(i)->devno, false, &axes[i].watch), 0);
	}
	ksim::set_gpio_observer([&](size_t, const ksim::GpioWrite &w) {
		if (!w.by_request)
			for (Axis &a : axes)
				a.coils.write(w.line, w.level);
	});
	ksim::set_time_limit_ns(~0ULL);

	long rests = 0;
	for (int n = 1; n <= kCommands; n++) {
		Axis &a = axes[rng() % 2];
		std::string why = command(a, rng);
		ksim::sleep_ms(rng() % 3);
		for (int i = 0; i < 2 && why.empty(); i++)
			why = check(axes[i]);
		if (why.empty() && n % 1000 == 0) {
			// let both axes come to rest: every movement has made its event
			for (int i = 0; i < 2; i++)
				settle(i);
			ksim::sleep_ms(3);
			for (int i = 0; i < 2 && why.empty(); i++)
				why = check_ends(axes[i]);
			rests++;
			ksim::clear_gpio_writes();
		}
		if (!why.empty())
			FAIL() << "seed " << seed << ", command " << n << " (on "
			       << a.coils.dev->config->name << "): " << why << " (x-motor at "
			       << axes[0].coils.dev->steps << ", y-motor at "
			       << axes[1].coils.dev->steps << ")";
	}
	for (Axis &a : axes) {
		for (File &f : a.more)
			panstep_test::close_dev(f);
		panstep_test::close_dev(a.watch);
	}
	ksim::set_gpio_observer(nullptr);
	printf("random run: seed %u, %d commands, %ld and %ld movements, %ld rests, %.1f s of "
	       "virtual time\n",
	       seed, kCommands, axes[0].chains, axes[1].chains, rests, ksim::now_ns() / 1e9);
}

} // namespace
