// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The axes from a "cambase,panstep" device-tree node on the simulation: properties and their
// defaults, the same validation as the parameters, the lines held as descriptors with their
// flags, and probe/remove repeated.
#include "harness.h"

namespace
{

using ksim::DtNode;
using ksim::GpioSpec;
using panstep_test::kXLines;
using panstep_test::kYLines;
using panstep_test::log_count;
using panstep_test::log_text;

// The tests index the result's children by position: with both axes asked for, pan is children[0]
// and tilt is children[1].
DtNode board(bool pan, bool tilt)
{
	return panstep_test::standard_node(pan, tilt);
}

// Fixture for axes that come from a node. It tracks whether a node is bound, so that a test which
// leaves one bound, or stops early on a failed assertion, is still cleaned up in TearDown.
class Node : public panstep_test::Driver
{
protected:
	void SetUp() override
	{
		// The base set-up comes first and both axes' parameters are overwritten after it, so a
		// test that sets none starts from the defaults.
		Driver::SetUp();
		// the parameters as the loader leaves them when none is given
		panstep_test::set_params(motor_param_defaults, motor_param_defaults);
	}
	void TearDown() override
	{
		// The node has to be removed before the reference count is checked, and both happen before
		// the base class tears the simulation down.
		if (bound_)
			ksim::remove();
		EXPECT_EQ(ksim::node_refs(), 0);
		Driver::TearDown();
	}
	int probe(const DtNode &n)
	{
		int r = ksim::probe(n);
		// A failed probe must not clear the flag: a node bound earlier is still bound and TearDown
		// still has to remove it.
		bound_ = bound_ || r == 0;
		return r;
	}
	// Tests unbind through this rather than ksim::remove(), otherwise bound_ stays true and
	// TearDown removes a second time.
	void remove()
	{
		ksim::remove();
		bound_ = false;
	}
	// Joins the names in the simulation's order, each followed by a space, so two axes give
	// "x-motor y-motor " and none gives an empty string.
	static std::string devices()
	{
		std::string s;
		for (const auto &d : ksim::devices())
			s += d.name + " ";
		return s;
	}
	// A relative movement of the pan axis by steps, waited for.
	void move_pan(int steps)
	{
		panstep_test::AxisFile f;
		// A failed open returns from this helper only, not from the calling test. The caller goes
		// on and fails on its own position check.
		ASSERT_EQ(panstep_sim::open_dev(KS_MKDEV(151, 0), false, &f), 0);
		EXPECT_EQ(f.action(MOTOR_ACTION_REL_MOVE, static_cast<int16_t>(steps), 0,
				   MOTOR_FLAG_WAIT),
			  0);
		panstep_sim::close_dev(f);
		// Callers read the writes, line levels and position straight after this returns, so the
		// axis has to be settled first.
		settle(0);
	}
	bool bound_ = false;
};

// Every field the parameters set: the node's axes are the parameters' axes.
TEST_F(Node, GivesTheSameAxesAsTheParameters)
{
	panstep_test::set_params(panstep_test::standard_params(0),
				 panstep_test::standard_params(1));
	ASSERT_EQ(load(), 0);
	// Copied by value, because the probe further down fills the same motor_configs array that is
	// compared against.
	struct motor_config want[MOTOR_AXES];
	for (int axis = 0; axis < MOTOR_AXES; axis++)
		want[axis] = motor_configs[axis];
	unload();
	ksim::reset();
	// Back to the defaults before probing, so that the node alone can supply the values, and so
	// that the log check at the end, which expects no line about unused parameters, holds.
	panstep_test::set_params(motor_param_defaults, motor_param_defaults);

	ASSERT_EQ(probe(board(true, true)), 0) << log_text();
	EXPECT_EQ(devices(), "x-motor y-motor ");
	for (int axis = 0; axis < MOTOR_AXES; axis++) {
		SCOPED_TRACE(axis);
		const motor_config &got = motor_configs[axis];
		EXPECT_STREQ(got.model_name, want[axis].model_name);
		EXPECT_EQ(got.model, want[axis].model);
		EXPECT_EQ(got.max_speed, want[axis].max_speed);
		EXPECT_EQ(got.phase_step, want[axis].phase_step);
		EXPECT_EQ(got.forward_direction, want[axis].forward_direction);
		EXPECT_EQ(got.start_angle, want[axis].start_angle);
		EXPECT_EQ(got.end_angle, want[axis].end_angle);
		EXPECT_EQ(got.phy_start_angle, want[axis].phy_start_angle);
		EXPECT_EQ(got.phy_end_angle, want[axis].phy_end_angle);
		EXPECT_EQ(got.master_teeth, want[axis].master_teeth);
		EXPECT_EQ(got.slave_teeth, want[axis].slave_teeth);
		EXPECT_EQ(got.acc_dec_disable, want[axis].acc_dec_disable);
		const auto &l = axis == 0 ? kXLines : kYLines;
		for (unsigned line : l)
			EXPECT_TRUE(ksim::gpio_requested(line)) << line;
	}
	// no parameter was given: nothing to say about them
	EXPECT_EQ(log_count(6, "panstep: axes from the device tree; the per-axis module "
			       "parameters are not used\n"),
		  0);
}

// Two properties are removed and must come out as the parameters' defaults. The others carry
// negative numbers as 32-bit two's complement cells, for example 0xfffffffb, which must be read as
// -5 and not as 4294967291.
TEST_F(Node, AbsentPropertiesTakeTheParametersDefaultsAndCellsAreSigned)
{
	DtNode n = board(true, false);
	DtNode &pan = n.children[0];
	pan.cells.erase("cambase,max-speed");
	pan.cells.erase("cambase,forward-direction");
	pan.cells["cambase,direction"] = {0xffffffffu};	  // <(-1)>
	pan.cells["cambase,start-angle"] = {0xfffffffbu}; // <(-5)>
	// This is -10, which keeps the physical start below the user start of -5.
	pan.cells["cambase,phy-start-angle"] = {0xfffffff6u};
	pan.cells["cambase,acc-and-dec-disable"] = {1};
	ASSERT_EQ(probe(n), 0) << log_text();
	EXPECT_EQ(devices(), "x-motor ");
	const motor_config &c = motor_configs[0];
	EXPECT_EQ(c.max_speed, motor_param_defaults.max_speed);
	EXPECT_EQ(c.forward_direction, motor_param_defaults.forward_direction);
	EXPECT_EQ(c.phase_step, -1);
	EXPECT_EQ(c.start_angle, -5);
	EXPECT_EQ(c.phy_start_angle, -10);
	EXPECT_EQ(c.acc_dec_disable, 1);
	EXPECT_EQ(motor_devs[1], nullptr); // no tilt child: no tilt axis
}

// Only the tilt child is broken while pan stays valid, so each case also shows that a failure on
// the second axis gives back whatever was taken for the first.
TEST_F(Node, BadNodesFailTheProbeAndTakeNothing)
{
	// The edit changes the tilt child of an otherwise good node. The expected log is the specific
	// reason, which has to come before the general failure line.
	struct Case {
		const char *what;
		void (*edit)(DtNode &tilt);
		int err;
		std::string log; // the first line
	};
	const Case cases[] = {
	    {"unknown model", [](DtNode &t) { t.strings["cambase,model"] = "24byj48_64"; },
	     -KS_EINVAL, "motor model 24byj48_64 match failed\n"},
	    {"no model", [](DtNode &t) { t.strings.erase("cambase,model"); }, -KS_EINVAL,
	     "motor model (null) match failed\n"},
	    {"angles", [](DtNode &t) { t.cells["cambase,phy-end-angle"] = {300}; }, -KS_EINVAL,
	     "motor angle error: phy start:0 phy end:300 usr start:10 usr end:350\n"},
	    {"a value the parameter's type cannot hold",
	     [](DtNode &t) { t.cells["cambase,max-speed"] = {70000}; }, -KS_EINVAL,
	     "panstep: cambase,max-speed = 70000 is out of range\n"},
	    {"two cells",
	     [](DtNode &t) {
		     t.cells["cambase,end-angle"] = {1, 2};
	     },
	     -KS_EINVAL, "panstep: cambase,end-angle must be one 32-bit cell\n"},
	    {"a model given as a cell",
	     [](DtNode &t) {
		     // The string is erased first so that the property exists under this name only as a
		     // cell.
		     t.strings.erase("cambase,model");
		     t.cells["cambase,model"] = {1};
	     },
	     -KS_EINVAL, "panstep: cambase,model must be a string\n"},
	    {"three lines", [](DtNode &t) { t.gpios["motor-gpios"].pop_back(); }, -KS_EINVAL,
	     "panstep: tilt: motor-gpios must be four lines, coils A B C D (error -22)\n"},
	    {"no lines", [](DtNode &t) { t.gpios.clear(); }, -KS_ENOENT,
	     "panstep: tilt: motor-gpios must be four lines, coils A B C D (error -2)\n"},
	    {"a line on a controller that can sleep",
	     [](DtNode &) { ksim::set_gpio_can_sleep(kYLines[1]); }, -KS_EINVAL,
	     "y-motor: motor-gpios line 1 is on a controller that can sleep, which the step "
	     "timer cannot drive\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The reset has to come before the edit, because the last case marks a line in the
		// simulation itself and leaves the node alone. It also makes log()[0] belong to this case.
		ksim::reset();
		DtNode n = board(true, true);
		c.edit(n.children[1]);
		EXPECT_EQ(probe(n), c.err);
		// Stops here on an empty log, since the next checks read its first and last entries.
		ASSERT_FALSE(ksim::log().empty());
		EXPECT_EQ(ksim::log()[0].text, c.log) << log_text();
		EXPECT_EQ(ksim::log().back().text, "motor 1 init failed\n");
		EXPECT_TRUE(ksim::regions().empty());
		EXPECT_EQ(ksim::cdev_count(), 0);
		EXPECT_TRUE(ksim::devices().empty());
		EXPECT_EQ(ksim::live_objects(), 0);
		// Pan's lines are checked too, although its child had no error.
		for (const auto *l : {&kXLines, &kYLines})
			for (unsigned line : *l)
				EXPECT_FALSE(ksim::gpio_requested(line)) << line;
		EXPECT_EQ(ksim::node_refs(), 0);
		EXPECT_FALSE(motor_module_active());
	}
}

// Coil B flagged GPIO_ACTIVE_LOW: the same movement, that line inverted, idle high.
TEST_F(Node, AnActiveLowLineIsInvertedInEveryWrite)
{
	// Runs the same 40-step movement on a fresh simulation and returns every write as a line and
	// level pair, with the four levels at rest. Only the flag on coil B differs between the two
	// calls, so the traces can be compared entry by entry.
	auto trace = [this](bool b_active_low) {
		ksim::reset();
		DtNode n = board(true, false);
		n.children[0].gpios["motor-gpios"][1].active_low = b_active_low;
		EXPECT_EQ(probe(n), 0) << log_text();
		// Drops the writes made while probing, leaving only those of the movement.
		ksim::clear_gpio_writes();
		move_pan(40);
		std::vector<std::pair<unsigned, int>> w;
		for (const auto &g : ksim::gpio_writes())
			w.emplace_back(g.line, g.level);
		std::array<int, 4> rest{};
		// Read before remove(), while the axis still holds its lines.
		for (int i = 0; i < 4; i++)
			rest[i] = ksim::gpio_level(kXLines[i]);
		remove();
		return std::make_pair(w, rest);
	};
	auto [plain, plain_rest] = trace(false);
	auto [inv, inv_rest] = trace(true);
	ASSERT_FALSE(plain.empty());
	ASSERT_EQ(plain.size(), inv.size());
	for (size_t i = 0; i < plain.size(); i++) {
		ASSERT_EQ(plain[i].first, inv[i].first) << i;
		// Levels here are the physical ones. Where the plain run writes 1 to coil B the inverted
		// run must write 0, and the other three lines must match exactly.
		int want = plain[i].first == kXLines[1] ? !plain[i].second : plain[i].second;
		ASSERT_EQ(inv[i].second, want) << i;
	}
	EXPECT_EQ(plain_rest, (std::array<int, 4>{0, 0, 0, 0}));
	// At rest every coil is logically off, which for the active-low line B is a physical 1.
	EXPECT_EQ(inv_rest, (std::array<int, 4>{0, 1, 0, 0}));
}

// With cambase,gpio-opp (CONFIG_*_GPIO_OPP) the lines idle high: taking them, at the probe or
// for a movement, drives them at that level, never through the other one.
TEST_F(Node, TakingTheLinesDrivesThemAtTheAxissIdleLevel)
{
	for (bool from_node : {true, false}) {
		for (int opp : {0, 1}) {
			SCOPED_TRACE(std::string(from_node ? "node" : "parameters") + " opp " +
				     std::to_string(opp));
			// The round before left either a bound node or loaded parameters behind, and both have
			// to go before the simulation is reset.
			if (bound_)
				remove();
			unload();
			ksim::reset();
			if (from_node) {
				DtNode n = board(true, false);
				n.children[0].cells["cambase,gpio-opp"] = {
				    static_cast<uint32_t>(opp)};
				ASSERT_EQ(probe(n), 0) << log_text();
			} else {
				struct motor_params p = panstep_test::standard_params(0);
				struct motor_params off = motor_param_defaults;
				p.gpio_opp = opp;
				off.support = 0;
				panstep_test::set_params(p, off);
				ASSERT_EQ(load(), 0) << log_text();
			}
			// Nothing has been cleared since the reset, so this covers every write made while the
			// axis was being set up.
			for (const auto &g : ksim::gpio_writes())
				EXPECT_EQ(g.level, opp) << "before any movement, line " << g.line;
			for (unsigned line : kXLines)
				EXPECT_EQ(ksim::gpio_level(line), opp) << line;
			move_pan(40);
			for (const auto &g : ksim::gpio_writes()) {
				// Step writes use both levels, so only writes made by requesting a line are held
				// to the idle level. With opp 1, a request that drove a line to 0 would fail here.
				if (g.by_request) {
					EXPECT_EQ(g.level, opp)
					    << "a request drove line " << g.line;
				}
			}
			EXPECT_EQ(motor_devs[0]->steps, 40);
			for (unsigned line : kXLines)
				EXPECT_EQ(ksim::gpio_level(line), opp) << line;
		}
	}
}

TEST_F(Node, MovesOnTheNodesLinesAndParametersAreIgnoredWithALogLine)
{
	// parameters naming other lines: the node's win, and the log says so
	struct motor_params p = panstep_test::standard_params(0);
	p.gpio_a = 40;
	p.max_speed = 100;
	panstep_test::set_params(p, motor_param_defaults);
	ASSERT_EQ(probe(board(true, false)), 0) << log_text();
	EXPECT_EQ(log_count(6, "panstep: axes from the device tree; the per-axis module "
			       "parameters are not used\n"),
		  1);
	EXPECT_EQ(motor_configs[0].max_speed, 900);
	ksim::clear_gpio_writes();
	move_pan(113);
	EXPECT_EQ(panstep_test::runs(kXLines, 0), std::vector<int>{113});
	EXPECT_EQ(ksim::gpio_level(40), -1);
	EXPECT_EQ(motor_devs[0]->steps, 113);
}

// The first node has only pan and the second only tilt, so they share no axis or line. The second
// is refused all the same, and pan must keep working afterwards.
TEST_F(Node, ASecondNodeFailsAndTheFirstStaysBound)
{
	ASSERT_EQ(probe(board(true, false)), 0);
	EXPECT_EQ(ksim::probe(board(false, true)), -KS_EBUSY);
	EXPECT_EQ(log_count(3, "panstep: the axes are taken already; a second cambase,panstep "
			       "node is not supported\n"),
		  1);
	EXPECT_EQ(devices(), "x-motor ");
	for (unsigned line : kYLines)
		EXPECT_FALSE(ksim::gpio_requested(line));
	move_pan(20);
	EXPECT_EQ(motor_devs[0]->steps, 20);
}

TEST_F(Node, RemoveAndProbeAgainLeaveNothing)
{
	// Repeating the cycle shows that nothing left from one round makes the next probe fail.
	for (int round = 0; round < 3; round++) {
		SCOPED_TRACE(round);
		ASSERT_EQ(probe(board(true, true)), 0) << log_text();
		// The movement makes each round open the device and drive the lines before the removal, so
		// the checks below cover an axis that has been used.
		move_pan(10);
		remove();
		EXPECT_TRUE(ksim::regions().empty());
		EXPECT_TRUE(ksim::devices().empty());
		EXPECT_EQ(ksim::live_objects(), 0);
		for (const auto *l : {&kXLines, &kYLines})
			for (unsigned line : *l)
				EXPECT_FALSE(ksim::gpio_requested(line)) << line;
	}
	// the parameters path works after a node was bound and removed
	struct motor_params off = motor_param_defaults;
	// Switches the second axis off, which is why only x-motor is expected after the load.
	off.support = 0;
	panstep_test::set_params(panstep_test::standard_params(0), off);
	EXPECT_EQ(load(), 0);
	EXPECT_EQ(devices(), "x-motor ");
}

// Numbers of the node lines' range given as parameters, with no node: lines like any other,
// requested and written as numbers, not taken for lines a node holds (a fuzz input wrote
// them as a node's lines that no node had given).
TEST_F(Node, ParameterLinesInTheNodeRangeAreNumbersLikeAnyOther)
{
	struct motor_params p = panstep_test::standard_params(0);
	// The four coils take consecutive numbers from the start of the range, A first.
	const unsigned first = KS_GPIO_NODE_LINE;
	p.gpio_a = first;
	p.gpio_b = first + 1;
	p.gpio_c = first + 2;
	p.gpio_d = first + 3;
	struct motor_params off = motor_param_defaults;
	off.support = 0;
	panstep_test::set_params(p, off);
	ASSERT_EQ(load(), 0) << log_text();
	ksim::clear_gpio_writes();
	move_pan(20);
	const std::array<unsigned, 4> lines = {first, first + 1, first + 2, first + 3};
	// The lines are given in coil order A to D. The phase walk must read the writes to these
	// numbers as one forward run of 20 steps.
	EXPECT_EQ(panstep_test::runs(lines, 0), std::vector<int>{20});
	EXPECT_EQ(motor_devs[0]->steps, 20);
}

} // namespace
