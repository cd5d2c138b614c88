// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "movement_table.h"

namespace panstep_tool
{

// The last match in the list wins, which is the latest one when the actions are in issue order:
// with moves accepted at 0 and 30 ms, a movement starting at 31 ms gets the second. Returns null
// if none fits; otherwise the pointer leads into the caller's vector and is valid only as long as
// that is unchanged.
const IssuedAction *action_of(const Movement &m, const std::vector<IssuedAction> &actions)
{
	const IssuedAction *best = nullptr;
	for (const IssuedAction &a : actions)
		if (a.axis == m.axis && a.moves && a.t_ns <= m.t_start && a.status == 0)
			best = &a;
	return best;
}

void print_movements(FILE *out, const Trace &tr, const std::vector<IssuedAction> &issued,
		     const char *clock)
{
	std::fprintf(out, "\nmovements (%s):\n", clock);
	std::fprintf(out, "  %-3s %-8s %9s %6s %13s %8s %14s %7s %14s  %s\n", "#", "axis",
		     "start s", "steps", "from..to", "peak Hz", "acc steps/ms", "cruise",
		     "dec steps/ms", "action");
	int n = 0;
	for (const Movement &m : tr.movements) {
		const IssuedAction *by = action_of(m, issued);
		// Formatted separately so that each pair can be right-aligned as one column.
		char range[32], acc[32], dec[32];
		std::snprintf(range, sizeof(range), "%d..%d", m.from, m.to);
		std::snprintf(acc, sizeof(acc), "%d/%.0f", m.acc_steps, m.acc_ns / 1e6);
		std::snprintf(dec, sizeof(dec), "%d/%.0f", m.dec_steps, m.dec_ns / 1e6);
		std::fprintf(out, "  %-3d %-8s %9.3f %6d %13s %8d %14s %7d %14s  %s\n", ++n,
			     axis_name(m.axis), m.t_start / 1e9, m.steps, range, m.peak_hz, acc,
			     m.cruise_steps, dec, by ? by->text.c_str() : "");
	}
}

} // namespace panstep_tool
