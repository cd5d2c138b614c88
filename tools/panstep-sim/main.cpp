// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// panstep-sim: the stepper driver's own logic on the host simulation, as a program. Loads the
// module with insmod-style parameters, issues panstepctl's commands through the devices'
// ioctl entry point in virtual time, and writes the step trace (CSV) and its plot (SVG).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module_params.h"
#include "movement_table.h"
#include "plot_svg.h"
#include "sim_actions.h"
#include "sim_args.h"
#include "sim_session.h"
#include "step_trace.h"

namespace
{

using namespace panstep_tool;

// Serves as a printf format string: its single %s is filled by usage() with the default parameter
// list, so a literal percent sign added to this text would have to be written twice.
const char *const usage_text =
    "Usage: panstep-sim [OPTIONS] [PARAM=VALUE...] [ACTION...]\n"
    "Run the panstep driver's motor logic on the host simulation (virtual time, one\n"
    "processor): load the module with its parameters, issue actions through the axis\n"
    "devices' ioctl entry point, and write the step trace and its plot.\n"
    "\n"
    "PARAM=VALUE\n"
    "  A module parameter as insmod takes it, CONFIG_X_MOTOR_<NAME> for the pan axis and\n"
    "  CONFIG_Y_MOTOR_<NAME> for the tilt axis (NAME: SUPPORT MODEL GPIO_A..GPIO_D GPIO_OPP\n"
    "  PWM_SET INTERFACE MAX_SPEED DIRECTION FORWARD_DIRECTION START_ANGLE END_ANGLE\n"
    "  PHY_START_ANGLE PHY_END_ANGLE CONSTRUCT_MASTER_TEETH CONSTRUCT_SLAVE_TEETH\n"
    "  ACC_AND_DEC_DISABLE). They apply on top of the default two-axis set:\n"
    "%s"
    "  (--bare: on top of the module's own defaults instead, which do not load).\n"
    "\n"
    "ACTION: [x:|y:]COMMAND[@TIME] [ARG...] [OPTION...]\n"
    "  COMMAND and its arguments and options as for panstepctl: info, status, limit MIN MAX,\n"
    "  rotate DIR, move-to POS, move-by N, stop, calibrate DIR [--stay], dump, wait, and on\n"
    "  both axes goto PAN TILT [--deg] (ending together); options --speed N, --wait, --phy,\n"
    "  --no-clamp, --json. x: or y: names the axis; without it the action goes to every\n"
    "  loaded axis in turn. @TIME issues it at that virtual time\n"
    "  since loading (@120ms, @1.5s, @250us), @+TIME that long after the previous action\n"
    "  was issued; without it an action is issued when the previous one has returned (so\n"
    "  after the movement with --wait). A word that starts with a command starts an action;\n"
    "  the words after it belong to it, or give one action a word: 'x:move-to 300 --wait'.\n"
    "  Without actions and scenario files: the tour below.\n"
    "\n"
    "OPTIONS (anywhere: before, between or after the actions)\n"
    "  -o, --output PREFIX  write PREFIX.csv and PREFIX.svg (default: panstep-sim)\n"
    "  -f, --file FILE      read actions from FILE, one a line, where it is named; a line\n"
    "                       may instead hold PARAM=VALUE words; '#' starts a comment\n"
    "      --bare           start from the module's defaults, not the two-axis set\n"
    "  -h, --help           this text\n"
    "\n"
    "OUTPUT\n"
    "  Standard output: a transcript in virtual time (each action, what it printed or the\n"
    "  driver's refusal, the kernel log), then the movements with their ramps.\n"
    "  PREFIX.csv, one row per write of an axis's four lines:\n"
    "    t_ns,axis,kind,position,phase,a,b,c,d,freq_hz,ramp,calibrating\n"
    "  kind step, idle, or end (the state when the run ended); position the driver's step\n"
    "  count; phase the phase-table index (-1 idle); a..d the line levels; freq_hz the step\n"
    "  frequency from this step to the next frame; ramp acc, cruise or dec (before the first\n"
    "  step at the movement's peak frequency, up to its last, after it); calibrating 1\n"
    "  while a calibration ran.\n"
    "  PREFIX.svg, per axis: step frequency and position against time with the ramp parts\n"
    "  coloured, the speed limit, the end stops and user range, calibrations and the count\n"
    "  they set, the actions; and a close-up of each movement's ramps.\n"
    "\n"
    "EXIT STATUS\n"
    "  0 the run finished and both files were written (refused actions are in the\n"
    "  transcript), 1 the module did not load, the axes did not come to rest within 600 s\n"
    "  of virtual time, or a file could not be written, 2 usage error.\n";

// Each string is one whole action handed to group_actions as a single word, arguments and options
// included. The order matters: "wait" keeps the pan and tilt moves from starting before the
// calibration has ended, and the stop is issued 300 ms after the move-to before it, which has no
// --wait and so returns while the axis is still moving.
const std::vector<std::string> tour = {
    "calibrate 1",		  // both axes at once: against the high end, then to the low end
    "wait",			  //
    "x:move-to 1991 --speed 300", // pan to 175 degrees at 30 degrees/s
    "y:move-to 360",		  // tilt to 45 degrees; speed 0 is the model's maximum
    "wait",			  //
    "x:move-to 600 --speed 600",  //
    "x:stop@+300ms",		  // a stop during the movement decelerates
    "y:move-by -120 --speed 300 --wait",
    "status",
};

// The stream is a parameter so that the caller decides where the help goes; main sends it to
// standard output for --help. Both lists are built from the data a run uses, default_params() and
// tour, so the help follows when either changes.
void usage(FILE *out)
{
	std::string params;
	// One assignment a line, each ending in a newline, because the format continues directly after
	// its %s.
	for (const std::string &p : default_params())
		params += "    " + p + "\n";
	std::string tour_text = "\nTOUR (the actions when none are given)\n";
	for (const std::string &a : tour)
		tour_text += "  " + a + "\n";
	std::fprintf(out, usage_text, params.c_str());
	// Written with fputs because the tour text is data: a percent sign in an action would be taken
	// for a conversion by fprintf.
	std::fputs(tour_text.c_str(), out);
}

// Returns the exit status for a usage error, so that main can report and leave in one statement.
// The message goes to standard error and stays out of the transcript.
int usage_error(const std::string &why)
{
	std::fprintf(stderr, "panstep-sim: %s\nTry 'panstep-sim --help' for more information.\n",
		     why.c_str());
	return 2;
}

} // namespace

// Everything that can be a usage error (arguments, grouping, parameter values) is checked before
// the session exists and ends with status 2; from the load onward a failure ends with status 1.
int main(int argc, char **argv)
{
	SimArgs args;
	std::string err = parse_args(std::vector<std::string>(argv + 1, argv + argc), &args);
	if (!err.empty())
		return usage_error(err);
	// Tested after the error, so a command line that parse_args refuses ends with status 2 even if
	// it also asks for help.
	if (args.help) {
		usage(stdout);
		return 0;
	}
	std::vector<Action> actions = args.actions;
	// Grouping the tour is the only step that can set err here, since an error from parse_args has
	// already returned.
	if (args.tour)
		err = group_actions(tour, &actions);
	if (!err.empty())
		return usage_error(err);
	const std::string &prefix = args.prefix;
	const std::vector<std::string> &params = args.params;
	bool bare = args.bare;

	// apply_param changes single fields of the global records, so they need a known starting
	// state; with --bare and no parameters this state is what the module loads with.
	reset_params();
	std::vector<std::string> all = bare ? std::vector<std::string>{} : default_params();
	// The user's assignments come last because a later one overwrites the field:
	// CONFIG_X_MOTOR_MAX_SPEED=300 replaces the 600 of the default set. The load line below then
	// shows both, in the order applied.
	all.insert(all.end(), params.begin(), params.end());
	for (const std::string &p : all) {
		err = apply_param(p);
		if (!err.empty())
			return usage_error(err);
	}

	Session s(stdout);
	std::printf("[    0.000000] load:");
	for (const std::string &p : all)
		std::printf(" %s", p.c_str());
	std::printf("\n");
	if (s.load() != 0) {
		std::fprintf(stderr, "panstep-sim: the module did not load (see the kernel log)\n");
		return 1;
	}
	// Counts the actions that returned nonzero. A refusal neither stops the remaining actions nor
	// changes the exit status; it shows up in the summary.
	int refused = 0;
	for (const Action &a : actions)
		refused += s.run(a) != 0;
	// The limit is in nanoseconds, 6 * 10^11 for 600 s, which does not fit 32 bits, hence the ULL
	// factors. The result is only judged at the end, so a run that never came to rest still gets
	// its table and files.
	bool rest = s.settle(600ULL * 1000000000ULL);
	Trace tr = s.trace();
	print_movements(stdout, tr, s.issued());

	// The result is kept rather than acted on at once, so that the module is unloaded whether or
	// not the files could be written.
	bool written = write_trace_files(prefix, tr, s.axes(), s.issued());
	s.unload();
	if (!written) {
		std::fprintf(stderr, "panstep-sim: cannot write %s.csv or %s.svg: %s\n",
			     prefix.c_str(), prefix.c_str(), std::strerror(errno));
		return 1;
	}
	std::printf("\n%zu actions, %d refused\ntrace: %s.csv (%zu rows)\nplot:  %s.svg\n",
		    actions.size(), refused, prefix.c_str(), tr.rows.size(), prefix.c_str());
	// Comes after the summary because the files do exist in this case; only the exit status and
	// this message tell that the trace stops in mid-movement.
	if (!rest) {
		std::fprintf(stderr, "panstep-sim: the axes were still moving after 600 s\n");
		return 1;
	}
	return 0;
}
