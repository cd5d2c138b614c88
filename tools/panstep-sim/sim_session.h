/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// One simulated run: the module loaded with its parameters on the host simulation, actions
// issued through the axis devices' ioctl entry point in virtual time, a transcript of what
// happened (actions, their output, the kernel log), and the step trace at the end.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/axis_file.h"
#include "sim_actions.h"
#include "step_trace.h"

extern "C" {
#include <panstep.h>
}

namespace panstep_tool
{

struct IssuedAction {
	uint64_t t_ns;
	int axis;
	std::string text;
	bool moves; // an action or a limit, not a read or a wait
	int status; // panstepctl's exit status for it: 0 done, 1 refused
};

// What the plot needs to know about a loaded axis.
struct AxisSetup {
	bool present = false;
	std::string model;
	motor_info info{};
	std::array<unsigned, 4> lines{};
	bool gpio_opp = false;
	int master_teeth = 0, slave_teeth = 0;
	int phy_start_angle = 0, phy_end_angle = 0;
	int max_freq_hz = 0;	// the model's maximum step frequency
	int speed_limit_hz = 0; // MAX_SPEED as a step frequency
};

class Session
{
public:
	// Starts a fresh simulation; the transcript goes to out.
	explicit Session(FILE *out);
	~Session();
	Session(const Session &) = delete;
	Session &operator=(const Session &) = delete;

	// Loads the module with the parameters as they are now: 0, or the init routine's -1.
	int load();
	// Issues one action (on every loaded axis when it names none); returns 0 when every
	// axis took it, 1 when one refused.
	int run(const Action &a);
	// Lets virtual time run until both axes are at rest (bounded); false when they are not.
	bool settle(uint64_t timeout_ns);
	// The trace so far, with "end" rows at the current time.
	Trace trace() const;
	void unload();

	const std::array<AxisSetup, 2> &axes() const { return axes_; }
	const std::vector<IssuedAction> &issued() const { return issued_; }

private:
	int run_on(int axis, const Action &a);
	void print_log();
	void stamp();

	FILE *out_;
	bool loaded_ = false;
	size_t log_printed_ = 0;
	uint64_t last_issue_ns_ = 0;
	std::array<AxisSetup, 2> axes_{};
	std::array<panstep_sim::File, 2> files_{};
	std::vector<IssuedAction> issued_;
};

} // namespace panstep_tool
