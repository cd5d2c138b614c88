#include "sim_session.h"

#include <cerrno>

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

// Lets virtual time run until the axes in the list are at rest (bounded by an hour).
bool wait_rest(std::initializer_list<int> axes)
{
	return ksim::run_until(
	    [axes] {
		    for (int axis : axes)
			    if (motor_devs[axis] && !at_rest(motor_devs[axis]))
				    return false;
		    return true;
	    },
	    3600ULL * 1000000000ULL);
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
	unload();
	ksim::shutdown();
}

void Session::stamp()
{
	uint64_t t = ksim::now_ns();
	std::fprintf(out_, "[%5llu.%06llu] ", static_cast<unsigned long long>(t / 1000000000ULL),
		     static_cast<unsigned long long>(t / 1000 % 1000000));
}

void Session::print_log()
{
	const auto &log = ksim::log();
	for (; log_printed_ < log.size(); log_printed_++) {
		const ksim::LogLine &l = log[log_printed_];
		std::fprintf(out_, "[%5llu.%06llu] kernel: %s",
			     static_cast<unsigned long long>(l.t_ns / 1000000000ULL),
			     static_cast<unsigned long long>(l.t_ns / 1000 % 1000000),
			     l.text.c_str());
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
	start_recording(lines, present);
	int r = motor_module_init();
	print_log();
	if (r != 0)
		return r;
	loaded_ = true;
	for (int axis = 0; axis < 2; axis++) {
		AxisSetup &s = axes_[axis];
		motor_dev *d = motor_devs[axis];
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

// The simulated driver makes no events: the session waits itself, in virtual time, for the
// axes to come to rest, where panstepctl waits for their events.
int Session::run_on(int axis, const Action &a)
{
	pctl_request r = a.request;
	bool wait = r.kind == PCTL_WAIT || (r.action.flags & MOTOR_FLAG_WAIT);
	r.action.flags &= ~MOTOR_FLAG_WAIT;
	pctl_axes axes{1,
		       {axis_name(axis), nullptr},
		       {{axis_ioctl, axis_config, &files_[axis]}, {}},
		       nullptr,
		       delay_ns,
		       nullptr};
	bool both = r.kind == PCTL_GOTO;
	if (both)
		axes = {
		    2,
		    {axis_name(0), axis_name(1)},
		    {{axis_ioctl, axis_config, &files_[0]}, {axis_ioctl, axis_config, &files_[1]}},
		    nullptr,
		    delay_ns,
		    nullptr};
	pctl_output o{out_, out_, "panstep-sim", a.json};
	bool moves = r.kind == PCTL_ACTION || r.kind == PCTL_LIMIT || both;
	// a goto is an action on each axis, as the plot and the movement table show it
	size_t first = issued_.size();
	issued_.push_back({ksim::now_ns(), axis, a.text, moves, 0});
	if (both)
		issued_.push_back({ksim::now_ns(), 1, a.text, moves, 0});
	stamp();
	std::fprintf(out_, "%s: %s\n", both ? "both" : axis_name(axis), a.text.c_str());
	std::fflush(out_);
	int status = r.kind == PCTL_WAIT ? 0 : pctl_run(&axes, &r, &o);
	if (status == 0 && wait && !(both ? wait_rest({0, 1}) : wait_rest({axis}))) {
		std::fprintf(out_, "panstep-sim: %s: still moving after an hour\n", a.text.c_str());
		status = 1;
	}
	for (size_t i = first; i < issued_.size(); i++)
		issued_[i].status = status;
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
	if (a.request.kind == PCTL_GOTO || a.request.kind == PCTL_EVENTS) {
		if (a.axis >= 0 || !axes_[0].present || !axes_[1].present ||
		    a.request.kind == PCTL_EVENTS) {
			stamp();
			std::fprintf(out_, "panstep-sim: %s: %s\n", a.text.c_str(),
				     a.request.kind == PCTL_EVENTS
					 ? "the simulation makes no events; see the transcript"
					 : "goto moves both axes: both loaded, no axis prefix");
			return 1;
		}
		return run_on(0, a);
	}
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
