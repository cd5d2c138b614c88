// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The contract suites' backend on the simulation: the driver's core with the simulated kernel
// services, loaded with the test chip's parameter sets as insmod would give them, its files
// driven through the binding's file operations, in virtual time.
#include "axis_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fcntl.h>

#include "module_params.h"
#include "sim/axis_file.h"
#include "sim/coil_frames.h"
#include "sim/ksim.h"

extern "C" {
#include "core/motor_dev.h"
#include "core/motor_module.h"
}

namespace panstep_contract
{
namespace
{

// Assigned to motor_major in begin() and used again by open() to build the device number, so both
// must use this one value.
constexpr unsigned kMajor = 151;

// Owns an open simulated file: the destructor closes it, so it must be given a file whose open
// succeeded, and exactly one SimFile may wrap it.
class SimFile : public AxisFile
{
public:
	explicit SimFile(const panstep_sim::File &f) : f_(f) {}
	~SimFile() override { panstep_sim::close_dev(f_); }
	int ioctl(unsigned long cmd, void *arg) override
	{
		long r = panstep_sim::ioctl_dev(f_, unsigned(cmd), arg);
		// the system call turns "no such command" into ENOTTY for user space
		return int(r == -KS_ENOIOCTLCMD ? -ENOTTY : r);
	}
	long read(void *buf, size_t n) override { return panstep_sim::read_dev(f_, buf, n); }
	int poll(int timeout_ms) override { return panstep_sim::poll_dev(f_, timeout_ms); }

private:
	panstep_sim::File f_;
};

class SimCoils : public CoilRecord
{
public:
	// Any axis other than 'x' selects the second set of lines. All are zero until load() fills
	// them in.
	std::array<unsigned, 4> lines(char axis) const { return lines_[axis == 'x' ? 0 : 1]; }
	void set_lines(int axis, const std::array<unsigned, 4> &l) { lines_[axis] = l; }

	void clear() override { ksim::clear_gpio_writes(); }
	CoilSteps steps(char axis, int start_phase, int phase_step, bool gpio_opp) override
	{
		CoilSteps t;
		int prev = start_phase;
		// C++ remainders keep the sign, so both directions are brought into 0..7: a phase_step of
		// -1 gives up = 7 and down = 1.
		int up = ((phase_step % 8) + 8) % 8, down = ((-phase_step % 8) + 8) % 8;
		for (const panstep_sim::Frame &f : panstep_sim::frames(lines(axis), gpio_opp)) {
			if (f.idle) {
				t.idle_ns.push_back(f.t_ns);
				continue;
			}
			// An unrecognised pattern leaves prev alone, so the next good frame is compared with
			// the last good phase.
			if (f.phase < 0) {
				t.bad_patterns++;
				continue;
			}
			// The distance wraps round the eight phases: from 7 to 0 is (0 - 7 + 8) % 8 = 1. A
			// wrong jump is still recorded and becomes prev, so a single skip is counted once.
			int d = (f.phase - prev + 8) % 8;
			t.bad_transitions += d != up && d != down;
			t.step_ns.push_back(f.t_ns);
			t.phase.push_back(f.phase);
			prev = f.phase;
		}
		return t;
	}
	int requests_at(char axis, int level) override
	{
		int n = 0;
		for (const ksim::GpioWrite &w : ksim::gpio_writes())
			for (unsigned l : lines(axis))
				n += w.line == l && w.by_request && (w.level != 0) == (level != 0);
		return n;
	}
	int level(char axis, int coil) override { return ksim::gpio_level(lines(axis)[coil]); }
	bool held(char axis, int coil) override { return ksim::gpio_requested(lines(axis)[coil]); }

private:
	std::array<std::array<unsigned, 4>, 2> lines_{};
};

class SimRig : public Rig
{
public:
	std::string describe() override
	{
		return "the simulation, with the test chip's parameter sets";
	}
	void begin() override
	{
		ksim::reset();
		panstep_tool::reset_params();
		motor_major = kMajor;
		log_from_ = 0;
	}
	void end() override
	{
		// The module has to be unloaded before the shutdown check, or its own live objects would
		// be reported as left behind.
		if (loaded_)
			unload();
		EXPECT_EQ(ksim::shutdown(), "") << "kernel objects left behind";
	}
	bool takes_params() override { return true; }
	int load(const Params &params) override
	{
		// Starts from the defaults, so values from an earlier load in the same test do not carry
		// over.
		panstep_tool::reset_params();
		for (const auto &[name, value] : params) {
			std::string why = panstep_tool::apply_param(name + "=" + value);
			EXPECT_EQ(why, "");
		}
		// The lines are read after the parameters are applied and before init, so the coil record
		// matches this load even if init fails.
		for (int axis = 0; axis < 2; axis++) {
			const struct motor_params &p = motor_params[axis];
			coils_.set_lines(axis, {unsigned(p.gpio_a), unsigned(p.gpio_b),
						unsigned(p.gpio_c), unsigned(p.gpio_d)});
		}
		int r = motor_module_init();
		// A failed init leaves this false, so neither unload() nor end() runs the module's exit.
		loaded_ = r == 0;
		return r;
	}
	int unload() override
	{
		if (!loaded_)
			return -ENOENT;
		motor_module_exit();
		loaded_ = false;
		return 0;
	}
	std::unique_ptr<AxisFile> open(const std::string &name, int flags, int *error) override
	{
		// An unknown name becomes minor 255 and still goes through the simulated open, whose
		// result is passed back in *error.
		unsigned minor = name == "x-motor" ? 0 : name == "y-motor" ? 1 : 255;
		panstep_sim::File f;
		// Set before the open so that the open sees it too. O_RDONLY is 0, so a nonzero access
		// mode below means write access was asked for.
		f.nonblock = flags & O_NONBLOCK;
		*error =
		    panstep_sim::open_dev(KS_MKDEV(kMajor, minor), (flags & O_ACCMODE) != 0, &f);
		if (*error)
			return nullptr;
		return std::make_unique<SimFile>(f);
	}
	void sleep_ms(int ms) override { ksim::sleep_ms(unsigned(ms)); }
	uint64_t now_ns() override { return ksim::now_ns(); }
	bool virtual_time() override { return true; }
	// Remembers a position instead of clearing the log; log() returns only what was added after
	// it.
	void mark_log() override { log_from_ = ksim::log().size(); }
	std::vector<LogLine> log() override
	{
		std::vector<LogLine> out;
		const auto &all = ksim::log();
		for (size_t i = log_from_; i < all.size(); i++) {
			std::string text = all[i].text;
			if (!text.empty() && text.back() == '\n')
				text.pop_back();
			Level level = all[i].level == 3	   ? Level::error
				      : all[i].level == -1 ? Level::plain
							   : Level::other;
			out.push_back({level, text});
		}
		return out;
	}
	CoilRecord *coils() override { return &coils_; }
	bool any_user_address() override { return false; }

private:
	bool loaded_ = false;
	size_t log_from_ = 0;
	SimCoils coils_;
};

} // namespace

Rig &rig()
{
	// One rig serves the whole process, so begin() must reset what the previous test left.
	static SimRig r;
	return r;
}

} // namespace panstep_contract
