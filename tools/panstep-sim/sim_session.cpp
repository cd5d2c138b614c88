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

void axis_sleep_ms(void *, unsigned ms)
{
	ksim::sleep_ms(ms);
}

bool at_rest(const motor_dev *d)
{
	return !d->is_rotating && !d->is_calibrating && !d->config->hw->running && !d->cmd_pending;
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

int Session::run_on(int axis, const Action &a)
{
	pctl_backend b{axis_ioctl, axis_sleep_ms, &files_[axis]};
	pctl_output o{out_, out_, "panstep-sim", a.json};
	bool moves = a.request.kind == PCTL_ACTION || a.request.kind == PCTL_LIMIT;
	issued_.push_back({ksim::now_ns(), axis, a.text, moves, 0});
	stamp();
	std::fprintf(out_, "%s: %s\n", axis_name(axis), a.text.c_str());
	std::fflush(out_);
	std::string clamp = clamp_note(motor_devs[axis], a.request);
	int status = pctl_run(&b, axis_name(axis), &a.request, &o);
	issued_.back().status = status;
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
