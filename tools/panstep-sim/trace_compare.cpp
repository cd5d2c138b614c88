// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "trace_compare.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace panstep_tool
{
namespace
{

// The pointers lead into t.movements, so t must outlive them and stay unchanged. They keep the
// order of that list, and compare_traces pairs the movements of both traces by it.
std::vector<const Movement *> of_axis(const Trace &t, int axis)
{
	std::vector<const Movement *> out;
	for (const Movement &m : t.movements)
		if (m.axis == axis)
			out.push_back(&m);
	return out;
}

// The step rows of a movement.
std::vector<const TraceRow *> steps_of(const Trace &t, const Movement &m)
{
	std::vector<const TraceRow *> out;
	// Rows are sorted by time with both axes mixed, so the range first..last can also hold rows of
	// the other axis, or rows that are no steps.
	for (size_t i = m.first; i <= m.last; i++)
		if (t.rows[i].axis == m.axis && t.rows[i].kind == "step")
			out.push_back(&t.rows[i]);
	return out;
}

// Takes a copy because nth_element reorders it. With an even count this is the upper of the two
// middle values: 1, 2, 3, 4 gives 3.
double median_of(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
	return v[v.size() / 2];
}

} // namespace

Comparison compare_traces(FILE *out, const Trace &device, const Trace &sim)
{
	Comparison c;
	std::vector<double> all_diffs;
	std::fprintf(out, "  %-3s %-8s %12s %13s %9s %21s %9s %19s\n", "#", "axis", "start diff s",
		     "steps dev/sim", "phases", "duration dev/sim ms", "diff ms",
		     "interval diff us");
	int n = 0;
	for (int axis = 0; axis < 2; axis++) {
		auto dm = of_axis(device, axis), sm = of_axis(sim, axis);
		// Movements are paired by index, so a movement that one side lacks shifts the pairs after
		// it. Those beyond the shorter list show up only in this message and count.
		if (dm.size() != sm.size()) {
			c.movement_differences++;
			std::fprintf(out,
				     "  %s: %zu movements on the device, %zu in the simulation\n",
				     axis_name(axis), dm.size(), sm.size());
		}
		for (size_t k = 0; k < std::min(dm.size(), sm.size()); k++) {
			auto ds = steps_of(device, *dm[k]), ss = steps_of(sim, *sm[k]);
			size_t both = std::min(ds.size(), ss.size());
			int mismatched = 0;
			std::vector<double> diffs;
			for (size_t i = 0; i < both; i++) {
				mismatched += ds[i]->phase != ss[i]->phase;
				// The interval of a movement's last step runs to t_end, as no further step follows
				// it.
				uint64_t dnext = i + 1 < ds.size() ? ds[i + 1]->t_ns : dm[k]->t_end;
				uint64_t snext = i + 1 < ss.size() ? ss[i + 1]->t_ns : sm[k]->t_end;
				diffs.push_back(
				    std::fabs(static_cast<double>(dnext - ds[i]->t_ns) -
					      static_cast<double>(snext - ss[i]->t_ns)));
			}
			c.phase_mismatches += mismatched;
			c.step_differences += ds.size() != ss.size();
			double dd = static_cast<double>(dm[k]->t_end - dm[k]->t_start),
			       sd = static_cast<double>(sm[k]->t_end - sm[k]->t_start);
			// Signed, so differences can cancel out: +3 ms and -2 ms leave 1 ms.
			c.duration_diff_ns += dd - sd;
			double med = median_of(diffs),
			       mx = diffs.empty() ? 0
						  : *std::max_element(diffs.begin(), diffs.end());
			c.max_interval_diff_ns = std::max(c.max_interval_diff_ns, mx);
			all_diffs.insert(all_diffs.end(), diffs.begin(), diffs.end());
			char steps[32], phases[16], dur[40], iv[40];
			std::snprintf(steps, sizeof(steps), "%zu/%zu", ds.size(), ss.size());
			std::snprintf(phases, sizeof(phases), "%s",
				      mismatched ? (std::to_string(mismatched) + " differ").c_str()
						 : "equal");
			std::snprintf(dur, sizeof(dur), "%.1f/%.1f", dd / 1e6, sd / 1e6);
			std::snprintf(iv, sizeof(iv), "median %.1f, max %.1f", med / 1e3, mx / 1e3);
			// Converted before subtracting: the times are unsigned and would wrap when the
			// device's movement started earlier.
			double start = (static_cast<double>(dm[k]->t_start) -
					static_cast<double>(sm[k]->t_start)) /
				       1e9;
			std::fprintf(out, "  %-3d %-8s %+12.3f %13s %9s %21s %+9.2f %19s\n", ++n,
				     axis_name(axis), start, steps, phases, dur, (dd - sd) / 1e6,
				     iv);
		}
	}
	// Taken over the steps of all pairs together, so long movements weigh more than short ones.
	c.median_interval_diff_ns = median_of(all_diffs);
	c.same_steps = !c.phase_mismatches && !c.step_differences && !c.movement_differences;
	return c;
}

} // namespace panstep_tool
