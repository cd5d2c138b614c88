// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Command lines to requests: what each command sends, where options may stand, and the
// usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include "command.h"
}

namespace
{

// Outcome of one pctl_parse call, with the device and the reason copied into strings that the
// caller can read after the parsed words are gone.
struct Parsed {
	int rc;
	pctl_args args;	    // args.device is not valid after parse() returned
	std::string device; // "(none)" when none was parsed
	std::string err;
};

// Takes the words by value because pctl_parse wants writable char pointers: argv points straight
// into these strings, so words must not change until the results are copied out.
Parsed parse(std::vector<std::string> words, int want_device = 1)
{
	// No null pointer ends this argv, so the parser has to go by argc alone. For an empty command
	// line argc is 0 and data() may itself be null.
	std::vector<char *> argv;
	for (auto &w : words)
		argv.push_back(w.data());
	Parsed p{};
	// Starts as an empty string, so that copying it into p.err is well defined even when a
	// successful parse writes nothing here.
	char err[160] = "";
	p.rc = pctl_parse(static_cast<int>(argv.size()), argv.data(), want_device, &p.args, err,
			  sizeof(err));
	p.err = err;
	// Copied now, since the device can point into words, which are destroyed when this function
	// returns.
	p.device = p.args.device ? p.args.device : "(none)";
	// Cleared so that no test can follow a pointer into the destroyed words; tests compare
	// p.device instead.
	p.args.device = nullptr;
	return p;
}

// Runs each command line through parse() and compares the whole action record, so a field that an
// option should have left at 0 is checked too.
TEST(PanstepctlCommand, ActionsCarryTypeValueSpeedAndFlags)
{
	// The rows cover the ends of the ranges (-32768 for a position, 65535 for a speed) and the
	// three ways to give a speed: as the next word, after "=", and joined as in "-s12". --stay
	// shows up as a different action type, not as a flag, which is why its row expects
	// MOTOR_FLAG_WAIT alone.
	struct {
		std::vector<std::string> argv;
		int type;
		int value;
		unsigned speed;
		unsigned flags;
	} cases[] = {
	    {{"x", "rotate", "1"}, MOTOR_ACTION_ROTATE, 1, 0, 0},
	    {{"x", "rotate", "-1", "--phy"}, MOTOR_ACTION_ROTATE, -1, 0, MOTOR_FLAG_PHY},
	    {{"x", "move-to", "300", "--speed", "450", "--wait"},
	     MOTOR_ACTION_ABS_MOVE,
	     300,
	     450,
	     MOTOR_FLAG_WAIT},
	    {{"--speed=65535", "x", "move-to", "-32768"}, MOTOR_ACTION_ABS_MOVE, -32768, 65535, 0},
	    {{"x", "move-by", "-500", "-n", "-w", "-p", "-s", "7"},
	     MOTOR_ACTION_REL_MOVE,
	     -500,
	     7,
	     MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY | MOTOR_FLAG_NO_CLAMP},
	    {{"x", "move-by", "-s12", "--", "-3"}, MOTOR_ACTION_REL_MOVE, -3, 12, 0},
	    {{"x", "stop"}, MOTOR_ACTION_STOP, 0, 0, 0},
	    {{"x", "calibrate", "-1"}, MOTOR_ACTION_CALIBRATE, -1, 0, 0},
	    {{"x", "calibrate", "1", "--stay", "--wait"},
	     MOTOR_ACTION_CALIBRATE_STAY,
	     1,
	     0,
	     MOTOR_FLAG_WAIT},
	    // the driver refuses direction 0 itself (EINVAL), so the tool passes it on
	    {{"x", "calibrate", "0"}, MOTOR_ACTION_CALIBRATE, 0, 0, 0},
	};
	for (const auto &c : cases) {
		// The words joined again, to tell in a failure message which row it was.
		std::string line;
		for (const auto &w : c.argv)
			line += w + " ";
		Parsed p = parse(c.argv);
		// ASSERT leaves the whole test at the first row that does not parse, as the request fields
		// below mean nothing then.
		ASSERT_EQ(p.rc, 0) << line << ": " << p.err;
		const pctl_request &r = p.args.request;
		EXPECT_EQ(p.device, "x") << line;
		EXPECT_EQ(r.kind, PCTL_ACTION) << line;
		EXPECT_EQ(r.action.type, c.type) << line;
		EXPECT_EQ(r.action.value, c.value) << line;
		EXPECT_EQ(r.action.speed, c.speed) << line;
		EXPECT_EQ(r.action.flags, c.flags) << line;
	}
}

// Covers the commands that send no action record, options placed before and after the positional
// words, and parsing without a device word.
TEST(PanstepctlCommand, ReadingCommandsLimitsAndGlobalOptions)
{
	Parsed p = parse({"--json", "y", "status"});
	ASSERT_EQ(p.rc, 0) << p.err;
	EXPECT_EQ(p.args.request.kind, PCTL_STATUS);
	EXPECT_EQ(p.args.json, 1);
	EXPECT_EQ(p.device, "y");

	// A path is kept as the device exactly as typed, and "-5" is read as the lower limit although
	// it starts like an option.
	p = parse({"/dev/x-motor", "limit", "-5", "3000", "-j"});
	ASSERT_EQ(p.rc, 0) << p.err;
	EXPECT_EQ(p.args.request.kind, PCTL_LIMIT);
	EXPECT_EQ(p.args.request.limit.limit_min, -5);
	EXPECT_EQ(p.args.request.limit.limit_max, 3000);
	EXPECT_EQ(p.args.json, 1);

	for (const char *cmd : {"info", "dump", "wait"}) {
		p = parse({"x", cmd});
		ASSERT_EQ(p.rc, 0) << cmd << ": " << p.err;
		// Reads name after parse() has destroyed the words, so this relies on the parser pointing
		// name at storage that outlives them.
		EXPECT_STREQ(p.args.request.name, cmd);
	}
	// --help and --version need nothing else
	EXPECT_EQ(parse({"--help"}).args.help, 1);
	// A device without a command would otherwise fail with "no command given"; help lifts that
	// requirement.
	EXPECT_EQ(parse({"x", "-h"}).args.help, 1);
	EXPECT_EQ(parse({"-V"}).args.version, 1);
	// without a device word (the simulation names the axis itself)
	p = parse({"move-to", "12"}, 0);
	// With want_device 0 the first positional word is already the command, so "12" is its position
	// and not a surplus argument.
	ASSERT_EQ(p.rc, 0) << p.err;
	EXPECT_EQ(p.device, "(none)");
	EXPECT_EQ(p.args.request.action.value, 12);
}

// goto and events of both axes stand without a device; goto's targets are steps, or degrees
// with a fraction under --deg.
TEST(PanstepctlCommand, TwoAxisCommandsTakeNoDevice)
{
	// goto is not PCTL_ACTION, yet its --wait is still carried in request.action.flags.
	Parsed p = parse({"goto", "1991", "-360", "--wait"});
	ASSERT_EQ(p.rc, 0) << p.err;
	EXPECT_EQ(p.device, "(none)");
	EXPECT_EQ(p.args.request.kind, PCTL_GOTO);
	EXPECT_EQ(p.args.request.goto_steps[0], 1991);
	EXPECT_EQ(p.args.request.goto_steps[1], -360);
	EXPECT_EQ(p.args.request.deg, 0);
	EXPECT_EQ(p.args.request.action.flags, MOTOR_FLAG_WAIT);

	// The same two words land in goto_deg instead of goto_steps once --deg is given, even when it
	// stands before the command.
	p = parse({"--deg", "goto", "175.25", "-4.5"});
	ASSERT_EQ(p.rc, 0) << p.err;
	EXPECT_EQ(p.args.request.deg, 1);
	EXPECT_DOUBLE_EQ(p.args.request.goto_deg[0], 175.25);
	EXPECT_DOUBLE_EQ(p.args.request.goto_deg[1], -4.5);

	p = parse({"events", "--json"});
	ASSERT_EQ(p.rc, 0) << p.err;
	EXPECT_EQ(p.device, "(none)");
	EXPECT_EQ(p.args.request.kind, PCTL_EVENTS);
	// 0 is the value when --count is absent and means no end; typing "--count 0" is refused, as
	// the usage error table shows.
	EXPECT_EQ(p.args.request.count, 0);
	// A device before events narrows it to one axis, whereas goto refuses one.
	p = parse({"tilt", "events", "-c", "3"});
	ASSERT_EQ(p.rc, 0) << p.err;
	EXPECT_EQ(p.device, "tilt");
	EXPECT_EQ(p.args.request.count, 3);
	p = parse({"goto", "1", "2"}, 0);
	ASSERT_EQ(p.rc, 0) << p.err;
	EXPECT_EQ(p.args.request.kind, PCTL_GOTO);
}

// Compares the complete message, so any change of wording in the parser has to be made here too.
TEST(PanstepctlCommand, UsageErrorsSayWhatIsWrong)
{
	// Numeric rows sit just past a bound where they can: 32768 for a position whose maximum is
	// 32767. Others show that hexadecimal, trailing letters, an empty word and "nan" are refused,
	// that short options cannot be bundled ("-wx"), and that an option valid elsewhere is still an
	// error on a command that does not use it.
	struct {
		std::vector<std::string> argv;
		const char *err;
	} cases[] = {
	    {{}, "no device given (x, y or a path)"},
	    {{"x"}, "no command given"},
	    {{"x", "spin"}, "unknown command 'spin'"},
	    {{"x", "move-to"}, "move-to needs POS"},
	    {{"x", "limit", "5"}, "limit needs MAX"},
	    {{"x", "stop", "now"}, "too many arguments for stop: 'now'"},
	    {{"x", "move-to", "32768"}, "invalid POS '32768': a whole number from -32768 to 32767"},
	    {{"x", "move-by", "12abc"}, "invalid N '12abc': a whole number from -32768 to 32767"},
	    {{"x", "move-to", ""}, "invalid POS '': a whole number from -32768 to 32767"},
	    {{"x", "rotate", "200"}, "invalid DIR '200': a whole number from -128 to 127"},
	    {{"x", "calibrate", "0x1"}, "invalid DIR '0x1': a whole number from -128 to 127"},
	    {{"x", "move-to", "1", "--speed", "-1"},
	     "invalid speed '-1': tenths of a degree per second, 0 to 65535"},
	    {{"x", "move-to", "1", "--speed=70000"},
	     "invalid speed '70000': tenths of a degree per second, 0 to 65535"},
	    {{"x", "move-to", "1", "--speed"}, "option '--speed' needs a value"},
	    {{"x", "stop", "--wait=1"}, "option '--wait=1' takes no value"},
	    {{"x", "stop", "-wx"}, "option '-wx' takes no value"},
	    {{"x", "stop", "--fast"}, "unknown option '--fast'"},
	    {{"x", "stop", "-q"}, "unknown option '-q'"},
	    {{"x", "status", "--wait"}, "option --wait does not apply to status"},
	    {{"x", "move-to", "1", "--stay"}, "option --stay does not apply to move-to"},
	    {{"x", "move-to", "1", "--no-clamp"}, "option --no-clamp does not apply to move-to"},
	    {{"x", "calibrate", "1", "--speed", "5"}, "option --speed does not apply to calibrate"},
	    {{"goto", "10"}, "goto needs TILT"},
	    {{"x", "goto", "10", "20"}, "goto moves both axes: no device before it"},
	    {{"goto", "10", "20", "--speed", "5"}, "option --speed does not apply to goto"},
	    {{"goto", "10.5", "20"}, "invalid PAN '10.5': a whole number from -32768 to 32767"},
	    {{"goto", "10", "1e9", "--deg"},
	     "invalid TILT '1e9': degrees, a number from -32768 to 32767"},
	    {{"goto", "10", "nan", "-d"},
	     "invalid TILT 'nan': degrees, a number from -32768 to 32767"},
	    {{"x", "move-to", "1", "--deg"}, "option --deg does not apply to move-to"},
	    {{"events", "--count", "0"}, "invalid count '0': a whole number from 1 to 1000000000"},
	    {{"x", "wait", "--count", "2"}, "option --count does not apply to wait"},
	};
	for (const auto &c : cases) {
		Parsed p = parse(c.argv);
		// The expected message labels the row. EXPECT rather than ASSERT lets the remaining rows
		// run after a mismatch.
		EXPECT_EQ(p.rc, -1) << c.err;
		EXPECT_EQ(p.err, c.err);
	}
}

} // namespace
