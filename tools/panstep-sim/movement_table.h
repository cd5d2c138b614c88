/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The table of a trace's movements: steps, from and to, peak frequency, the ramps, and the
// action that started each.
#pragma once

#include <cstdio>
#include <vector>

#include "sim_session.h"
#include "step_trace.h"

namespace panstep_tool
{

// The last action that moved the axis of m (and was not refused) before m began, or null.
const IssuedAction *action_of(const Movement &m, const std::vector<IssuedAction> &actions);

// Prints "movements (CLOCK):" and the table.
void print_movements(FILE *out, const Trace &tr, const std::vector<IssuedAction> &issued,
		     const char *clock = "virtual time");

} // namespace panstep_tool
