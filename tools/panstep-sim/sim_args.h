/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// panstep-sim's command line: its own options anywhere (-o, -f, --bare, --help), module
// parameters (CONFIG_..._MOTOR_...=VALUE), and actions, whose words run from a command to the
// next one. Scenario files (-f) add their parameters and actions where they are named.
#pragma once

#include <string>
#include <vector>

#include "sim_actions.h"

namespace panstep_tool
{

struct SimArgs {
	std::string prefix = "panstep-sim";
	bool bare = false;
	bool help = false;
	bool tour = false; // neither actions nor a scenario file: the built-in tour
	std::vector<std::string> params;
	std::vector<Action> actions;
};

// Parses the arguments after the program's name: "" or the usage error.
std::string parse_args(const std::vector<std::string> &args, SimArgs *out);

} // namespace panstep_tool
