/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// A scenario file for panstep-sim -f: one action a line (as on the command line), or a line
// of module parameters (CONFIG_..._MOTOR_...=VALUE words); '#' starts a comment. Each line is
// parsed on its own, and a refusal names the file and line and shows the line.
#pragma once

#include <string>
#include <vector>

#include "sim_actions.h"

namespace panstep_tool
{

struct Scenario {
	std::vector<std::string> params; // in the order of the file
	std::vector<Action> actions;
};

// Parses the text of the file called name: "" or "NAME:LINE: reason".
std::string parse_scenario(const std::string &name, const std::string &text, Scenario *out);
// Reads and parses a file: "" or the reason ("FILE: No such file or directory", ...).
std::string read_scenario(const std::string &path, Scenario *out);

} // namespace panstep_tool
