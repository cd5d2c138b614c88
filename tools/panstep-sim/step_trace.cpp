// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "step_trace.h"

#include <algorithm>
#include <ostream>

#include "sim/coil_frames.h"
#include "sim/ksim.h"

extern "C" {
#include "core/motor_dev.h"
}

namespace panstep_tool
{
namespace
{

struct Sample {
	int position;
	int direction;
	bool calibrating;
};

// Indexed like ksim::gpio_writes(); the axis of the write's line, or none.
std::vector<Sample> &samples()
{
	static std::vector<Sample> s;
	return s;
}

Sample axis_sample(int axis)
{
	const motor_dev *d = motor_devs[axis];
	// Without a device the result equals the filler used for writes that have no sample.
	return d ? Sample{d->steps, d->direction, d->is_calibrating != 0} : Sample{0, 1, false};
}

// Splits a movement's steps into acceleration (before the first step at the peak
// frequency), cruise (from the first to the last step at the peak) and deceleration. With a
// jitter (a recorded trace, whose timer is late by some microseconds now and then, and early
// on the next ticks), a step's period is also taken as the median of the nine around it (a
// median keeps a ramp's steadily changing periods), and a step whose period, either way, is
// within jitter of the shortest of them runs at the peak.
void mark_ramp(Trace &t, Movement &m, const std::vector<size_t> &idx, uint64_t jitter_ns)
{
	size_t n = idx.size();
	std::vector<uint64_t> period(n);
	for (size_t k = 0; k < n; k++) {
		uint64_t next = k + 1 < n ? t.rows[idx[k + 1]].t_ns : m.t_end;
		period[k] = std::max<uint64_t>(1, next - t.rows[idx[k]].t_ns);
	}
	std::vector<uint64_t> smooth = period;
	if (jitter_ns > 0)
		for (size_t k = 0; k < n; k++) {
			std::vector<uint64_t> w(period.begin() + (k < 4 ? 0 : k - 4),
						period.begin() + std::min(n, k + 5));
			std::nth_element(w.begin(), w.begin() + w.size() / 2, w.end());
			smooth[k] = w[w.size() / 2];
		}
	uint64_t shortest = n ? *std::min_element(smooth.begin(), smooth.end()) : 1;
	m.peak_hz = 0;
	for (size_t k = 0; k < n; k++)
		m.peak_hz = std::max(m.peak_hz, t.rows[idx[k]].freq_hz);
	if (jitter_ns > 0)
		m.peak_hz = static_cast<int>(1000000000ULL / shortest);
	size_t first_peak = n, last_peak = 0;
	for (size_t k = 0; k < n; k++) {
		bool at_peak = jitter_ns > 0
				   ? std::min(period[k], smooth[k]) <= shortest + jitter_ns
				   : t.rows[idx[k]].freq_hz == m.peak_hz;
		if (!at_peak)
			continue;
		first_peak = std::min(first_peak, k);
		last_peak = k;
	}
	m.acc_steps = m.cruise_steps = m.dec_steps = 0;
	for (size_t k = 0; k < idx.size(); k++) {
		TraceRow &r = t.rows[idx[k]];
		r.ramp = k < first_peak ? Ramp::acc : k <= last_peak ? Ramp::cruise : Ramp::dec;
		(r.ramp == Ramp::acc   ? m.acc_steps
		 : r.ramp == Ramp::dec ? m.dec_steps
				       : m.cruise_steps)++;
	}
	m.acc_ns = t.rows[idx[first_peak]].t_ns - m.t_start;
	m.dec_ns = last_peak + 1 < idx.size() ? m.t_end - t.rows[idx[last_peak + 1]].t_ns : 0;
}

// Time from one frame to the next; at least 1 ns (a recorded trace may stamp two alike).
uint64_t period(const TraceRow &from, const TraceRow &to)
{
	return to.t_ns > from.t_ns ? to.t_ns - from.t_ns : 1;
}

} // namespace

const char *const csv_header = "t_ns,axis,kind,position,phase,a,b,c,d,freq_hz,ramp,calibrating";

const char *ramp_name(Ramp r)
{
	switch (r) {
	case Ramp::acc:
		return "acc";
	case Ramp::cruise:
		return "cruise";
	case Ramp::dec:
		return "dec";
	default:
		return "";
	}
}

const char *axis_name(int axis)
{
	return axis == 0 ? "x-motor" : "y-motor";
}

void start_recording(const std::array<std::array<unsigned, 4>, 2> &lines,
		     const std::array<bool, 2> &present)
{
	samples().clear();
	// The lambda holds copies of lines and present because it is called long after this function
	// has returned.
	ksim::set_gpio_observer([lines, present](size_t index, const ksim::GpioWrite &w) {
		auto &s = samples();
		// Filler keeps the indices aligned when a write belongs to no present axis or an earlier
		// one was not observed.
		if (s.size() <= index)
			s.resize(index + 1, Sample{0, 1, false});
		for (int axis = 0; axis < 2; axis++)
			if (present[axis] && std::find(lines[axis].begin(), lines[axis].end(),
						       w.line) != lines[axis].end())
				s[index] = axis_sample(axis);
	});
}

Trace build_trace(const std::array<std::array<unsigned, 4>, 2> &lines,
		  const std::array<bool, 2> &present, const std::array<bool, 2> &gpio_opp,
		  uint64_t end_ns)
{
	Trace t;
	const auto &s = samples();
	for (int axis = 0; axis < 2; axis++) {
		if (!present[axis])
			continue;
		for (const panstep_sim::Frame &f :
		     panstep_sim::frames(lines[axis], gpio_opp[axis])) {
			Sample smp =
			    f.last_write < s.size() ? s[f.last_write] : Sample{0, 1, false};
			t.rows.push_back({f.t_ns, axis, f.idle ? "idle" : "step", smp.position,
					  f.idle ? -1 : f.phase, f.level, 0, Ramp::none,
					  smp.calibrating, smp.direction});
		}
		TraceRow end{end_ns, axis, "end", 0, -1, {0, 0, 0, 0}, 0, Ramp::none, false, 1};
		Sample now = axis_sample(axis);
		end.position = now.position;
		end.calibrating = now.calibrating;
		for (int k = 0; k < 4; k++)
			end.level[k] = std::max(0, ksim::gpio_level(lines[axis][k]));
		t.rows.push_back(end);
	}
	finish_trace(&t);
	return t;
}

void finish_trace(Trace *trace, uint64_t jitter_ns)
{
	Trace &t = *trace;
	std::stable_sort(t.rows.begin(), t.rows.end(), [](const TraceRow &a, const TraceRow &b) {
		return a.t_ns != b.t_ns ? a.t_ns < b.t_ns : a.axis < b.axis;
	});

	// Movements: runs of steps of one axis up to the frame after them (an idle write).
	for (int axis = 0; axis < 2; axis++) {
		std::vector<size_t> run;
		for (size_t i = 0; i < t.rows.size(); i++) {
			TraceRow &r = t.rows[i];
			if (r.axis != axis || r.kind == "released")
				continue;
			if (r.kind == "step") {
				if (!run.empty()) {
					TraceRow &prev = t.rows[run.back()];
					prev.freq_hz =
					    static_cast<int>(1000000000ULL / period(prev, r));
				}
				run.push_back(i);
				continue;
			}
			if (run.empty())
				continue;
			TraceRow &last = t.rows[run.back()];
			bool ended = r.kind == "idle";
			if (ended)
				last.freq_hz = static_cast<int>(1000000000ULL / period(last, r));
			Movement m{};
			m.axis = axis;
			m.first = run.front();
			m.last = run.back();
			m.steps = static_cast<int>(run.size());
			m.from = t.rows[run.front()].position - t.rows[run.front()].direction;
			m.to = last.position;
			m.t_start = t.rows[run.front()].t_ns;
			m.t_end = ended ? r.t_ns : last.t_ns;
			mark_ramp(t, m, run, jitter_ns);
			t.movements.push_back(m);
			run.clear();
		}
	}
	std::sort(t.movements.begin(), t.movements.end(),
		  [](const Movement &a, const Movement &b) { return a.t_start < b.t_start; });
}

void write_csv(std::ostream &out, const Trace &trace)
{
	out << csv_header << "\n";
	for (const TraceRow &r : trace.rows) {
		// The fields have to stay in the order of csv_header, as nothing else ties a value to its
		// column.
		out << r.t_ns << ',' << axis_name(r.axis) << ',' << r.kind << ',' << r.position
		    << ',' << r.phase;
		for (int l : r.level)
			out << ',' << l;
		out << ',' << r.freq_hz << ',' << ramp_name(r.ramp) << ','
		    << (r.calibrating ? 1 : 0) << "\n";
	}
}

} // namespace panstep_tool
