// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "device_run.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "sim_actions.h"

extern "C" {
#include "core/motor_dev.h"
}

namespace panstep_tool
{
namespace
{

// The real timer's periods vary by a few microseconds (at 682 Hz, 680 to 683 Hz); the ramp's
// last steps below a speed limit are 25 us and more longer than the limit's period.
constexpr uint64_t kPeriodJitter = 10000;

int axis_of(const std::string &word)
{
	return word == "x" ? 0 : word == "y" ? 1 : -1;
}

int phase_of(const std::array<int, 4> &level)
{
	// the driver's own table of the eight half-step patterns
	for (int k = 0; k < 8; k++)
		if (std::equal(level.begin(), level.end(), phase_table[k]))
			return k;
	return -1;
}

uint64_t start_of(const DeviceRun &run)
{
	return run.actions.empty() ? 0 : run.actions.front().t_ns;
}

// The calibration windows of an axis: from a calibrate action to the axis's next accepted
// movement (the driver refuses every action while it calibrates).
std::vector<std::pair<uint64_t, uint64_t>> calibrations(const std::vector<IssuedAction> &actions,
							int axis)
{
	std::vector<std::pair<uint64_t, uint64_t>> out;
	for (size_t i = 0; i < actions.size(); i++) {
		const IssuedAction &a = actions[i];
		if (a.axis != axis || a.status != 0 || a.text.rfind("calibrate", 0) != 0)
			continue;
		uint64_t end = UINT64_MAX;
		for (size_t j = i + 1; j < actions.size(); j++)
			if (actions[j].axis == axis && actions[j].moves && actions[j].status == 0) {
				end = actions[j].t_ns;
				break;
			}
		out.push_back({a.t_ns, end});
	}
	return out;
}

} // namespace

std::string parse_device_run(const std::string &text, DeviceRun *out)
{
	std::istringstream in(text);
	std::string line;
	for (int n = 1; std::getline(in, line); n++) {
		std::istringstream f(line);
		std::string kind, dev, how;
		unsigned long long ns = 0;
		bool ok = false;
		if (!(f >> kind)) {
			continue;
		} else if (kind == "action") {
			int status;
			std::string word;
			// goto names no axis: it moves both, and is an action on each (as in the
			// simulation's list of issued actions)
			ok = bool(f >> ns >> status >> dev);
			bool both = dev == "goto";
			ok = ok && (both || axis_of(dev) >= 0);
			std::string words = both ? dev : "";
			while (ok && f >> word)
				words += (words.empty() ? "" : " ") + word;
			Action a;
			ok = ok && parse_action(both ? words : dev + ":" + words, &a).empty();
			if (ok) {
				out->commands.push_back(a);
				bool moves = a.request.kind == PCTL_ACTION ||
					     a.request.kind == PCTL_LIMIT ||
					     a.request.kind == PCTL_GOTO;
				for (int axis = both ? 0 : axis_of(dev);
				     axis <= (both ? 1 : axis_of(dev)); axis++)
					out->actions.push_back({ns, axis, words, moves, status});
			}
		} else if (kind == "status") {
			int steps;
			ok = bool(f >> ns >> dev >> steps) && axis_of(dev) >= 0;
			if (ok)
				out->statuses.push_back({ns, axis_of(dev), steps});
		} else if (kind == "write") {
			unsigned line_no;
			int level, changed;
			ok = bool(f >> ns >> line_no >> level >> how >> changed) &&
			     how.size() == 1 && (level == 0 || level == 1);
			if (ok)
				out->writes.push_back({ns, line_no, level, how[0]});
		} else if (kind == "dropped") {
			ok = bool(f >> out->dropped);
		}
		if (!ok)
			return "line " + std::to_string(n) +
			       ": not a record of the guest's run: '" + line + "'";
	}
	return "";
}

std::vector<IssuedAction> device_actions(const DeviceRun &run)
{
	std::vector<IssuedAction> out = run.actions;
	uint64_t t0 = start_of(run);
	for (IssuedAction &a : out)
		a.t_ns -= t0;
	return out;
}

namespace
{

// Reads one axis's frames from the chip's writes into trace rows.
class AxisReader
{
public:
	AxisReader(int axis, const AxisSetup &ax, const AxisStepping &stepping,
		   std::vector<std::pair<uint64_t, uint64_t>> windows, Trace *t)
	    : axis_(axis), ax_(ax), step_(((stepping.phase_step % 8) + 8) % 8),
	      phase_(stepping.start_index), windows_(std::move(windows)), swept_(windows_.size()),
	      t_(t)
	{
	}

	// One write to a line of this axis (k: A..D as 0..3), at ns since the first action.
	void write(size_t k, int level, char how, uint64_t ns)
	{
		level_[k] = level;
		if (how != 's') {
			requested_ = true; // a request of the lines: a movement starts afresh
			return;
		}
		if (k == 0) {
			pending_ = 1;
			frame_ns_ = ns;
		} else if (pending_ == static_cast<int>(k)) {
			pending_++;
		}
		if (k == 3 && pending_ == 4) {
			pending_ = 0;
			frame();
		}
	}

	// The state when the run ended.
	void end(uint64_t end_ns)
	{
		if (idle_row_)
			ended();
		t_->rows.push_back(
		    {end_ns, axis_, "end", position_, -1, level_, 0, Ramp::none, false, 1});
	}

	int bad() const { return bad_; }
	int released() const { return released_; }

private:
	void frame()
	{
		std::array<int, 4> coil = level_;
		for (int &l : coil)
			l = ax_.gpio_opp ? !l : l;
		bool idle = std::all_of(coil.begin(), coil.end(), [](int l) { return !l; });
		auto win = std::find_if(windows_.begin(), windows_.end(), [&](const auto &w) {
			return frame_ns_ >= w.first && frame_ns_ < w.second;
		});
		TraceRow r{frame_ns_, axis_,	  idle ? "idle" : "step", position_, -1, level_,
			   0,	      Ramp::none, win != windows_.end(),  1};
		if (idle) {
			if (idle_row_)
				ended();
			r.calibrating = r.calibrating && moving_; // not a close while at rest
			t_->rows.push_back(r);
			idle_row_ = t_->rows.size();
			requested_ = false;
			return;
		}
		if (idle_row_ && !requested_) {
			// The lines went idle without the movement ending: a close of the device
			// (the driver's release powers the coils off; the next step drives them).
			t_->rows[idle_row_ - 1].kind = "released";
			released_++;
			idle_row_ = 0;
		} else if (idle_row_) {
			ended();
		}
		int now = phase_of(coil), d = 0;
		if (now >= 0 && (now - phase_ + 8) % 8 == step_)
			d = 1;
		else if (now >= 0 && (phase_ - now + 8) % 8 == step_)
			d = -1;
		else
			bad_++;
		if (!moving_ && win != windows_.end()) {
			// the first movement in a calibration's window is its sweep
			size_t wi = static_cast<size_t>(win - windows_.begin());
			sweep_ = !swept_[wi];
			swept_[wi] = true;
			sweep_dir_ = d;
		}
		moving_ = true;
		if (now >= 0)
			phase_ = now;
		position_ += d;
		r.position = position_;
		r.phase = now;
		r.direction = d ? d : 1;
		t_->rows.push_back(r);
	}

	// The movement before the last idle frame ended there.
	void ended()
	{
		if (moving_ && sweep_) // pressed against the stop: the driver sets the count
			position_ =
			    sweep_dir_ > 0 ? ax_.info.phy_max_steps : ax_.info.phy_min_steps;
		moving_ = sweep_ = false;
		idle_row_ = 0;
	}

	int axis_;
	const AxisSetup &ax_;
	int step_, phase_;
	std::vector<std::pair<uint64_t, uint64_t>> windows_;
	std::vector<bool> swept_;
	Trace *t_;
	std::array<int, 4> level_{};
	int pending_ = 0, position_ = 0, sweep_dir_ = 0, bad_ = 0, released_ = 0;
	uint64_t frame_ns_ = 0;
	size_t idle_row_ = 0; // 1 + the index of an idle row not yet known to end a movement
	bool requested_ = false, moving_ = false, sweep_ = false;
};

} // namespace

Trace device_trace(const DeviceRun &run, const std::array<AxisSetup, 2> &axes,
		   const std::array<AxisStepping, 2> &stepping, int *bad, int *released)
{
	Trace t;
	*bad = *released = 0;
	uint64_t t0 = start_of(run), end_ns = 0;
	std::vector<IssuedAction> actions = device_actions(run);
	for (const IssuedAction &a : actions)
		end_ns = std::max(end_ns, a.t_ns);
	for (const ChipWrite &w : run.writes)
		if (w.ns >= t0)
			end_ns = std::max(end_ns, w.ns - t0);
	for (int axis = 0; axis < 2; axis++) {
		const AxisSetup &ax = axes[axis];
		if (!ax.present)
			continue;
		AxisReader reader(axis, ax, stepping[axis], calibrations(actions, axis), &t);
		for (const ChipWrite &w : run.writes) {
			auto it = std::find(ax.lines.begin(), ax.lines.end(), w.line);
			if (it != ax.lines.end() && w.ns >= t0)
				reader.write(static_cast<size_t>(it - ax.lines.begin()), w.level,
					     w.how, w.ns - t0);
		}
		reader.end(end_ns);
		*bad += reader.bad();
		*released += reader.released();
	}
	finish_trace(&t, kPeriodJitter);
	return t;
}

std::vector<std::string> status_mismatches(const DeviceRun &run, const Trace &trace)
{
	std::vector<std::string> out;
	uint64_t t0 = start_of(run);
	for (const StatusRead &s : run.statuses) {
		const TraceRow *at = nullptr;
		for (const TraceRow &r : trace.rows)
			if (r.axis == s.axis && r.kind != "end" && r.t_ns <= s.ns - t0)
				at = &r;
		int counted = at ? at->position : 0;
		if (counted == s.steps)
			continue;
		char buf[96];
		std::snprintf(buf, sizeof(buf), "%s at %.3f s: driver %d, trace %d",
			      axis_name(s.axis), (s.ns - t0) / 1e9, s.steps, counted);
		out.push_back(buf);
	}
	return out;
}

} // namespace panstep_tool
