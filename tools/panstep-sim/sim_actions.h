/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The actions of a simulated run: panstepctl's commands with an axis and a time,
//   [x:|y:]COMMAND[@TIME] [ARG...] [OPTION...]
// such as "x:move-to 300 --wait", "stop@120ms", "y:calibrate -1". Without an axis an action
// goes to every loaded axis. TIME is virtual time since the module was loaded ("@1.5s",
// "@120ms", "@250us"), or since the previous action was issued ("@+50ms"); without it an
// action is issued when the previous one has returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include "command.h"
}

namespace panstep_tool
{

struct Action {
	std::string text; // as written without the axis, for the transcript and the plot
	int axis;	  // 0, 1, or -1 for every loaded axis
	bool timed;
	bool relative;
	uint64_t at_ns;
	pctl_request request;
	bool json;
};

// Parses one action; "" or the reason it is not one.
std::string parse_action(const std::string &text, Action *out);

// Groups words into actions: a word that starts with a command (after an optional axis
// prefix) starts a new action, the words after it are its arguments and options; a word
// with spaces is split. Returns "" or the first reason.
std::string group_actions(const std::vector<std::string> &words, std::vector<Action> *out);

// The words of a text, split at white space.
std::vector<std::string> split_words(const std::string &text);

// Virtual time such as "120ms", "1.5s", "250us", "800ns": true and *ns, or false.
bool parse_duration(const std::string &text, uint64_t *ns);

} // namespace panstep_tool
