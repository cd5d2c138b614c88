/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// What the driver's contract suites see of a backend: panstep loaded with a parameter set (or
// from the board's device tree), its axis nodes opened and driven through the user-space API,
// the kernel log, time, and where the backend records them, the levels the coils were given.
// Backends: the simulation (sim_rig.cpp, on the host), the real module in a test VM
// (module_rig.cpp; from the board's cambase,panstep node where it has one).
#pragma once

#include <panstep.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace panstep_contract
{

// Module parameters as insmod takes them: CONFIG_X_MOTOR_... -> value.
using Params = std::map<std::string, std::string>;
// The test chip's sets (vm/guest/panstep_env.h): the pan axis alone, and both axes.
Params x_axis_set();
Params both_axes_set();
// Sets CONFIG_<axis>_MOTOR_<suffix> = value.
void set_param(Params &params, char axis, const std::string &suffix, const std::string &value);

// One open file of an axis node. Every call returns what user space gets: 0 (or a count) or
// the negative errno.
class AxisFile
{
public:
	virtual ~AxisFile() = default;
	virtual int ioctl(unsigned long cmd, void *arg) = 0;
	virtual long read(void *buf, size_t n) = 0;
	virtual int poll(int timeout_ms) = 0; // POLLIN's revents, 0 on timeout
};

enum class Level { error, plain, other }; // KERN_ERR, a printk without a level, the rest
struct LogLine {
	Level level;
	std::string text; // without the newline
};

// The steps in the coil writes of an axis since the record was cleared: a write of a phase
// pattern is one step, a write of the idle pattern ends a movement.
struct CoilSteps {
	std::vector<uint64_t> step_ns; // time of each step
	std::vector<int> phase;	       // its half-step table index
	std::vector<uint64_t> idle_ns; // time of each return to idle
	int bad_patterns = 0;	       // writes that are neither a phase nor idle
	int bad_transitions = 0;       // steps that are not phase_step away from the previous
};

// The levels the coils of an axis were given, where the backend records them.
class CoilRecord
{
public:
	virtual ~CoilRecord() = default;
	virtual void clear() = 0;
	// start_phase: the table index before the first step; gpio_opp undoes the inversion.
	virtual CoilSteps steps(char axis, int start_phase = 0, int phase_step = 1,
				bool gpio_opp = false) = 0;
	// Requests of the axis's lines as outputs that set the given level since the clear.
	virtual int requests_at(char axis, int level) = 0;
	// Line coil (0..3 = A..D) of the axis: its level, and whether the driver holds it.
	virtual int level(char axis, int coil) = 0;
	virtual bool held(char axis, int coil) = 0;
};

class Rig
{
public:
	virtual ~Rig() = default;
	virtual std::string describe() = 0; // the backend, for the program's first line
	// Around each test: a fresh state; after it, nothing of the driver left behind.
	virtual void begin() = 0;
	virtual void end() = 0;
	// False where the axes come from the device tree: parameters are not used there.
	virtual bool takes_params() = 0;
	virtual int load(const Params &params) = 0; // 0 or the negative errno
	virtual int unload() = 0;
	// Opens /dev/<name> read-only plus flags (O_WRONLY, O_RDWR, O_NONBLOCK): null and the
	// negative errno in *error when refused.
	virtual std::unique_ptr<AxisFile> open(const std::string &name, int flags, int *error) = 0;
	virtual void sleep_ms(int ms) = 0;
	virtual uint64_t now_ns() = 0;
	// True where time is the simulation's: waits cost nothing and every period is exact.
	virtual bool virtual_time() = 0;
	// The kernel log from the last mark on.
	virtual void mark_log() = 0;
	virtual std::vector<LogLine> log() = 0;
	// Null where the coils' levels are not recorded (the board's own controller: QEMU's trace
	// of it is compared on the host).
	virtual CoilRecord *coils() = 0;
	// True where any user address can be handed to an ioctl (a real process's memory).
	virtual bool any_user_address() = 0;
};

// The backend this program was built with.
Rig &rig();

} // namespace panstep_contract
