// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// panstep-replay: the real module's steps, as the test GPIO chip recorded them in the demo's
// guest, drawn as panstep-sim draws its own (the movement table, PREFIX.csv and PREFIX.svg),
// and compared step by step with panstep-sim running the same commands on the same module
// parameters (PREFIX-sim.csv and .svg).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include "core/motor_dev.h"
}

#include "device_run.h"
#include "module_params.h"
#include "movement_table.h"
#include "plot_svg.h"
#include "sim_actions.h"
#include "sim_session.h"
#include "trace_compare.h"

namespace
{

using namespace panstep_tool;

// Sets a recorded run of the real module against a fresh simulation of the same commands and
// reports whether they agree. main reads the dump, applies the parameters, loads the simulated
// module and runs the recorded commands on it. The device's trace is then rebuilt from the record
// with the simulation's axis setups and starting phases, so the load has to come first. Both
// traces are written as files and compared. The exit status depends on steps, phases, counts and
// successful writes; timing is printed for information.
const char *const usage_text =
    "Usage: panstep-replay [-o PREFIX] [--heading TEXT] DUMP PARAM=VALUE...\n"
    "Read the demo guest's record of the real module (DUMP: its panstepctl commands, the\n"
    "step counts the driver reported, the test GPIO chip's trace of the coil lines), print\n"
    "the movements, write PREFIX.csv and PREFIX.svg (default prefix: panstep-replay) as\n"
    "panstep-sim does, run the same commands on panstep-sim's simulation with the module's\n"
    "parameters as given (the whole set, as insmod got it), write PREFIX-sim.csv and .svg,\n"
    "and compare the two step by step. TEXT: the plots' heading (default \"panstep-replay: the\n"
    "real module's record\").\n"
    "Exit status: 0 the two agree (as many movements and steps, every step in the same\n"
    "phase, the counts the driver reported), 1 they differ or a file could not be read or\n"
    "written, 2 usage error.\n";

// Returns the exit status for wrong usage, so that main can return the call itself.
int usage_error(const std::string &why)
{
	std::fprintf(stderr, "panstep-replay: %s\n%s", why.c_str(), usage_text);
	return 2;
}

// Reports a failure but does not end the program: the comparison is still printed and the result
// enters the exit status at the end.
bool write_files(const std::string &prefix, const Trace &t, const std::array<AxisSetup, 2> &axes,
		 const std::vector<IssuedAction> &actions, const std::string &heading)
{
	if (write_trace_files(prefix, t, axes, actions, heading))
		return true;
	std::fprintf(stderr, "panstep-replay: cannot write %s.csv or %s.svg\n", prefix.c_str(),
		     prefix.c_str());
	return false;
}

} // namespace

int main(int argc, char **argv)
{
	std::string prefix = "panstep-replay", dump;
	std::string heading = "panstep-replay: the real module's record";
	std::vector<std::string> params;
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		if (a == "-h" || a == "--help") {
			std::fputs(usage_text, stdout);
			return 0;
		} else if ((a == "-o" || a == "--heading") && i + 1 < argc) {
			(a == "-o" ? prefix : heading) = argv[++i];
		} else if (is_param(a)) {
			params.push_back(a);
		} else if (dump.empty() && !(a.size() > 1 && a[0] == '-')) {
			// One dump only: a second plain word is refused as unexpected, as is an option whose
			// value is missing. A lone "-" is taken as a file name.
			dump = a;
		} else {
			return usage_error("unexpected argument '" + a + "'");
		}
	}
	if (dump.empty() || params.empty())
		return usage_error("a dump and the module's parameters are needed");

	std::ifstream in(dump);
	std::ostringstream text;
	text << in.rdbuf();
	DeviceRun run;
	std::string err = in ? parse_device_run(text.str(), &run) : std::strerror(errno);
	if (!err.empty()) {
		std::fprintf(stderr, "panstep-replay: %s: %s\n", dump.c_str(), err.c_str());
		return 1;
	}
	// Starts from the defaults so that the given words alone decide the setup, and does so before
	// the session loads the module.
	reset_params();
	for (const std::string &p : params) {
		err = apply_param(p);
		if (!err.empty())
			return usage_error(err);
	}

	// The simulation of the same commands; its transcript is not shown.
	FILE *quiet = std::tmpfile();
	// Without a temporary file the transcript goes to stderr, which keeps it out of the report on
	// stdout.
	Session s(quiet ? quiet : stderr);
	if (s.load() != 0) {
		std::fprintf(stderr, "panstep-replay: the module did not load in the simulation\n");
		return 1;
	}
	// Read after the load, which sets up motor_devs, and before the first command, so that
	// device_trace gets the starting phase index and not one left by the simulated moves. An axis
	// without a device keeps zeroes.
	std::array<AxisStepping, 2> stepping{};
	for (int axis = 0; axis < 2; axis++)
		if (motor_devs[axis])
			stepping[axis] = {motor_devs[axis]->config->phase_step,
					  motor_devs[axis]->rotate_index};
	for (const Action &act : run.commands)
		s.run(act);
	// Waits up to 600 s, given in nanoseconds, for the simulation to come to rest. If it does not,
	// the run cannot count as agreeing.
	bool rest = s.settle(600ULL * 1000000000ULL);
	Trace sim = s.trace();

	int bad = 0, released = 0;
	Trace dev = device_trace(run, s.axes(), stepping, &bad, &released);
	std::vector<IssuedAction> actions = device_actions(run);
	print_movements(stdout, dev, actions, "the guest's clock, from the first command");
	// The second pair is not attempted when the first could not be written.
	bool written = write_files(prefix, dev, s.axes(), actions, heading) &&
		       write_files(prefix + "-sim", sim, s.axes(), s.issued(),
				   "panstep-sim: the same commands on the simulation");
	s.unload();
	if (quiet)
		std::fclose(quiet);

	std::printf("\nthe real module beside the simulation, movement by movement: when it began "
		    "(the guest's commands take time to start), its steps and their phases, how "
		    "long it took, and |device - simulation| of each step's interval:\n");
	Comparison c = compare_traces(stdout, dev, sim);
	// Checks the step counts the driver reported against the rebuilt trace; an empty list means
	// they match.
	std::vector<std::string> counts = status_mismatches(run, dev);
	std::printf("\n");
	if (c.same_steps)
		std::printf(
		    "step for step the same: as many movements and steps, every step in the "
		    "same phase\n");
	else
		std::printf("NOT the same steps: %d movements with other step counts, %d steps in "
			    "another phase, %d axes with other movement counts\n",
			    c.step_differences, c.phase_mismatches, c.movement_differences);
	// The differences are held in nanoseconds: / 1e6 gives milliseconds and / 1e3 microseconds.
	std::printf("timing: the device's movements took %+.1f ms in all against the "
		    "simulation's; step intervals differ by %.1f us (median), %.1f us at most\n",
		    c.duration_diff_ns / 1e6, c.median_interval_diff_ns / 1e3,
		    c.max_interval_diff_ns / 1e3);
	std::printf("the count read from the coils %s the %zu step counts the driver "
		    "reported%s\n",
		    counts.empty() ? "matches" : "DIFFERS from", run.statuses.size(),
		    counts.empty() ? "" : ":");
	for (const std::string &m : counts)
		std::printf("  %s\n", m.c_str());
	// Told to the reader but not held against the device: released plays no part in agree.
	if (released)
		std::printf("%d times the coils went idle in the middle of a movement: panstepctl "
			    "closed the device, and the driver's release sets the lines idle until "
			    "the next step (the simulation keeps its devices open)\n",
			    released);
	if (bad || run.dropped)
		std::printf("%d frames neither a phase nor idle, or jumping phases; %lu writes "
			    "the chip could not record\n",
			    bad, run.dropped);
	std::printf("trace: %s.csv (%zu rows)\nplot:  %s.svg; the simulation's: %s-sim.svg\n",
		    prefix.c_str(), dev.rows.size(), prefix.c_str(), prefix.c_str());
	// Undecodable frames or unrecorded writes rule out agreement even when the steps match, as the
	// record is then incomplete. Timing differences do not count.
	bool agree = c.same_steps && counts.empty() && !bad && !run.dropped && rest;
	return agree && written ? 0 : 1;
}
