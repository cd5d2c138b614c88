// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The contract suites' backend in a test VM: the real panstep.ko. On a board with a
// cambase,panstep node the module is loaded without parameters and takes its axes from the
// node, on the board's own GPIO controller, whose lines nothing in the guest records; on the
// other boards with the test chip's parameter sets, on the test chip, whose record of every
// level write (steptrace) shows what the coils were given.
#include "axis_rig.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "coil_trace.h"
#include "kernel_log.h"
#include "panstep_env.h"

namespace panstep_contract
{
namespace
{

class ModuleFile : public AxisFile
{
public:
	explicit ModuleFile(int fd) : fd_(fd) {}
	~ModuleFile() override { close(fd_); }
	int ioctl(unsigned long cmd, void *arg) override
	{
		int r = ::ioctl(fd_, cmd, arg);
		return r < 0 ? -errno : r;
	}
	long read(void *buf, size_t n) override
	{
		ssize_t r = ::read(fd_, buf, n);
		return r < 0 ? -errno : r;
	}
	int poll(int timeout_ms) override
	{
		pollfd p = {fd_, POLLIN, 0};
		int r = ::poll(&p, 1, timeout_ms);
		return r < 0 ? -errno : r == 0 ? 0 : p.revents;
	}

private:
	int fd_;
};

// The test chip's record: the pan axis on lines x_first_line + 0..3, the tilt axis on
// y_first_line + 0..3.
class StepTraceCoils : public CoilRecord
{
public:
	static unsigned first(char axis) { return axis == 'x' ? x_first_line : y_first_line; }
	void clear() override { clear_trace(); }
	CoilSteps steps(char axis, int start_phase, int phase_step, bool gpio_opp) override
	{
		StepTrace t = step_trace(coil_writes(read_trace(), first(axis), gpio_opp ? 0xF : 0),
					 gpio_opp, start_phase, phase_step);
		CoilSteps out;
		out.step_ns = t.step_ns;
		out.phase = t.phase;
		out.idle_ns = t.idle_ns;
		out.bad_patterns = t.bad_patterns;
		out.bad_transitions = t.bad_transitions;
		return out;
	}
	int requests_at(char axis, int level) override
	{
		int n = 0;
		for (const LevelWrite &w : read_trace())
			n += w.how == 'o' && (w.level != 0) == (level != 0) &&
			     w.line >= first(axis) && w.line < first(axis) + 4;
		return n;
	}
	int level(char axis, int coil) override { return line_state(first(axis) + coil).level; }
	bool held(char axis, int coil) override
	{
		return line_state(first(axis) + coil).label != "-";
	}
};

// Whether the board's device tree has a cambase,panstep node.
bool board_has_node()
{
	DIR *d = opendir("/proc/device-tree");
	if (!d)
		return false;
	bool found = false;
	while (dirent *e = readdir(d)) {
		std::ifstream in(std::string("/proc/device-tree/") + e->d_name + "/compatible");
		std::string compatible;
		std::getline(in, compatible, '\0');
		found |= compatible == "cambase,panstep";
	}
	closedir(d);
	return found;
}

class ModuleRig : public Rig
{
public:
	ModuleRig() : from_tree_(board_has_node()) {}
	std::string describe() override
	{
		return from_tree_
			   ? "panstep.ko with its axes from the board's cambase,panstep node, "
			     "no GPIO parameter; coil levels not recorded here"
			   : "panstep.ko with the test chip's parameter sets, coils from "
			     "steptrace's record";
	}
	void begin() override { log_.reset(); }
	void end() override { log_.reset(); }
	bool takes_params() override { return !from_tree_; }
	int load(const Params &params) override
	{
		return from_tree_ ? load_module("panstep") : load_panstep(params);
	}
	int unload() override { return unload_panstep(); }
	std::unique_ptr<AxisFile> open(const std::string &name, int flags, int *error) override
	{
		int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | flags);
		*error = fd < 0 ? -errno : 0;
		return fd < 0 ? nullptr : std::make_unique<ModuleFile>(fd);
	}
	void sleep_ms(int ms) override { ::sleep_ms(ms); }
	uint64_t now_ns() override
	{
		timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
	}
	bool virtual_time() override { return false; }
	void mark_log() override { log_ = std::make_unique<KernelLog>(); }
	std::vector<LogLine> log() override
	{
		std::vector<LogLine> out;
		if (!log_)
			return out;
		for (const KernelRecord &r : log_->all())
			out.push_back({r.level == 3   ? Level::error
				       : r.level == 4 ? Level::plain
						      : Level::other,
				       r.text});
		return out;
	}
	CoilRecord *coils() override { return from_tree_ ? nullptr : &coils_; }
	bool any_user_address() override { return true; }

private:
	bool from_tree_;
	std::unique_ptr<KernelLog> log_;
	StepTraceCoils coils_;
};

} // namespace

Rig &rig()
{
	static ModuleRig r;
	return r;
}

} // namespace panstep_contract
