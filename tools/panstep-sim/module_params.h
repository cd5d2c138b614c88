/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The module's parameters as insmod takes them: NAME=VALUE with the CONFIG_X_MOTOR_... and
// CONFIG_Y_MOTOR_... names, parsed by the rules of the kernel's parameter types.
#pragma once

#include <string>
#include <vector>

namespace panstep_tool
{

// A two-axis set for a pan/tilt head: pan "24BYJ48_64" with equal gears, 0..350 degrees
// (mechanical ends -5 and 355), 60 degrees/s; tilt "35BYJ46_30" geared 2:1, 0..90 degrees
// (mechanical ends -5 and 95), 30 degrees/s.
const std::vector<std::string> &default_params();

// Sets every parameter of both axes to the module's load-time default.
void reset_params();
// Applies one NAME=VALUE to the module's parameter records: "" on success, else the reason
// (unknown name, missing '=', a value the parameter's type does not take).
std::string apply_param(const std::string &assignment);
// Whether a word has the form of a parameter assignment (CONFIG_..._MOTOR_...=...).
bool is_param(const std::string &word);

} // namespace panstep_tool
