// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "sim_session.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "sim/ksim.h"

extern "C" {
#include "core/motor_dev.h"
#include "core/motor_module.h"
#include "run.h"
}

namespace panstep_tool
{
namespace
{

int axis_ioctl(void *ctx, unsigned cmd, void *record)
{
	long r = panstep_sim::ioctl_dev(*static_cast<panstep_sim::File *>(ctx), cmd, record);
	// as the kernel's ioctl entry does for a driver's "not mine"
	return r == -KS_ENOIOCTLCMD ? -ENOTTY : static_cast<int>(r);
}

// The driver's own configuration record of the axis, as goto plans with it.
int axis_config(void *ctx, motor_config *cfg)
{
	const motor_dev *d = static_cast<panstep_sim::File *>(ctx)->dev;
	if (!d)
		return -ENODEV;
	*cfg = *d->config;
	return 0;
}

// A pending command counts as movement, so an axis whose rotating flag is not yet up does not pass
// as resting.
bool at_rest(const motor_dev *d)
{
	return !d->is_rotating && !d->is_calibrating && !d->config->hw->running && !d->cmd_pending;
}

// goto's start delay, in virtual time.
void delay_ns(void *, unsigned long long ns)
{
	uint64_t until = ksim::now_ns() + ns;
	ksim::run_until([until] { return ksim::now_ns() >= until; }, ns);
}

// The events of the axes a request runs on, read from their open files in virtual time.
struct SimEvents {
	std::array<panstep_sim::File *, 2> files{};
	int count = 0;
};

// One record from the first file that has one, without waiting: 1, 0 when none has, or the
// read's error.
int read_one(SimEvents *se, int *axis, motor_event *ev)
{
	for (int i = 0; i < se->count; i++) {
		panstep_sim::File &f = *se->files[i];
		f.nonblock = true;
		long r = panstep_sim::read_dev(f, ev, sizeof(*ev));
		f.nonblock = false;
		if (r == static_cast<long>(sizeof(*ev))) {
			*axis = i;
			return 1;
		}
		if (r != -EAGAIN)
			return r < 0 ? static_cast<int>(r) : -EIO;
	}
	return 0;
}

int sim_next_event(void *ctx, int timeout_ms, int *axis, motor_event *ev)
{
	auto *se = static_cast<SimEvents *>(ctx);
	for (;;) {
		int r = read_one(se, axis, ev);
		if (r != 0)
			return r;
		// poll() on all the files at once, as panstepctl polls its nodes
		r = ksim::poll(
		    [se](ks_poll *table) {
			    unsigned mask = 0;
			    for (int i = 0; i < se->count; i++)
				    mask |= motor_poll(se->files[i]->mf, table);
			    return mask;
		    },
		    timeout_ms);
		ksim::take_signal();
		if (r <= 0)
			return r;
	}
}

unsigned long long sim_now_ns(void *)
{
	return ksim::now_ns();
}

// What the driver does with a relative move that would leave the allowed range: it clamps the
// target to the range's end, silently. Empty when the move stays inside, or is not clamped.
std::string clamp_note(const motor_dev *d, const pctl_request &r)
{
	const motor_action &a = r.action;
	if (r.kind != PCTL_ACTION || a.type != MOTOR_ACTION_REL_MOVE ||
	    (a.flags & MOTOR_FLAG_NO_CLAMP))
		return "";
	ks_s16 lo, hi;
	motor_allowed_range(d, a.flags, &lo, &hi);
	int target = static_cast<ks_s16>(d->steps + a.value);
	if (target >= lo && target <= hi)
		return "";
	int end = target > hi ? hi : lo;
	std::string delta = (a.value < 0 ? " - " : " + ") + std::to_string(std::abs(a.value));
	return "  (the driver clamped the move: " + std::to_string(d->steps) + delta + " = " +
	       std::to_string(target) + " lies beyond the " +
	       ((a.flags & MOTOR_FLAG_PHY) ? "physical" : "user") + " range " + std::to_string(lo) +
	       ".." + std::to_string(hi) + ", the axis went to " + std::to_string(end) +
	       "; --no-clamp lifts the clamp)";
}

} // namespace

Session::Session(FILE *out) : out_(out)
{
	ksim::reset();
	// a runaway scenario ends with a message instead of running for ever
	ksim::set_time_limit_ns(4ULL * 3600 * 1000000000ULL);
}

Session::~Session()
{
	// motor_module_exit() still runs on the simulated kernel, so it has to come before the
	// shutdown.
	unload();
	ksim::shutdown();
}

void Session::stamp()
{
	uint64_t t = ksim::now_ns();
	// Seconds and microseconds: 1234567890 ns gives 1 and 1234567 % 1000000 = 234567, printed as
	// 1.234567.
	std::fprintf(out_, "[%5llu.%06llu] ", static_cast<unsigned long long>(t / 1000000000ULL),
		     static_cast<unsigned long long>(t / 1000 % 1000000));
}

void Session::print_log()
{
	// log_printed_ survives between calls, so a kernel line is printed once, under its own time
	// and not the time of printing.
	const auto &log = ksim::log();
	for (; log_printed_ < log.size(); log_printed_++) {
		const ksim::LogLine &l = log[log_printed_];
		std::fprintf(out_, "[%5llu.%06llu] kernel: %s",
			     static_cast<unsigned long long>(l.t_ns / 1000000000ULL),
			     static_cast<unsigned long long>(l.t_ns / 1000 % 1000000),
			     l.text.c_str());
		// back() on an empty string is undefined, hence the empty() test first.
		if (l.text.empty() || l.text.back() != '\n')
			std::fputc('\n', out_);
	}
	std::fflush(out_);
}

int Session::load()
{
	std::array<bool, 2> present{};
	std::array<std::array<unsigned, 4>, 2> lines{};
	for (int axis = 0; axis < 2; axis++) {
		const struct motor_params &p = motor_params[axis];
		lines[axis] = {static_cast<unsigned>(p.gpio_a), static_cast<unsigned>(p.gpio_b),
			       static_cast<unsigned>(p.gpio_c), static_cast<unsigned>(p.gpio_d)};
		present[axis] = p.support != 0;
	}
	// Recording starts before the init routine so that GPIO writes made during init get samples
	// too.
	start_recording(lines, present);
	int r = motor_module_init();
	// Printed before the result is checked, so the messages of a failed init still reach the
	// transcript.
	print_log();
	if (r != 0)
		return r;
	loaded_ = true;
	for (int axis = 0; axis < 2; axis++) {
		AxisSetup &s = axes_[axis];
		motor_dev *d = motor_devs[axis];
		// An axis without a device, or one that cannot be opened, stays not present; run() and
		// trace() skip it and load() still returns 0.
		if (!d || panstep_sim::open_dev(d->devno, false, &files_[axis]) != 0)
			continue;
		const motor_config *c = d->config;
		s.present = true;
		s.model = c->model->name;
		s.lines = lines[axis];
		s.gpio_opp = motor_params[axis].gpio_opp != 0;
		s.master_teeth = c->master_teeth;
		s.slave_teeth = c->slave_teeth;
		s.phy_start_angle = c->phy_start_angle;
		s.phy_end_angle = c->phy_end_angle;
		s.max_freq_hz = speed_to_freq(c, 0);
		s.speed_limit_hz = speed_to_freq(c, static_cast<ks_s16>(c->max_speed));
		axis_ioctl(&files_[axis], MOTOR_IOC_GET_INFO, &s.info);
	}
	return 0;
}

// An action on one axis, or a goto or events on both (axis -1).
int Session::run_on(int axis, const Action &a)
{
	bool both = axis < 0;
	SimEvents se;
	pctl_axes axes{};
	axes.count = both ? 2 : 1;
	for (int i = 0; i < axes.count; i++) {
		int ax = both ? i : axis;
		axes.name[i] = axis_name(ax);
		axes.axis[i] = {axis_ioctl, axis_config, &files_[ax]};
		se.files[i] = &files_[ax];
	}
	se.count = axes.count;
	pctl_events events{sim_next_event, sim_now_ns, &se};
	axes.events = &events;
	axes.delay = delay_ns;
	pctl_output o{out_, out_, "panstep-sim", a.json};
	const pctl_request &r = a.request;
	bool moves = r.kind == PCTL_ACTION || r.kind == PCTL_LIMIT || r.kind == PCTL_GOTO;
	// a goto is an action on each axis, as the plot and the movement table show it
	size_t first = issued_.size();
	for (int i = 0; i < axes.count; i++)
		issued_.push_back({ksim::now_ns(), both ? i : axis, a.text, moves, 0});
	stamp();
	std::fprintf(out_, "%s: %s\n", both ? "both" : axis_name(axis), a.text.c_str());
	std::fflush(out_);
	std::string clamp = both ? "" : clamp_note(motor_devs[axis], r);
	int status = pctl_run(&axes, &r, &o);
	for (size_t i = first; i < issued_.size(); i++)
		issued_[i].status = status;
	if (status == 0 && !clamp.empty())
		std::fprintf(out_, "%s\n", clamp.c_str());
	print_log();
	return status;
}

int Session::run(const Action &a)
{
	if (a.timed) {
		uint64_t at = a.relative ? last_issue_ns_ + a.at_ns : a.at_ns;
		uint64_t now = ksim::now_ns();
		if (at > now)
			ksim::run_until([at] { return ksim::now_ns() >= at; }, at - now);
	}
	last_issue_ns_ = ksim::now_ns();
	// the actions run one after another: one that waits for events would wait for ever
	const char *why = a.request.kind == PCTL_EVENTS ? "events would block the scenario; "
							  "--wait and wait use the events"
			  : a.request.kind == PCTL_GOTO && a.axis >= 0
			      ? "goto moves both axes: no axis prefix"
			      : nullptr;
	bool both = a.request.kind == PCTL_GOTO;
	if (!why && both && (!axes_[0].present || !axes_[1].present))
		why = "both axes must be loaded";
	if (why) {
		stamp();
		std::fprintf(out_, "panstep-sim: %s: %s\n", a.text.c_str(), why);
		return 1;
	}
	if (both)
		return run_on(-1, a);
	int status = 0, ran = 0;
	for (int axis = 0; axis < 2; axis++) {
		if (!axes_[axis].present || (a.axis >= 0 && a.axis != axis))
			continue;
		ran++;
		status |= run_on(axis, a);
	}
	if (!ran) {
		stamp();
		std::fprintf(out_, "panstep-sim: %s: no such axis loaded\n", a.text.c_str());
		return 1;
	}
	return status;
}

bool Session::settle(uint64_t timeout_ns)
{
	bool rest = ksim::run_until(
	    [] {
		    for (const motor_dev *d : motor_devs)
			    if (d && !at_rest(d))
				    return false;
		    return true;
	    },
	    timeout_ns);
	ksim::sleep_ms(2); // the runner releases the lines
	print_log();
	return rest;
}

Trace Session::trace() const
{
	// Uses the lines stored by load(), so later changes to motor_params do not matter. Call it
	// before unload(), because the end rows read the live devices.
	std::array<std::array<unsigned, 4>, 2> lines{};
	std::array<bool, 2> present{}, opp{};
	for (int axis = 0; axis < 2; axis++) {
		lines[axis] = axes_[axis].lines;
		present[axis] = axes_[axis].present;
		opp[axis] = axes_[axis].gpio_opp;
	}
	return build_trace(lines, present, opp, ksim::now_ns());
}

void Session::unload()
{
	// Makes a second call harmless: the destructor calls this even after an explicit unload() or a
	// failed load().
	if (!loaded_)
		return;
	for (auto &f : files_)
		if (f.dev)
			panstep_sim::close_dev(f);
	motor_module_exit();
	loaded_ = false;
	print_log();
}

} // namespace panstep_tool
