// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Movements and calibration through an open file: where each action ends, the ranges and
// clamps, the wait flag, stops, retargets, closing a file mid-movement. Where the backend
// records the coils, also what they were given: the half-step sequence, one step per
// position, the idle levels and the release of the lines.
#include "contract.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>

namespace panstep_contract
{
namespace
{

class Motion : public Contract
{
protected:
	CoilSteps x_steps(int start_phase = 0, int phase_step = 1, bool gpio_opp = false)
	{
		return rig().coils()->steps('x', start_phase, phase_step, gpio_opp);
	}
	void clear_coils()
	{
		if (rig().coils())
			rig().coils()->clear();
	}
};

// Steps with their direction from the table indexes: +1 or -1 each.
int net_steps(const CoilSteps &t, int start_phase)
{
	int n = 0, prev = start_phase;
	for (int k : t.phase) {
		n += (k - prev + 8) % 8 == 1 ? 1 : -1;
		prev = k;
	}
	return n;
}

TEST_F(Motion, HalfStepSequenceBothWaysWithOneStepPerPositionAndIdleLinesAfter)
{
	load(x_axis_set());
	Axis x("x-motor");
	expect_lines_idle_and_released('x', 0);
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 100, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 100);
	if (rig().coils()) {
		CoilSteps up = x_steps();
		ASSERT_EQ(up.step_ns.size(), 100u);
		EXPECT_EQ(up.bad_patterns, 0);
		for (int i = 0; i < 100; i++)
			ASSERT_EQ(up.phase[i], (i + 1) % 8) << "step " << i;
		EXPECT_EQ(up.idle_ns.size(), 1u);
	}
	expect_lines_idle_and_released('x', 0);

	clear_coils();
	ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, -30, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 70);
	EXPECT_EQ(x.status().direction, -1);
	if (rig().coils()) {
		CoilSteps down = x_steps(phase_at(100));
		ASSERT_EQ(down.step_ns.size(), 30u);
		for (int i = 0; i < 30; i++)
			ASSERT_EQ(down.phase[i], phase_at(100 - i - 1)) << "step " << i;
		EXPECT_EQ(down.bad_transitions, 0);
	}
	expect_lines_idle_and_released('x', 0);
}

TEST_F(Motion, PhaseStepParameterSetsTheWalkThroughThePhaseTable)
{
	if (!rig().takes_params())
		SKIP_WITHOUT_PARAMS();
	const struct {
		const char *direction;
		int phase_step;
	} cases[] = {{"-1", -1}, {"2", 2}};
	for (const auto &c : cases) {
		Params p = x_axis_set();
		set_param(p, 'X', "DIRECTION", c.direction);
		load(p);
		{
			Axis x("x-motor");
			ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 12, 0, MOTOR_FLAG_WAIT), 0);
			EXPECT_EQ(x.status().steps, 12);
			if (rig().coils()) {
				CoilSteps t = x_steps(0, c.phase_step);
				ASSERT_EQ(t.step_ns.size(), 12u) << c.direction;
				for (int i = 0; i < 12; i++)
					EXPECT_EQ(t.phase[i], phase_at((i + 1) * c.phase_step))
					    << c.direction << " step " << i;
			}
		}
		unload();
	}
}

TEST_F(Motion, GpioOppInvertsEveryLevelAndIdlesHigh)
{
	if (!rig().takes_params())
		SKIP_WITHOUT_PARAMS();
	Params p = x_axis_set();
	set_param(p, 'X', "GPIO_OPP", "1");
	load(p);
	expect_lines_idle_and_released('x', 1);
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 40, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 40);
	if (!rig().coils())
		return;
	// Taking the lines makes them outputs at the idle level (initially high), never through
	// the low level, which energises the coils.
	EXPECT_EQ(rig().coils()->requests_at('x', 0), 0);
	CoilSteps t = x_steps(0, 1, true);
	ASSERT_EQ(t.step_ns.size(), 40u);
	EXPECT_EQ(t.bad_patterns, 0);
	for (int i = 0; i < 40; i++)
		ASSERT_EQ(t.phase[i], (i + 1) % 8);
	expect_lines_idle_and_released('x', 1);
}

TEST_F(Motion, WaitFlagReturnsAfterTheIdleWrite)
{
	load(x_axis_set());
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ROTATE, 1, 600, MOTOR_FLAG_WAIT), 0);
	uint64_t returned = rig().now_ns();
	motor_status s = x.status();
	EXPECT_EQ(s.steps, 227);
	EXPECT_EQ(s.is_rotating, 0);
	if (!rig().coils())
		return;
	CoilSteps t = x_steps();
	ASSERT_EQ(t.idle_ns.size(), 1u);
	EXPECT_LE(t.idle_ns[0], returned);
	EXPECT_EQ(t.step_ns.size(), 227u);
}

TEST_F(Motion, RotateAndRelativeMovesUseTheirRanges)
{
	load(x_axis_set());
	Axis x("x-motor");
	const struct {
		int32_t type;
		int16_t value;
		uint32_t flags;
		int16_t want;
	} cases[] = {
	    {MOTOR_ACTION_ROTATE, 1, 0, 227},
	    {MOTOR_ACTION_ROTATE, 0x0100, 0, 0}, // direction byte 0: the low end
	    {MOTOR_ACTION_ROTATE, 5, MOTOR_FLAG_PHY, 284},
	    {MOTOR_ACTION_ROTATE, -1, MOTOR_FLAG_PHY, -56},
	    {MOTOR_ACTION_ROTATE, 127, MOTOR_FLAG_PHY, 284},
	    {MOTOR_ACTION_ROTATE, 0x0080, MOTOR_FLAG_PHY, -56}, // byte -128
	    {MOTOR_ACTION_ROTATE, 127, 0, 227},
	    {MOTOR_ACTION_ROTATE, -1, 0, 0},
	    {MOTOR_ACTION_ROTATE, 127, MOTOR_FLAG_PHY, 284},
	    {MOTOR_ACTION_ROTATE, 0, MOTOR_FLAG_PHY, -56},
	    {MOTOR_ACTION_ABS_MOVE, 100, 0, 100},
	    {MOTOR_ACTION_ABS_MOVE, 100, 0, 100}, // already there: no step
	    {MOTOR_ACTION_REL_MOVE, -500, 0, 0},  // clamped to the low end
	    {MOTOR_ACTION_REL_MOVE, 100, 0, 100},
	    {MOTOR_ACTION_REL_MOVE, 500, MOTOR_FLAG_PHY, 284},
	    {MOTOR_ACTION_ABS_MOVE, 100, 0, 100},
	    {MOTOR_ACTION_REL_MOVE, -500, MOTOR_FLAG_NO_CLAMP, -400},
	};
	for (const auto &c : cases) {
		int16_t from = x.status().steps;
		clear_coils();
		ASSERT_EQ(x.action(c.type, c.value, 0, c.flags | MOTOR_FLAG_WAIT), 0);
		EXPECT_EQ(x.status().steps, c.want) << c.type << " " << c.value;
		EXPECT_EQ(x.status().is_rotating, 0);
		if (!rig().coils())
			continue;
		CoilSteps t = x_steps(phase_at(from));
		EXPECT_EQ(int(t.step_ns.size()), std::abs(c.want - from))
		    << c.type << " " << c.value;
		EXPECT_EQ(net_steps(t, phase_at(from)), c.want - from) << c.type << " " << c.value;
		EXPECT_EQ(t.bad_transitions, 0);
		EXPECT_EQ(t.idle_ns.size(), 1u) << c.type << " " << c.value; // also without a step
	}
}

TEST_F(Motion, RelativeMovesClampToTheirRange)
{
	load(x_axis_set());
	Axis x("x-motor");
	const struct {
		int16_t delta;
		uint32_t flags;
		int16_t end;
	} cases[] = {
	    {-500, 0, 0},
	    {-500, MOTOR_FLAG_NO_CLAMP, -400},
	    {-500, MOTOR_FLAG_PHY, -56},
	    {5000, 0, 227},
	    {5000, MOTOR_FLAG_PHY, 284},
	    {400, MOTOR_FLAG_NO_CLAMP, 500}, // even beyond the mechanical range
	    {250, 0, 227},
	};
	for (const auto &c : cases) {
		ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 100, 0, MOTOR_FLAG_WAIT), 0);
		ASSERT_EQ(x.status().steps, 100);
		clear_coils();
		EXPECT_EQ(x.action(MOTOR_ACTION_REL_MOVE, c.delta, 0, c.flags | MOTOR_FLAG_WAIT),
			  0);
		EXPECT_EQ(x.status().steps, c.end) << "delta " << c.delta << " flags " << c.flags;
		if (rig().coils()) {
			EXPECT_EQ(net_steps(x_steps(phase_at(100)), phase_at(100)), c.end - 100)
			    << "delta " << c.delta << " flags " << c.flags;
		}
	}
}

TEST_F(Motion, RequestDuringMovementRetargets)
{
	load(x_axis_set());
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 227, 100), 0); // 113 Hz: 150 steps in 1.3 s
	for (int i = 0; i < 5000 && x.status().steps < 30; i++)
		rig().sleep_ms(1);
	ASSERT_LT(x.status().steps, 150);
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 150, 0, MOTOR_FLAG_WAIT), 0);
	EXPECT_EQ(x.status().steps, 150);
	if (!rig().coils())
		return;
	CoilSteps t = x_steps();
	EXPECT_EQ(t.step_ns.size(), 150u);
	EXPECT_EQ(t.bad_transitions, 0);
	EXPECT_EQ(t.idle_ns.size(), 1u); // one movement: the lines idle once, at its end
}

TEST_F(Motion, StopOnAnIdleAxisChangesNothing)
{
	load(x_axis_set());
	Axis x("x-motor");
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 200, 0, MOTOR_FLAG_WAIT), 0);
	expect_lines_idle_and_released('x', 0);
	clear_coils();
	uint64_t t0 = rig().now_ns();
	EXPECT_EQ(x.action(MOTOR_ACTION_STOP, 0), 0);
	if (rig().virtual_time()) {
		EXPECT_EQ(rig().now_ns(), t0); // returns at once
	}
	motor_status s = x.status();
	EXPECT_EQ(s.steps, 200);
	EXPECT_EQ(s.is_rotating, 0);
	if (rig().coils()) {
		CoilSteps t = x_steps(phase_at(200));
		EXPECT_TRUE(t.step_ns.empty());
		EXPECT_TRUE(t.idle_ns.empty());
		EXPECT_EQ(t.bad_patterns, 0);
	}
}

TEST_F(Motion, CalibrationRunsThroughTheTravelAndRefusesActionsMeanwhile)
{
	load(x_axis_set());
	Axis x("x-motor");
	// 10 degrees = 113 steps; travel -56..284. Run against the high end: +453 steps.
	const struct {
		int32_t type;
		int16_t dir;
		std::vector<int> runs;
		int16_t end;
	} cases[] = {
	    {MOTOR_ACTION_CALIBRATE_STAY, 1, {453}, 284},
	    {MOTOR_ACTION_CALIBRATE, 1, {453, -340}, -56},
	    {MOTOR_ACTION_CALIBRATE_STAY, -1, {-453}, -56},
	    {MOTOR_ACTION_CALIBRATE, 2, {453}, 284}, // 2 is not forward_direction: stays
	    {MOTOR_ACTION_CALIBRATE, -1, {-453, 340}, 284},
	};
	// A calibration sets the position at its end, not the phase: each run goes on from the
	// table index where the previous one left the coils.
	int phase = 0;
	for (const auto &c : cases) {
		clear_coils();
		ASSERT_EQ(x.action(c.type, c.dir, 0, 0), 0);
		EXPECT_EQ(x.status().is_calibrating, 1);
		EXPECT_EQ(x.action(MOTOR_ACTION_STOP, 0), -EBUSY);
		EXPECT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 10), -EBUSY);
		EXPECT_EQ(x.action(c.type, c.dir), -EBUSY);
		EXPECT_EQ(x.set_limit(0, 0), 0);
		ASSERT_TRUE(x.wait_idle());
		EXPECT_EQ(x.status().steps, c.end);
		if (!rig().coils())
			continue;
		CoilSteps t = x_steps(phase);
		ASSERT_EQ(t.idle_ns.size(), c.runs.size()) << c.type << " " << c.dir;
		EXPECT_EQ(t.bad_transitions, 0);
		// Count the steps between idle writes: one run per calibration movement.
		size_t s = 0;
		int prev = phase;
		for (size_t r = 0; r < c.runs.size(); r++) {
			int n = 0;
			while (s < t.step_ns.size() && t.step_ns[s] < t.idle_ns[r]) {
				n += (t.phase[s] - prev + 8) % 8 == 1 ? 1 : -1;
				prev = t.phase[s];
				s++;
			}
			EXPECT_EQ(n, c.runs[r]) << "run " << r;
		}
		if (!t.phase.empty())
			phase = t.phase.back();
	}
	// With the wait flag the call returns when the calibration is over.
	ASSERT_EQ(x.action(MOTOR_ACTION_CALIBRATE_STAY, -1, 0, MOTOR_FLAG_WAIT), 0);
	motor_status s = x.status();
	EXPECT_EQ(s.is_calibrating, 0);
	EXPECT_EQ(s.is_rotating, 0);
	EXPECT_EQ(s.steps, -56);
}

// The next event on f within timeout_ms, or a record of type 0.
motor_event next_event(AxisFile &f, int timeout_ms)
{
	motor_event e = {};
	if (f.poll(timeout_ms) & POLLIN) {
		EXPECT_EQ(f.read(&e, sizeof(e)), long(sizeof(e)));
	}
	return e;
}

TEST_F(Motion, EachMovementAndCalibrationEndsWithItsEvent)
{
	load(x_axis_set());
	int error = 0;
	std::unique_ptr<AxisFile> f = rig().open("x-motor", O_NONBLOCK, &error);
	ASSERT_TRUE(f) << error;
	Axis x("x-motor");
	motor_event e;
	EXPECT_EQ(f->poll(0), 0);
	EXPECT_EQ(f->read(&e, sizeof(e)), -EAGAIN);

	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 50, 0, MOTOR_FLAG_WAIT), 0);
	e = next_event(*f, 5000);
	EXPECT_EQ(e.seq, 1u);
	EXPECT_EQ(e.type, MOTOR_EVENT_ARRIVED);
	EXPECT_EQ(e.steps, 50);
	EXPECT_LE(e.time_ns, rig().now_ns());

	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 227, 100), 0); // 113 Hz: about 2 s
	for (int i = 0; i < 5000 && x.status().steps < 60; i++)
		rig().sleep_ms(1);
	ASSERT_EQ(x.action(MOTOR_ACTION_STOP, 0), 0);
	e = next_event(*f, 5000);
	EXPECT_EQ(e.seq, 2u);
	EXPECT_EQ(e.type, MOTOR_EVENT_STOPPED);
	EXPECT_EQ(e.steps, x.status().steps);
	EXPECT_LT(e.steps, 227);

	ASSERT_EQ(x.action(MOTOR_ACTION_CALIBRATE_STAY, 1, 0, MOTOR_FLAG_WAIT), 0);
	e = next_event(*f, 5000);
	EXPECT_EQ(e.seq, 3u);
	EXPECT_EQ(e.type, MOTOR_EVENT_CALIBRATED);
	EXPECT_EQ(e.steps, 284);
	EXPECT_EQ(f->poll(0), 0); // nothing more
}

// With forward_direction -1 the axis counts the other way: the run against an end and the
// way back are mirrored, and so is where a calibration that stays ends.
TEST_F(Motion, CalibrationFollowsTheForwardDirection)
{
	if (!rig().takes_params())
		SKIP_WITHOUT_PARAMS();
	const struct {
		const char *fwd;
		int16_t dir;
		bool stay;
		std::vector<int> runs;
		int16_t end;
	} cases[] = {
	    {"1", 1, true, {453}, 284},		{"1", 1, false, {453, -340}, -56},
	    {"1", 2, false, {453}, 284},	{"1", -1, false, {-453, 340}, 284},
	    {"1", -1, true, {-453}, -56},	{"-1", 1, true, {-453}, -56},
	    {"-1", 1, false, {-453, 340}, 284}, {"-1", -1, false, {453, -340}, -56},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message()
			     << "fwd " << c.fwd << " dir " << c.dir << " stay " << c.stay);
		Params p = x_axis_set();
		set_param(p, 'X', "FORWARD_DIRECTION", c.fwd);
		load(p);
		{
			Axis x("x-motor");
			ASSERT_EQ(
			    x.action(c.stay ? MOTOR_ACTION_CALIBRATE_STAY : MOTOR_ACTION_CALIBRATE,
				     c.dir, 0, MOTOR_FLAG_WAIT),
			    0);
			EXPECT_EQ(x.status().is_calibrating, 0);
			EXPECT_EQ(x.status().steps, c.end);
			if (rig().coils()) {
				CoilSteps t = x_steps();
				EXPECT_EQ(t.bad_transitions, 0);
				std::vector<int> runs;
				size_t s = 0;
				int prev = 0;
				for (uint64_t idle : t.idle_ns) {
					int n = 0;
					for (; s < t.step_ns.size() && t.step_ns[s] < idle; s++) {
						n += (t.phase[s] - prev + 8) % 8 == 1 ? 1 : -1;
						prev = t.phase[s];
					}
					runs.push_back(n);
				}
				EXPECT_EQ(runs, c.runs);
			}
		}
		unload();
	}
}

TEST_F(Motion, ClosingAFileDuringAMovementIdlesTheLinesUntilTheNextStep)
{
	load(x_axis_set());
	Axis x("x-motor");
	auto other = std::make_unique<Axis>("x-motor");
	ASSERT_TRUE(other->is_open());
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 60, 100), 0); // 113 Hz
	for (int i = 0; i < 5000 && x.status().steps < 10; i++)
		rig().sleep_ms(1);
	other.reset();
	CoilRecord *c = rig().coils();
	if (c && rig().virtual_time()) { // at once, before the next step
		int lit = 0;
		for (int coil = 0; coil < 4; coil++)
			lit += c->level('x', coil);
		if (x.status().is_rotating) {
			EXPECT_EQ(lit, 0);
		}
	}
	ASSERT_TRUE(x.wait_idle());
	EXPECT_EQ(x.status().steps, 60);
	if (c) {
		CoilSteps t = x_steps();
		EXPECT_EQ(t.step_ns.size(), 60u);
		ASSERT_EQ(t.idle_ns.size(), 2u); // the close, then the end of the movement
		EXPECT_LT(t.idle_ns[0], t.step_ns.back());
	}
	// closing the last file leaves the lines idle too
	x.close();
	expect_lines_idle_and_released('x', 0);
}

} // namespace
} // namespace panstep_contract
