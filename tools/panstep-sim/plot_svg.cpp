// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "plot_svg.h"

#include "movement_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

extern "C" {
#include "axis_format.h"
}

namespace panstep_tool
{
namespace
{

// Turns a simulated or recorded run into one SVG picture and writes it beside the trace's CSV.
// write_svg stacks a block for each axis present. axis_block moves a y cursor down the page,
// builds the Chart transforms for the frequency chart, the position chart and the close-ups, and
// returns the height it used. The drawing functions append markup to a stream and share no mutable
// state, so what comes later in the stream is painted on top. Colours and line styles come from
// the class names, which must match the rules in kStyle.
constexpr double kWidth = 1280;
// The plot is 1100 px wide. The 90 px left margin holds the value labels and the right one the
// degree scale.
constexpr double kLeft = 90, kRight = 1190; // every chart's x extent
constexpr double kFreqHeight = 170, kPosHeight = 210;
// Between the frequency and the position chart: room for the position's unit above its frame,
// clear of the frequency chart's lowest tick label.
constexpr double kChartGap = 30;
constexpr double kRampHeight = 110, kRampPanels = 4; // close-ups a row
constexpr size_t kRampMax = 8;			     // close-ups an axis
// Action labels (10 px text): a row's height, a wide character's width, the gap between two
// labels of a row.
constexpr double kLabelRow = 13, kLabelChar = 6.2, kLabelGap = 8;

const char *const kStyle = R"(
text{font-family:DejaVu Sans,Arial,sans-serif;font-size:12px;fill:#222}
.title{font-size:16px;font-weight:bold}
.subtitle{font-size:12px;fill:#444}
.small{font-size:10px}
.label{font-size:12px;font-weight:bold}
.frame{fill:#fff;stroke:#888;stroke-width:1}
.grid{stroke:#e4e4e4;stroke-width:1}
.tick{stroke:#888;stroke-width:1}
.series{fill:none;stroke-width:1.6;stroke-linejoin:round}
.acc{stroke:#d95f02}.cruise{stroke:#1b9e77}.dec{stroke:#3a57c9}
.band.acc{fill:#d95f02;fill-opacity:.13;stroke:none}
.band.cruise{fill:#1b9e77;fill-opacity:.10;stroke:none}
.band.dec{fill:#3a57c9;fill-opacity:.13;stroke:none}
.position{stroke:#222}
.endstop{stroke:#b2182b;stroke-width:1.5}
.beyond{fill:#b2182b;fill-opacity:.07;stroke:none}
.user-range{stroke:#777;stroke-width:1;stroke-dasharray:5 4}
.calibration{fill:#7b3294;fill-opacity:.09;stroke:none}
.calib-reset{stroke:#7b3294;stroke-width:1.5;stroke-dasharray:2 2}
.reset-dot{fill:#7b3294}
.action{stroke:#999;stroke-width:1;stroke-dasharray:1 3}
.refused{stroke:#b2182b}
.limit-line{stroke:#555;stroke-width:1;stroke-dasharray:6 3}
.swatch{stroke-width:4}
)";

// A linear map from time and value to pixels. SVG's y grows downwards, so y0 is larger than y1 and
// a larger v lands higher up. With x0 = 90, x1 = 1190, t0 = 0 and t1 = 1e9, the time 5e8 maps to x
// = 640. Both ranges must be non-empty, since x() and y() divide by them. Neither clips: a caller
// that wants points inside the chart asks holds(), which includes both ends.
struct Chart {
	double x0, x1, y0, y1; // y0 the bottom pixel, y1 the top
	double t0, t1;	       // ns
	double v0, v1;
	double x(double t) const { return x0 + (t - t0) * (x1 - x0) / (t1 - t0); }
	double y(double v) const { return y0 + (v - v0) * (y1 - y0) / (v1 - v0); }
	bool holds(double t) const { return t >= t0 && t <= t1; }
};

// Fixed two decimals for coordinates and data attributes. A tiny negative value would print as
// -0.00, which is turned into 0.00 so that equal positions give equal text.
std::string num(double v)
{
	char buf[32];
	std::snprintf(buf, sizeof(buf), "%.2f", v);
	std::string s = buf;
	return s == "-0.00" ? "0.00" : s;
}

// Escapes for both element text and double-quoted attributes. The loop builds a new string, so the
// & of an entity just added is not escaped again.
std::string esc(const std::string &s)
{
	std::string o;
	for (char c : s) {
		switch (c) {
		case '<':
			o += "&lt;";
			break;
		case '>':
			o += "&gt;";
			break;
		case '&':
			o += "&amp;";
			break;
		case '"':
			o += "&quot;";
			break;
		default:
			o += c;
		}
	}
	return o;
}

// Rounds to whole milliseconds: 12600000 ns gives "13 ms", and a ramp under half a millisecond
// reads "0 ms".
std::string ms_text(double ns)
{
	return std::to_string(std::llround(ns / 1e6)) + " ms";
}

// Round tick positions covering [lo, hi], about target of them.
std::vector<double> ticks(double lo, double hi, int target, double *step_out = nullptr)
{
	// The raw spacing is rounded to 1, 2, 5 or 10 times a power of ten. For 0 to 230 with target
	// 5, raw is 46, mag 10 and n 4.6, so the step is 50 and the ticks are 0, 50, 100, 150 and 200.
	double raw = (hi - lo) / target;
	// Written as a negation so that a NaN range ends here too, as an empty or reversed one does.
	// *step_out is left untouched on this path.
	if (!(raw > 0))
		return {lo};
	double mag = std::pow(10, std::floor(std::log10(raw)));
	double n = raw / mag;
	double step = (n < 1.5 ? 1 : n < 3 ? 2 : n < 7 ? 5 : 10) * mag;
	std::vector<double> out;
	// Repeated addition gathers rounding error. The billionth of a step allowed past hi keeps a
	// last tick that falls on the limit, and a value that close to zero is stored as 0 so that it
	// is not labelled "-0".
	for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
		out.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
	if (step_out)
		*step_out = step;
	return out;
}

// Shows as many decimals as the step needs: a step of 50 gives none, 0.2 gives one and 0.05 gives
// two. The 1e-9 keeps a step of 0.1 at one decimal when its logarithm comes out slightly off.
std::string tick_text(double v, double step)
{
	int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
	char buf[32];
	std::snprintf(buf, sizeof(buf), "%.*f", decimals, v);
	return buf;
}

// Rounds v up to a multiple of the tick step, so that the top of a chart falls on a grid line:
// 1150 has a step of 200 and becomes 1200. v must be above 0, because ticks sets no step for an
// empty range. Both callers ensure this by taking at least 1 Hz.
double nice_ceil(double v)
{
	double step;
	auto t = ticks(0, v, 5, &step);
	return std::ceil(v / step) * step;
}

// Leaves the g element open: the caller draws the chart's contents and then writes the closing
// tag. extra goes in as it is, so it has to begin with a space and be valid attribute text.
void open_chart(std::ostream &o, const Chart &c, const std::string &cls,
		const std::string &extra = "")
{
	o << "<g class=\"chart " << cls << "\" data-t0-ns=\"" << num(c.t0) << "\" data-t1-ns=\""
	  << num(c.t1) << "\" data-x0=\"" << num(c.x0) << "\" data-x1=\"" << num(c.x1)
	  << "\" data-v0=\"" << num(c.v0) << "\" data-v1=\"" << num(c.v1) << "\" data-y0=\""
	  << num(c.y0) << "\" data-y1=\"" << num(c.y1) << "\"" << extra << ">\n";
	// A rect is placed by its top left corner, hence y1 for its y and y0 - y1 for a positive
	// height.
	o << "<rect class=\"frame\" x=\"" << num(c.x0) << "\" y=\"" << num(c.y1) << "\" width=\""
	  << num(c.x1 - c.x0) << "\" height=\"" << num(c.y0 - c.y1) << "\"/>\n";
}

void hline(std::ostream &o, const Chart &c, double v, const std::string &cls)
{
	o << "<line class=\"" << cls << "\" x1=\"" << num(c.x0) << "\" y1=\"" << num(c.y(v))
	  << "\" x2=\"" << num(c.x1) << "\" y2=\"" << num(c.y(v)) << "\"/>\n";
}

// y is the baseline, not the top, which is why callers add about 4 px to centre a label on a line.
// s is escaped here and must arrive plain, while cls and anchor are written as given. "start" is
// SVG's default anchor and is left out.
void text(std::ostream &o, double x, double y, const std::string &s, const std::string &cls = "",
	  const char *anchor = "start")
{
	o << "<text x=\"" << num(x) << "\" y=\"" << num(y) << "\"";
	if (!cls.empty())
		o << " class=\"" << cls << "\"";
	if (std::string(anchor) != "start")
		o << " text-anchor=\"" << anchor << "\"";
	o << ">" << esc(s) << "</text>\n";
}

// Value grid and labels on the left; the time axis below in seconds (or ms from t_origin).
void axes(std::ostream &o, const Chart &c, const std::string &unit, bool time_labels,
	  double t_origin = 0, bool in_ms = false, int vticks = 5)
{
	double step;
	// The limits are sorted first because ticks needs lo below hi. An empty unit drops the numbers
	// and keeps the grid lines.
	for (double v : ticks(std::min(c.v0, c.v1), std::max(c.v0, c.v1), vticks, &step)) {
		hline(o, c, v, "grid");
		if (!unit.empty())
			text(o, c.x0 - 6, c.y(v) + 4, tick_text(v, step), "small", "end");
	}
	if (!unit.empty())
		text(o, c.x0 - 6, c.y1 - 6, unit, "small", "end");
	double scale = in_ms ? 1e6 : 1e9;
	// About one time tick per 90 px, and no fewer than a target of two: a chart 1100 px wide asks
	// for 12, half a close-up (119.25 px) for 2.
	int n = static_cast<int>(std::max(2.0, (c.x1 - c.x0) / 90));
	// Ticks are chosen in the displayed unit, counted from t_origin, and then mapped back to
	// nanoseconds. That way the labels are round numbers even when the origin is not. The marks
	// are drawn with or without labels.
	for (double t : ticks((c.t0 - t_origin) / scale, (c.t1 - t_origin) / scale, n, &step)) {
		double x = c.x(t * scale + t_origin);
		o << "<line class=\"tick\" x1=\"" << num(x) << "\" y1=\"" << num(c.y0) << "\" x2=\""
		  << num(x) << "\" y2=\"" << num(c.y0 + 4) << "\"/>\n";
		if (time_labels)
			text(o, x, c.y0 + 16, tick_text(t, step), "small", "middle");
	}
}

void polyline(std::ostream &o, const std::string &cls, const std::vector<std::string> &pts,
	      const std::string &extra = "")
{
	if (pts.empty())
		return;
	o << "<polyline class=\"series " << cls << "\"" << extra << " points=\"";
	for (size_t i = 0; i < pts.size(); i++)
		o << (i ? " " : "") << pts[i];
	o << "\"/>\n";
}

std::string point(const Chart &c, double t, double v)
{
	return num(c.x(t)) + "," + num(c.y(v));
}

// The step rows of a movement in one ramp part, as polylines and a band, inside chart c.
void ramp_series(std::ostream &o, const Chart &c, const Trace &tr, const Movement &m)
{
	// A polyline for each part lets each have its own colour. The price is that the curve is not
	// joined where one part passes into the next.
	for (Ramp part : {Ramp::acc, Ramp::cruise, Ramp::dec}) {
		std::vector<std::string> pts;
		double first = -1, last = -1;
		// m.first and m.last are both included. The rows between them can belong to the other axis
		// or be something other than steps, so each is checked again.
		for (size_t i = m.first; i <= m.last; i++) {
			const TraceRow &r = tr.rows[i];
			if (r.axis != m.axis || r.kind != "step" || r.ramp != part ||
			    !c.holds(r.t_ns))
				continue;
			pts.push_back(point(c, r.t_ns, r.freq_hz));
			// Negative means no step found yet, which relies on times in the trace not being
			// negative.
			if (first < 0)
				first = r.t_ns;
			// The band runs on through the last step's own period: at 500 Hz that is 2 ms past its
			// row. A frequency of 0 adds nothing, which also avoids the division.
			last = r.t_ns + (r.freq_hz ? 1e9 / r.freq_hz : 0);
		}
		if (pts.empty())
			continue;
		// The added period can reach past the chart's right edge, so it is cut there. The width
		// then has a floor of 0.8 px, so that a part with a single step still shows.
		last = std::min(last, c.t1);
		double w = std::max(0.8, c.x(last) - c.x(first));
		o << "<rect class=\"band " << ramp_name(part) << "\" x=\"" << num(c.x(first))
		  << "\" y=\"" << num(c.y1) << "\" width=\"" << num(w) << "\" height=\""
		  << num(c.y0 - c.y1) << "\"/>\n";
		polyline(o, std::string("freq ") + ramp_name(part), pts);
	}
}

void legend(std::ostream &o, double x, double y)
{
	// The cls values are the classes the charts use, so a swatch takes its colour from the same
	// rule as the thing it explains.
	const struct {
		const char *cls;
		const char *label;
	} items[] = {
	    {"acc", "acceleration"},	    {"cruise", "cruise"},
	    {"dec", "deceleration"},	    {"position", "position (steps)"},
	    {"endstop", "end stop"},	    {"user-range", "user range"},
	    {"calib-reset", "calibration"}, {"action", "action issued"},
	};
	for (const auto &it : items) {
		o << "<line class=\"swatch series " << it.cls << "\" x1=\"" << num(x) << "\" y1=\""
		  << num(y - 4) << "\" x2=\"" << num(x + 22) << "\" y2=\"" << num(y - 4)
		  << "\"/>\n";
		text(o, x + 28, y, it.label, "small");
		// A 22 px swatch, the text from 28 px on at about 6.2 px a character, then 12 px of space:
		// "cruise" moves x by 40 + 37.2 = 77.2 px.
		x += 40 + 6.2 * std::string(it.label).size();
	}
}

// Empty when pctl_step_angle reports no angle for this motor.
std::string angle_text(const motor_info &info, int steps)
{
	double deg;
	if (!pctl_step_angle(&info, steps, &deg))
		return "";
	char buf[32];
	std::snprintf(buf, sizeof(buf), "%.1f\u00b0", deg);
	return buf;
}

// A speed in the driver's unit, tenths of a degree a second.
std::string speed_text(unsigned speed)
{
	char buf[32];
	std::snprintf(buf, sizeof(buf), "%.1f\u00b0/s", speed / 10.0);
	return buf;
}

// place_labels measures this text and freq_chart draws it. Both have to go through here, or the
// reserved widths would not fit what is shown.
std::string label_text(const IssuedAction &a)
{
	return a.text + (a.status ? " (refused)" : "");
}

// An action's label in the lane above the frequency chart: its row, and whether it ends at
// the action's line (near the right edge) rather than starting there.
struct ActionLabel {
	const IssuedAction *action;
	int row;
	bool right;
};

// Places the labels of an axis's actions in rows so that none overlaps another: each goes
// into the first row whose last label ends before it starts. Returns the labels; *rows the
// rows used.
std::vector<ActionLabel> place_labels(const Chart &c, int axis,
				      const std::vector<IssuedAction> &actions, int *rows)
{
	// The labels keep pointers into actions, which therefore has to outlive them. Of the chart
	// only x() is used, so its vertical place need not be final yet.
	std::vector<ActionLabel> out;
	std::vector<double> row_end; // right edge of the last label of each row
	for (const IssuedAction &a : actions) {
		if (a.axis != axis || !a.moves)
			continue;
		// The width is an estimate from the byte count at 6.2 px each, there being no font metrics
		// here.
		double x = c.x(a.t_ns), w = kLabelChar * label_text(a).size();
		// Flips a label that would pass x = 1276. With 20 characters (124 px) at x = 1160 it would
		// end at 1287, so it is put to the left of its line and spans 1033 to 1160.
		bool right = x + 3 + w > kWidth - 4;
		double x0 = right ? x - 3 - w : x, x1 = right ? x : x + 3 + w;
		size_t row = 0;
		// A row is free when its last label ends at least kLabelGap before this one starts: after
		// one ending at 300, the next may start at 308. When no row is free, a new one is opened.
		while (row < row_end.size() && row_end[row] + kLabelGap > x0)
			row++;
		if (row == row_end.size())
			row_end.push_back(x1);
		row_end[row] = x1;
		out.push_back({&a, static_cast<int>(row), right});
	}
	*rows = static_cast<int>(row_end.size());
	return out;
}

// Frequency against time, the whole run, with the action labels in the lane above it
// (from lane_top).
void freq_chart(std::ostream &o, const Chart &c, const Trace &tr, const AxisSetup &ax, int axis,
		const std::vector<ActionLabel> &labels, double lane_top)
{
	open_chart(o, c, "freq", " data-axis=\"" + std::string(axis_name(axis)) + "\"");
	axes(o, c, "Hz", false);
	for (const Movement &m : tr.movements)
		if (m.axis == axis)
			ramp_series(o, c, tr, m);
	// axis_block includes the speed limit in the frequency range, so this line falls inside the
	// chart even when the motor never came near it.
	hline(o, c, ax.speed_limit_hz, "limit-line");
	text(o, c.x0 + 24, c.y(ax.speed_limit_hz) - 4,
	     "speed limit " + std::to_string(ax.speed_limit_hz) + " Hz", "small");
	for (const ActionLabel &l : labels) {
		const IssuedAction &a = *l.action;
		// The baseline of row 0 is 13 px below lane_top, that of row 1 is 26 px below. The
		// action's line starts 2 px under its label.
		double x = c.x(a.t_ns), ly = lane_top + (l.row + 1) * kLabelRow;
		o << "<line class=\"action" << (a.status ? " refused" : "") << "\" data-t-ns=\""
		  << a.t_ns << "\" x1=\"" << num(x) << "\" y1=\"" << num(ly + 2) << "\" x2=\""
		  << num(x) << "\" y2=\"" << num(c.y0 + kChartGap + kPosHeight + 16) << "\"/>\n";
		text(o, l.right ? x - 3 : x + 3, ly, label_text(a), "small action-label",
		     l.right ? "end" : "start");
	}
	o << "</g>\n";
}

// Position against time: the trace, end stops, user range, calibrations and what they set.
void position_chart(std::ostream &o, const Chart &c, const Trace &tr, const AxisSetup &ax, int axis)
{
	const motor_info &in = ax.info;
	open_chart(o, c, "position", " data-axis=\"" + std::string(axis_name(axis)) + "\"");
	// beyond the mechanical ends: steps counted there are lost against the stop
	if (c.v1 > in.phy_max_steps)
		o << "<rect class=\"beyond\" x=\"" << num(c.x0) << "\" y=\"" << num(c.y1)
		  << "\" width=\"" << num(c.x1 - c.x0) << "\" height=\""
		  << num(c.y(in.phy_max_steps) - c.y1) << "\"/>\n";
	if (c.v0 < in.phy_min_steps)
		o << "<rect class=\"beyond\" x=\"" << num(c.x0) << "\" y=\""
		  << num(c.y(in.phy_min_steps)) << "\" width=\"" << num(c.x1 - c.x0)
		  << "\" height=\"" << num(c.y0 - c.y(in.phy_min_steps)) << "\"/>\n";
	axes(o, c, "steps", true);

	// calibration periods
	double start = -1, prev = 0; // first and last calibrating row
	// The band reaches from the first to the last calibrating row, not to the row that ended the
	// calibration, and is at least 0.8 px wide.
	auto band = [&](double a, double b) {
		o << "<rect class=\"calibration\" data-t0-ns=\"" << num(a) << "\" data-t1-ns=\""
		  << num(b) << "\" x=\"" << num(c.x(a)) << "\" y=\"" << num(c.y1) << "\" width=\""
		  << num(std::max(0.8, c.x(b) - c.x(a))) << "\" height=\"" << num(c.y0 - c.y1)
		  << "\"/>\n";
		text(o, c.x(a) + 8, (c.y0 + c.y1) / 2, "calibration", "small");
	};
	for (const TraceRow &r : tr.rows) {
		if (r.axis != axis)
			continue;
		if (r.calibrating && start < 0)
			start = r.t_ns;
		// The first row of this axis that is no longer calibrating closes the band. Resetting
		// start lets a later calibration open another.
		if (!r.calibrating && start >= 0) {
			band(start, prev);
			start = -1;
		}
		if (r.calibrating)
			prev = r.t_ns;
	}
	// The trace can end while calibrating, with no later row to close the band.
	if (start >= 0)
		band(start, prev);

	// All four labels are built whether or not two lines coincide. End stop labels sit at the left
	// edge and user range labels at the right, so equal step counts do not put their texts on top
	// of each other.
	struct Ref {
		int steps;
		const char *cls;
		std::string label;
	} refs[] = {
	    {in.phy_min_steps, "endstop",
	     "end stop " + std::to_string(in.phy_min_steps) + " (" +
		 angle_text(in, in.phy_min_steps) + ")"},
	    {in.phy_max_steps, "endstop",
	     "end stop " + std::to_string(in.phy_max_steps) + " (" +
		 angle_text(in, in.phy_max_steps) + ")"},
	    {0, "user-range", "user range 0 (" + angle_text(in, 0) + ")"},
	    {in.max_steps, "user-range",
	     "user range " + std::to_string(in.max_steps) + " (" + angle_text(in, in.max_steps) +
		 ")"},
	};
	for (const Ref &r : refs) {
		o << "<line class=\"" << r.cls << "\" data-steps=\"" << r.steps << "\" x1=\""
		  << num(c.x0) << "\" y1=\"" << num(c.y(r.steps)) << "\" x2=\"" << num(c.x1)
		  << "\" y2=\"" << num(c.y(r.steps)) << "\"/>\n";
		// each label on its own side of its line: an end stop's beyond it, the user
		// range's inside that range, so that neither sits on the other's line
		bool stop = std::string(r.cls) == "endstop";
		// The lower line is found by comparison, not by its place in the table, since max_steps
		// may be negative and then lies below 0.
		bool low = stop ? r.steps == std::min<int>(in.phy_min_steps, in.phy_max_steps)
				: r.steps == std::min<int>(0, in.max_steps);
		// True for the lower end stop and the upper user limit, whose labels go under their lines.
		// The upper end stop and the lower user limit get theirs above.
		bool below = stop == low;
		text(o, stop ? c.x0 + 4 : c.x1 - 4, c.y(r.steps) + (below ? 13 : -4), r.label,
		     "small", stop ? "start" : "end");
	}

	// the count, broken where a calibration set it (a jump of more than one step)
	std::vector<std::string> pts;
	const TraceRow *last = nullptr;
	for (const TraceRow &r : tr.rows) {
		if (r.axis != axis)
			continue;
		// Consecutive rows of an axis otherwise differ by at most one step. A calibration that
		// sets the count to within one step of its old value therefore leaves no mark here.
		if (last && std::abs(r.position - last->position) > 1) {
			polyline(o, "position", pts);
			pts.clear();
			// A step row holds the count after its step, so that step is taken back to get the
			// value that was set. If the count goes from 1500 to 1 on a step in direction +1,
			// at_end is 0. Other rows hold the set value itself.
			int at_end = r.position + (r.kind == "step" ? -r.direction : 0);
			o << "<line class=\"calib-reset\" data-t-ns=\"" << r.t_ns
			  << "\" data-count=\"" << at_end << "\" x1=\"" << num(c.x(last->t_ns))
			  << "\" y1=\"" << num(c.y(last->position)) << "\" x2=\""
			  << num(c.x(r.t_ns)) << "\" y2=\"" << num(c.y(r.position)) << "\"/>\n";
			o << "<circle class=\"reset-dot\" cx=\"" << num(c.x(r.t_ns)) << "\" cy=\""
			  << num(c.y(at_end)) << "\" r=\"3.5\"/>\n";
			// The label goes below the dot for a positive count and above it otherwise, that is,
			// towards the middle of the chart rather than its edge.
			text(o, c.x(r.t_ns) + 6, c.y(at_end) + (at_end > 0 ? 14 : -6),
			     "count set to " + std::to_string(at_end), "small");
		}
		pts.push_back(point(c, r.t_ns, r.position));
		last = &r;
	}
	polyline(o, "position", pts);

	// degrees on the right
	double p0, p1;
	// The degree scale is left out unless both chart limits have an angle. The casts drop the
	// fractions that the padding gives the limits.
	if (pctl_step_angle(&in, static_cast<int>(c.v0), &p0) &&
	    pctl_step_angle(&in, static_cast<int>(c.v1), &p1)) {
		double step;
		for (double deg : ticks(std::min(p0, p1), std::max(p0, p1), 5, &step)) {
			// Maps a degree back to steps along the straight line between the two limits. If -100
			// and 1100 steps stand for -10 and 110 degrees, 50 degrees gives -100 + 60 * 1200 /
			// 120 = 500. It also holds when angles fall as steps rise, since both differences
			// change sign.
			double steps = c.v0 + (deg - p0) * (c.v1 - c.v0) / (p1 - p0);
			text(o, c.x1 + 6, c.y(steps) + 4, tick_text(deg, step) + "\u00b0", "small");
		}
	}
	text(o, (c.x0 + c.x1) / 2, c.y0 + 32, "time (s)", "small", "middle");
	o << "</g>\n";
}

// Close-up of one movement: the whole of it, or its start and its end when the cruise is long.
void ramp_panel(std::ostream &o, double x, double y, double w, const Trace &tr, const Movement &m,
		size_t index, const std::vector<IssuedAction> &actions)
{
	// Null when no action accounts for the movement; the title then says "movement". The three
	// heading lines are drawn above y, in the 50 px that axis_block leaves there.
	const IssuedAction *a = action_of(m, actions);
	std::string title = "#" + std::to_string(index + 1) + " " + (a ? a->text : "movement");
	text(o, x, y - 36, title, "label");
	text(o, x, y - 21,
	     std::to_string(m.steps) + " steps " + std::to_string(m.from) + " \u2192 " +
		 std::to_string(m.to) + ", peak " + std::to_string(m.peak_hz) + " Hz",
	     "small");
	text(o, x, y - 7,
	     "acc " + std::to_string(m.acc_steps) + " steps " + ms_text(m.acc_ns) + ", dec " +
		 std::to_string(m.dec_steps) + " steps " + ms_text(m.dec_ns),
	     "small");
	double total = static_cast<double>(m.t_end - m.t_start);
	// a window holds the ramp and at least four steps at the peak (a slow movement without a
	// ramp would otherwise show a single point, no curve)
	double period = 1e9 / std::max(1, m.peak_hz);
	// With a 100 ms acceleration, an 80 ms deceleration and a 1000 Hz peak this is 130 + 20 = 150
	// ms. The four periods outweigh the 20 ms below 200 Hz.
	double window = std::max(m.acc_ns, m.dec_ns) * 1.3 + std::max(2e7, 4 * period);
	// Both halves of a split close-up share this scale, so their heights can be compared.
	double v1 = nice_ceil(std::max(1, m.peak_hz) * 1.15);
	std::vector<Chart> charts;
	// Splits only when that hides more than a fifth of the movement. With a window of 150 ms,
	// movements up to 375 ms are drawn whole.
	if (2 * window >= total * 0.8) {
		charts.push_back({x, x + w, y + kRampHeight, y, static_cast<double>(m.t_start),
				  static_cast<double>(m.t_end), 0, v1});
	} else {
		// The 14 px between the halves leave room for the ellipsis drawn below.
		double half = (w - 14) / 2;
		charts.push_back({x, x + half, y + kRampHeight, y, static_cast<double>(m.t_start),
				  m.t_start + window, 0, v1});
		charts.push_back({x + half + 14, x + w, y + kRampHeight, y, m.t_end - window,
				  static_cast<double>(m.t_end), 0, v1});
	}
	for (size_t k = 0; k < charts.size(); k++) {
		const Chart &c = charts[k];
		open_chart(o, c, "ramp",
			   " data-axis=\"" + std::string(axis_name(m.axis)) +
			       "\" data-movement=\"" + std::to_string(index) + "\"");
		// The second half passes no unit and so repeats no Hz labels. Both count from m.t_start,
		// so its time labels carry on from the first step and do not restart at 0.
		axes(o, c, k == 0 ? "Hz" : "", true, m.t_start, true, 3);
		ramp_series(o, c, tr, m);
		o << "</g>\n";
	}
	if (charts.size() == 2)
		text(o, x + w / 2, y + kRampHeight / 2, "\u2026", "label", "middle");
	text(o, x + w / 2, y + kRampHeight + 30, "ms since the first step", "small", "middle");
}

// One axis: title, legend, the two charts and the close-ups; returns the height used.
double axis_block(std::ostream &o, double y, const Trace &tr, const AxisSetup &ax, int axis,
		  const std::vector<IssuedAction> &actions, double t_end)
{
	const motor_info &in = ax.info;
	o << "<g class=\"axis-block\" data-axis=\"" << axis_name(axis) << "\">\n";
	double y0 = y;
	text(o, kLeft, y + 18,
	     std::string(axis_name(axis)) + (axis == 0 ? " (pan)" : " (tilt)") + ": " + ax.model,
	     "title");
	text(o, kLeft, y + 36,
	     "gear " + std::to_string(ax.master_teeth) + ":" + std::to_string(ax.slave_teeth) +
		 ", model maximum " + std::to_string(ax.max_freq_hz) +
		 " Hz, speed limit MAX_SPEED " + std::to_string(in.max_speed) + " (" +
		 speed_text(in.max_speed) + ", " + std::to_string(ax.speed_limit_hz) +
		 " steps/s); user range 0.." + std::to_string(in.max_steps) + " steps (" +
		 std::to_string(in.angle_range) + "\u00b0 from " + std::to_string(in.step0_angle) +
		 "\u00b0), mechanical ends " + std::to_string(in.phy_min_steps) + " and " +
		 std::to_string(in.phy_max_steps) + " steps (" +
		 std::to_string(ax.phy_start_angle) + "\u00b0, " +
		 std::to_string(ax.phy_end_angle) + "\u00b0)",
	     "subtitle");
	legend(o, kLeft, y + 56);
	y += 76;

	// At least 1, because nice_ceil needs a positive value even when the limit is 0 and nothing
	// moved.
	int fmax = std::max(ax.speed_limit_hz, 1);
	int pmin = std::min<int>(in.phy_min_steps, 0),
	    pmax = std::max<int>(in.phy_max_steps, in.max_steps);
	// Widens the ranges by what was recorded, as a step count can run past the mechanical ends and
	// would otherwise be drawn outside the frame.
	for (const TraceRow &r : tr.rows) {
		if (r.axis != axis)
			continue;
		fmax = std::max(fmax, r.freq_hz);
		pmin = std::min(pmin, r.position);
		pmax = std::max(pmax, r.position);
	}
	// The order matters here: the labels need the chart's x mapping, while the chart's height on
	// the page depends on how many rows the labels take. f is built with a provisional y, and y0
	// and y1 are set again once the rows are known.
	Chart f{kLeft, kRight, y + kFreqHeight, y, 0, t_end, 0, nice_ceil(fmax * 1.12)};
	int rows = 0;
	std::vector<ActionLabel> labels = place_labels(f, axis, actions, &rows);
	double lane_top = y;
	// Three rows take 3 * 13 + 6 = 45 px; without labels there is no lane at all.
	y += rows * kLabelRow + (rows ? 6 : 0);
	f.y0 = y + kFreqHeight;
	f.y1 = y;
	freq_chart(o, f, tr, ax, axis, labels, lane_top);
	y += kFreqHeight + kChartGap;
	// room for a line's label beyond the outermost lines (about 20 px each side)
	double pad = (pmax - pmin) * 0.1 + 1;
	// The 1 added to the padding keeps the value range from being empty if pmin equals pmax.
	Chart p{kLeft, kRight, y + kPosHeight, y, 0, t_end, pmin - pad, pmax + pad};
	position_chart(o, p, tr, ax, axis);
	y += kPosHeight + 50;

	std::vector<const Movement *> moves;
	for (const Movement &m : tr.movements)
		if (m.axis == axis)
			moves.push_back(&m);
	double pw = (kRight - kLeft - (kRampPanels - 1) * 30) / kRampPanels;
	// i counts this axis's movements, not all of the trace's, and is the number shown in the panel
	// title (plus one) and in data-movement.
	for (size_t i = 0; i < moves.size() && i < kRampMax; i++) {
		size_t col = i % static_cast<size_t>(kRampPanels);
		// Room for the three heading lines, added once for a row of panels.
		if (col == 0)
			y += 50;
		ramp_panel(o, kLeft + col * (pw + 30), y, pw, tr, *moves[i], i, actions);
		// y moves down when a row ends: at its last column, at the last movement or at the last
		// close-up allowed. Leaving out one of these cases would let what follows overlap a partly
		// filled row.
		if (col + 1 == kRampPanels || i + 1 == moves.size() || i + 1 == kRampMax)
			y += kRampHeight + 44;
	}
	if (moves.size() > kRampMax)
		text(o, kLeft, y,
		     std::to_string(moves.size() - kRampMax) + " more movements: see the trace",
		     "small");
	y += 20;
	o << "</g>\n";
	return y - y0;
}

} // namespace

void write_svg(std::ostream &out, const Trace &trace, const std::array<AxisSetup, 2> &axes,
	       const std::vector<IssuedAction> &actions, const std::string &heading)
{
	// At least one second, so that the charts have a time range even for an empty trace. Both axes
	// get the same end and so line up in time.
	double t_end = 1e9;
	for (const TraceRow &r : trace.rows)
		t_end = std::max<double>(t_end, r.t_ns);
	// Collected first because the height in the svg tag is known only when the blocks have been
	// laid out.
	std::ostringstream body;
	double y = 10;
	if (!heading.empty()) {
		text(body, kLeft, y + 18, heading, "title");
		y += 34;
	}
	// An axis that is not present takes no space. The 20 px separate one block from the next.
	for (int axis = 0; axis < 2; axis++)
		if (axes[axis].present)
			y += axis_block(body, y, trace, axes[axis], axis, actions, t_end) + 20;
	out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
	    << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << num(kWidth)
	    << "\" height=\"" << num(y) << "\" viewBox=\"0 0 " << num(kWidth) << " " << num(y)
	    << "\">\n"
	    << "<title>" << esc(heading.empty() ? "panstep-sim" : heading)
	    << ": step frequency and position against time</title>\n"
	    << "<style>" << kStyle << "</style>\n"
	    << "<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n"
	    << body.str() << "</svg>\n";
}

bool write_trace_files(const std::string &prefix, const Trace &trace,
		       const std::array<AxisSetup, 2> &axes,
		       const std::vector<IssuedAction> &actions, const std::string &heading)
{
	std::ofstream csv(prefix + ".csv"), svg(prefix + ".svg");
	write_csv(csv, trace);
	write_svg(svg, trace, axes, actions, heading);
	// Closing before the check matters: buffered data is written out here, and a failure at that
	// point, such as a full disk, sets the stream's fail state. A file that could not be opened
	// ends up false as well.
	csv.close();
	svg.close();
	return csv && svg;
}

} // namespace panstep_tool
