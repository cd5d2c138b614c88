// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Requests run against fake axes: the records sent, the text and JSON printed, the error
// messages and exit statuses, the waits for events, goto on both axes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include "axis_format.h"
#include "command.h"
#include "run.h"
}

namespace
{

// One axis's state: fake_ioctl() answers from info and statuses, fails the commands listed in
// fail, and leaves its trace in the other fields for the tests to check.
struct FakeAxis {
	// In order: angle range, speed limit, user steps, lowest and highest physical step, angle of
	// step 0, and forward direction.
	motor_info info{340, 900, 3868, -113, 3925, 10, 1, {0, 0, 0}};
	std::vector<motor_status> statuses{{120, 900, 0, 0, 1, {}}}; // read in turn, last repeats
	std::map<unsigned, int> fail;				     // command -> errno
	std::vector<unsigned> cmds;
	// The 16 bytes of the last limit or action accepted; other commands leave them as they are.
	std::vector<unsigned char> last_record;
	// Both a count for the tests and the index into statuses; setting it to 0 replays the list.
	size_t status_reads = 0;
	// The model is null by default, so a goto test must fill this in before it runs.
	motor_config config{};
};

// The events the fake nodes deliver, in turn: axis index and record; then an error ends a
// wait that the request would not end by itself.
struct FakeEvents {
	std::vector<std::pair<int, motor_event>> queue;
	// The position in queue, which the tests read as the number of events consumed.
	size_t next = 0;
	// The clock stands still unless a test sets it, so by default an arrival or stop stamped below
	// 5000 ends no movement.
	unsigned long long now = 5000;
	std::vector<unsigned long long> asked_at; // the clock when each event was waited for
	std::vector<unsigned long long> delays;
};

// The order in which the fake axes took actions.
std::vector<const void *> action_order;

// Only notes the delay: it neither sleeps nor moves the clock on.
void fake_delay(void *ctx, unsigned long long ns)
{
	static_cast<FakeEvents *>(ctx)->delays.push_back(ns);
}

int fake_next(void *ctx, int, int *axis, motor_event *ev)
{
	auto *e = static_cast<FakeEvents *>(ctx);
	// Noted before the queue is looked at, so an empty asked_at proves that no event was waited
	// for.
	e->asked_at.push_back(e->now);
	// Without this error a wait that misses its event would loop for ever; with it the test fails
	// on the exit status.
	if (e->next == e->queue.size())
		return -ETIME;
	*axis = e->queue[e->next].first;
	*ev = e->queue[e->next++].second;
	return 1;
}

unsigned long long fake_now(void *ctx)
{
	return static_cast<FakeEvents *>(ctx)->now;
}

int fake_config(void *ctx, motor_config *cfg)
{
	*cfg = static_cast<FakeAxis *>(ctx)->config;
	return 0;
}

int fake_ioctl(void *ctx, unsigned cmd, void *record)
{
	auto *a = static_cast<FakeAxis *>(ctx);
	// Noted before the failure check, so refused commands are listed too.
	a->cmds.push_back(cmd);
	// A refused command fills no record and is missing from action_order and last_record.
	if (a->fail.count(cmd))
		return -a->fail[cmd];
	if (cmd == MOTOR_IOC_GET_INFO)
		std::memcpy(record, &a->info, 16);
	if (cmd == MOTOR_IOC_GET_STATUS) {
		// With three statuses the reads give 0, 1, 2, 2 and so on. The list must hold at least one
		// entry, or size() - 1 would wrap.
		size_t i = std::min(a->status_reads++, a->statuses.size() - 1);
		std::memcpy(record, &a->statuses[i], 16);
	}
	if (cmd == MOTOR_IOC_ACTION)
		action_order.push_back(a);
	// MOTOR_IOC_DUMP passes a null record; only commands that send data to the driver are kept.
	if (record && (cmd == MOTOR_IOC_SET_LIMIT || cmd == MOTOR_IOC_ACTION)) {
		auto *p = static_cast<unsigned char *>(record);
		a->last_record.assign(p, p + 16);
	}
	return 0;
}

struct Outcome {
	int status;
	std::string out, err;
};

// Puts the words through the real parser and then pctl_run(), so a test covers the way from
// command line to output. A null axes[1] makes it a one-axis run.
Outcome run_on(FakeAxis *axes[2], FakeEvents &events, std::vector<std::string> words,
	       const char *device = "x-motor")
{
	// argv points into words, which is taken by value: the strings are writable and outlive the
	// parsed arguments.
	std::vector<char *> argv;
	for (auto &w : words)
		argv.push_back(w.data());
	pctl_args args;
	char perr[160];
	EXPECT_EQ(
	    pctl_parse(static_cast<int>(argv.size()), argv.data(), 0, &args, perr, sizeof(perr)), 0)
	    << perr;
	char *out = nullptr, *err = nullptr;
	size_t outlen = 0, errlen = 0;
	FILE *fo = open_memstream(&out, &outlen);
	FILE *fe = open_memstream(&err, &errlen);
	pctl_events ev{fake_next, fake_now, &events};
	// With one axis the second backend has a null context, and a count of 1 keeps it from being
	// used.
	pctl_axes a{axes[1] ? 2 : 1,
		    {device, "y-motor"},
		    {{fake_ioctl, fake_config, axes[0]}, {fake_ioctl, fake_config, axes[1]}},
		    &ev,
		    fake_delay,
		    &events};
	pctl_output o{fo, fe, "panstepctl", args.json};
	Outcome r;
	r.status = pctl_run(&a, &args.request, &o);
	// open_memstream() sets the buffer pointers only on a flush or close, so the streams are
	// closed before out and err are read.
	fclose(fo);
	fclose(fe);
	r.out = out;
	r.err = err;
	free(out);
	free(err);
	return r;
}

// One axis and an empty event queue: a request that waits for an event here ends with ETIME.
Outcome run(FakeAxis &axis, std::vector<std::string> words, const char *device = "x-motor")
{
	FakeAxis *axes[2] = {&axis, nullptr};
	FakeEvents none;
	return run_on(axes, none, std::move(words), device);
}

// Parses text with Debian's python3 json module; returns its complaint, or "" when valid.
std::string json_error(const std::string &text)
{
	char path[] = "/tmp/panstepctl-json-XXXXXX";
	int fd = mkstemp(path);
	EXPECT_GE(fd, 0);
	FILE *f = fdopen(fd, "w");
	fputs(text.c_str(), f);
	fclose(f);
	// Each line is parsed by itself, as the output is one object a line; stderr is joined to
	// stdout so that popen() catches the traceback.
	std::string cmd = std::string("/usr/bin/python3 -c 'import json,sys\n"
				      "for l in open(sys.argv[1]): json.loads(l)' ") +
			  path + " 2>&1";
	FILE *p = popen(cmd.c_str(), "r");
	std::string complaint;
	char buf[256];
	while (fgets(buf, sizeof(buf), p))
		complaint += buf;
	int rc = pclose(p);
	unlink(path);
	// A failure without any output still gives a non-empty text, so it cannot pass for valid JSON.
	return rc == 0 ? "" : complaint.empty() ? "python3 failed" : complaint;
}

TEST(PanstepctlRun, StatusAndInfoAsText)
{
	FakeAxis axis;
	Outcome r = run(axis, {"status"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	// 120 steps of 340 degrees over 3868 steps from 10 degrees: 20.5 degrees
	EXPECT_EQ(r.out, "x-motor:\n"
			 "\tposition:   120 steps (20.5 degrees)\n"
			 "\tstate:      at rest\n"
			 "\tspeed:      900 (90.0 degrees/s)\n"
			 "\tdirection:  +1\n");
	// The geometry is asked for first, then the state.
	EXPECT_EQ(axis.cmds, (std::vector<unsigned>{MOTOR_IOC_GET_INFO, MOTOR_IOC_GET_STATUS}));

	r = run(axis, {"info"});
	EXPECT_EQ(
	    r.out,
	    "x-motor:\n"
	    "\tangle range:     340 degrees, step 0 at 10 degrees, steps grow with the angle\n"
	    "\tuser range:      0..3868 steps (11.38 steps a degree)\n"
	    "\tphysical range:  -113..3925 steps\n"
	    "\tspeed limit:     900 (90.0 degrees/s)\n");
}

TEST(PanstepctlRun, StateAngleAndSpeedFollowTheRecords)
{
	struct {
		motor_info info;
		motor_status st;
		const char *position;
		const char *state_or_speed;
	} cases[] = {
	    // steps fall as the angle grows: step 0 is at the end angle
	    {{340, 900, 3868, -56, 3982, 350, -1, {}},
	     {3868, 900, 1, 0, 1, {}},
	     "\tposition:   3868 steps (10.0 degrees)\n",
	     "\tstate:      moving\n"},
	    {{20, 900, 227, -56, 284, 0, 1, {}},
	     {-56, 900, 1, 1, -1, {}},
	     "\tposition:   -56 steps (-4.9 degrees)\n",
	     "\tstate:      calibrating\n"},
	    // no gear data: no angle to give; speed 0 is the fastest
	    {{20, 0, 0, 0, 0, 0, 1, {}},
	     {0, 0, 0, 0, 1, {}},
	     "\tposition:   0 steps\n",
	     "\tspeed:      0 (the model's maximum step frequency)\n"},
	};
	// The angle is step 0's angle plus or minus the steps' share of the range: 350 - 340 * 3868 /
	// 3868 = 10.0 where steps fall, and 0 - 20 * 56 / 227 = -4.9 for a position below step 0.
	for (const auto &c : cases) {
		FakeAxis axis;
		axis.info = c.info;
		axis.statuses = {c.st};
		Outcome r = run(axis, {"status"});
		EXPECT_NE(r.out.find(c.position), std::string::npos) << r.out;
		EXPECT_NE(r.out.find(c.state_or_speed), std::string::npos) << r.out;
	}
}

TEST(PanstepctlRun, JsonIsOneValidObjectALine)
{
	FakeAxis axis;
	// The device name holds quotes, a backslash and a newline, each of which must be escaped; a
	// raw newline would also split the object over two lines.
	Outcome s = run(axis, {"status", "--json"}, "my \"odd\"\\axis\n");
	EXPECT_EQ(s.out, "{\"device\":\"my \\\"odd\\\"\\\\axis\\u000a\",\"steps\":120,"
			 "\"angle\":20.5,\"speed\":900,\"is_rotating\":false,"
			 "\"is_calibrating\":false,\"direction\":1}\n");
	Outcome i = run(axis, {"info", "--json"});
	EXPECT_EQ(i.out,
		  "{\"device\":\"x-motor\",\"angle_range\":340,\"max_speed\":900,"
		  "\"max_steps\":3868,\"phy_min_steps\":-113,\"phy_max_steps\":3925,"
		  "\"step0_angle\":10,\"forward_direction\":1,\"steps_per_degree\":11.376}\n");
	// With no steps and no range there is nothing to divide by, so the angle must be null rather
	// than a number.
	axis.info.max_steps = 0;
	axis.info.angle_range = 0;
	axis.statuses = {{-3, -1, 1, 1, -1, {}}};
	Outcome n = run(axis, {"status", "--json"});
	EXPECT_NE(n.out.find("\"angle\":null"), std::string::npos) << n.out;
	EXPECT_NE(n.out.find("\"is_rotating\":true,\"is_calibrating\":true"), std::string::npos);
	// The outputs can simply be joined, since each ends in a newline.
	EXPECT_EQ(json_error(s.out + i.out + n.out + run(axis, {"info", "-j"}).out), "");
}

TEST(PanstepctlRun, RecordsReachTheDriverUnchanged)
{
	FakeAxis axis;
	EXPECT_EQ(run(axis, {"move-by", "-400", "--speed", "300", "--no-clamp", "--phy"}).status,
		  0);
	motor_action a;
	std::memcpy(&a, axis.last_record.data(), 16);
	EXPECT_EQ(a.type, MOTOR_ACTION_REL_MOVE);
	EXPECT_EQ(a.flags, MOTOR_FLAG_NO_CLAMP | MOTOR_FLAG_PHY);
	EXPECT_EQ(a.speed, 300);
	EXPECT_EQ(a.value, -400);
	// The reserved fields must reach the driver as zero.
	for (int k = 0; k < 4; k++)
		EXPECT_EQ(a.reserved[k], 0);

	EXPECT_EQ(run(axis, {"limit", "100", "3000"}).status, 0);
	motor_limit l;
	std::memcpy(&l, axis.last_record.data(), 16);
	EXPECT_EQ(l.limit_min, 100);
	EXPECT_EQ(l.limit_max, 3000);

	// Forgets the commands of the runs above, so that the list shows dump's alone.
	axis.cmds.clear();
	Outcome d = run(axis, {"dump"});
	EXPECT_EQ(d.status, 0);
	EXPECT_EQ(d.out, "");
	EXPECT_EQ(axis.cmds, std::vector<unsigned>{MOTOR_IOC_DUMP});
}

TEST(PanstepctlRun, RefusalsGiveTheSystemMessageAndStatusOne)
{
	struct {
		std::vector<std::string> argv;
		unsigned cmd;
		int err;
		const char *message;
	} cases[] = {
	    {{"calibrate", "1"},
	     MOTOR_IOC_ACTION,
	     EBUSY,
	     "panstepctl: x-motor: calibrate: Device or resource busy\n"},
	    {{"move-to", "5000"},
	     MOTOR_IOC_ACTION,
	     EINVAL,
	     "panstepctl: x-motor: move-to: Invalid argument\n"},
	    {{"limit", "9", "1"},
	     MOTOR_IOC_SET_LIMIT,
	     EINVAL,
	     "panstepctl: x-motor: limit: Invalid argument\n"},
	    {{"info"},
	     MOTOR_IOC_GET_INFO,
	     ENOTTY,
	     "panstepctl: x-motor: info: Inappropriate ioctl for device (not a panstep axis "
	     "node?)\n"},
	    {{"status"},
	     MOTOR_IOC_GET_STATUS,
	     EFAULT,
	     "panstepctl: x-motor: status: Bad address\n"},
	    {{"wait"},
	     MOTOR_IOC_GET_STATUS,
	     EIO,
	     "panstepctl: x-motor: wait: Input/output error\n"},
	    {{"dump"},
	     MOTOR_IOC_DUMP,
	     ENOTTY,
	     "panstepctl: x-motor: dump: Inappropriate ioctl for device (not a panstep axis "
	     "node?)\n"},
	};
	// Each case fails one command and lets the others succeed. For status the geometry is read and
	// only the second ioctl fails, so the empty output shows that nothing is printed from half the
	// data. The hint about the node belongs to ENOTTY alone.
	for (const auto &c : cases) {
		FakeAxis axis;
		axis.fail[c.cmd] = c.err;
		Outcome r = run(axis, c.argv);
		EXPECT_EQ(r.status, 1) << c.message;
		EXPECT_EQ(r.err, c.message);
		EXPECT_EQ(r.out, "") << c.message;
	}
}

// Builds a record from sequence number, type, position and time in ns.
motor_event event(unsigned seq, unsigned type, int steps, unsigned long long t)
{
	return motor_event{seq, static_cast<ks_u16>(type), static_cast<ks_s16>(steps), t};
}

// wait reads the status once, then again after each event, until nothing runs: no sleeps.
TEST(PanstepctlRun, WaitLooksAgainAtEachEventUntilAtRest)
{
	FakeAxis axis;
	// Calibrating, then still moving, then at rest: two events are needed to get from the first
	// read to the third.
	axis.statuses = {{0, 900, 1, 1, 1, {}}, {5, 900, 1, 0, 1, {}}, {9, 900, 0, 0, 1, {}}};
	FakeAxis *axes[2] = {&axis, nullptr};
	FakeEvents ev;
	// The calibration's end does not finish the wait, because the second status still says
	// rotating.
	ev.queue = {{0, event(1, MOTOR_EVENT_CALIBRATED, 5, 10)},
		    {0, event(2, MOTOR_EVENT_ARRIVED, 9, 20)}};
	Outcome r = run_on(axes, ev, {"wait"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(axis.status_reads, 3u);
	EXPECT_EQ(ev.next, 2u);

	// at rest already: no event is waited for
	FakeEvents idle;
	// Starts the new list from its first entry.
	axis.status_reads = 0;
	axis.statuses = {{9, 900, 0, 0, 1, {}}};
	EXPECT_EQ(run_on(axes, idle, {"wait"}).status, 0);
	EXPECT_TRUE(idle.asked_at.empty());
}

// --wait does not ask the driver to wait: the event that ends the movement does. An event
// made before the command was issued belongs to an earlier movement; a calibration ends with
// its own event, not with the stop of the movement it interrupted.
TEST(PanstepctlRun, WaitOptionEndsWithTheMovementsOwnEvent)
{
	FakeAxis axis;
	FakeAxis *axes[2] = {&axis, nullptr};
	FakeEvents ev;
	ev.now = 1000;
	// The clock is at 1000: the arrival at 999 is too old, the stop at 1500 ends the wait, and the
	// arrival at 1600 stays in the queue.
	ev.queue = {{0, event(4, MOTOR_EVENT_ARRIVED, 7, 999)},
		    {0, event(5, MOTOR_EVENT_STOPPED, 50, 1500)},
		    {0, event(6, MOTOR_EVENT_ARRIVED, 60, 1600)}};
	EXPECT_EQ(run_on(axes, ev, {"move-to", "60", "--wait"}).status, 0);
	motor_action a;
	std::memcpy(&a, axis.last_record.data(), 16);
	// The wait flag has been taken out of the record sent to the driver.
	EXPECT_EQ(a.flags, 0u);
	EXPECT_EQ(ev.next, 2u); // the stop at 1500 ended it

	FakeEvents cal;
	// The stop at 6000 is later than the clock's 5000 and would end a movement, but a calibration
	// goes on to its own event.
	cal.queue = {{0, event(7, MOTOR_EVENT_STOPPED, 3, 6000)},
		     {0, event(8, MOTOR_EVENT_CALIBRATED, -113, 9000)}};
	EXPECT_EQ(run_on(axes, cal, {"calibrate", "-1", "--stay", "--wait"}).status, 0);
	EXPECT_EQ(cal.next, 2u);

	// an interrupted wait is reported like a refusal
	FakeEvents cut;
	// The empty queue makes the wait fail with ETIME after the action itself was accepted.
	Outcome r = run_on(axes, cut, {"move-by", "5", "--wait"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "panstepctl: x-motor: move-by: Timer expired\n");
}

TEST(PanstepctlRun, EventsPrintEachAxisAsTheyComeAsTextAndJson)
{
	FakeAxis x, y;
	FakeAxis *axes[2] = {&x, &y};
	FakeEvents ev;
	// The queue starts with axis 1, to show that each line is named by the event's index; type 9
	// has no name and is printed as a number.
	ev.queue = {{1, event(1, MOTOR_EVENT_CALIBRATED, -40, 12000000001ULL)},
		    {0, event(3, MOTOR_EVENT_ARRIVED, 1991, 12500000000ULL)},
		    {0, event(5, 9, 0, 13000000000ULL)}};
	Outcome r = run_on(axes, ev, {"events", "--count", "3"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "12.000000001 y-motor: calibrated at -40 steps (seq 1)\n"
			 "12.500000000 x-motor: arrived at 1991 steps (seq 3)\n"
			 "13.000000000 x-motor: event type 9 at 0 steps (seq 5)\n");
	// Rewinds the queue for a second run, which reads only two of the three events.
	ev.next = 0;
	Outcome j = run_on(axes, ev, {"events", "--json", "-c", "2"});
	EXPECT_EQ(j.out, "{\"device\":\"y-motor\",\"seq\":1,\"type\":\"calibrated\","
			 "\"steps\":-40,\"time_ns\":12000000001}\n"
			 "{\"device\":\"x-motor\",\"seq\":3,\"type\":\"arrived\","
			 "\"steps\":1991,\"time_ns\":12500000000}\n");
	EXPECT_EQ(json_error(j.out), "");
}

// goto: both records are absolute moves at the planned speeds, the plan is printed, and with
// --wait both arrivals end it; degrees go through each axis's geometry.
TEST(PanstepctlRun, GotoSendsBothAxesThePlannedSpeeds)
{
	FakeAxis x, y;
	// 350 degrees over 3982 steps: 175 degrees is step 1991. Tilt below has 90 degrees over 720
	// steps, so its 45 degrees is step 360.
	x.info = {350, 600, 3982, -56, 4039, 0, 1, {}};
	x.statuses = {{0, 600, 0, 0, 1, {}}};
	x.config = motor_config{};
	x.config.model = motor_model_lookup("24BYJ48_64");
	x.config.master_teeth = x.config.slave_teeth = 10;
	x.config.drive_beats = MOTOR_DRIVE_BEATS;
	y.info = {90, 300, 720, -40, 760, 0, 1, {}};
	y.statuses = {{0, 300, 0, 0, 1, {}}};
	// Tilt starts as a copy of pan's configuration; only the model and the slave gear differ.
	y.config = x.config;
	y.config.model = motor_model_lookup("35BYJ46_30");
	y.config.slave_teeth = 20;
	FakeAxis *axes[2] = {&x, &y};
	FakeEvents ev;
	// Tilt arrives first although pan started first, so the wait must take the ends in either
	// order. Both times are after the clock's 5000, and the 100 ns between them print as 0.000 ms.
	ev.queue = {{1, event(2, MOTOR_EVENT_ARRIVED, 360, 9000)},
		    {0, event(2, MOTOR_EVENT_ARRIVED, 1991, 9100)}};
	// The list is global and other tests add to it, so it is emptied before the order is checked.
	action_order.clear();
	Outcome r = run_on(axes, ev, {"goto", "175", "45", "--deg", "--wait"});
	// pan's movement is the longer: it starts first, tilt after the planned spread
	EXPECT_EQ(action_order, (std::vector<const void *>{&x, &y}));
	ASSERT_EQ(ev.delays.size(), 1u);
	EXPECT_GT(ev.delays[0], 0u);
	EXPECT_NE(r.out.find(": y-motor starts that much later"), std::string::npos) << r.out;
	EXPECT_EQ(r.status, 0) << r.err;
	motor_action ax, ay;
	std::memcpy(&ax, x.last_record.data(), 16);
	std::memcpy(&ay, y.last_record.data(), 16);
	EXPECT_EQ(ax.type, MOTOR_ACTION_ABS_MOVE);
	EXPECT_EQ(ax.value, 1991);
	EXPECT_EQ(ax.speed, 600);
	EXPECT_EQ(ay.type, MOTOR_ACTION_ABS_MOVE);
	EXPECT_EQ(ay.value, 360);
	// Tilt has the shorter movement and is slowed below its limit of 300 to end together with pan,
	// which keeps its full 600.
	EXPECT_LT(ay.speed, 300);
	// Neither record carries the wait flag, although the request had --wait.
	EXPECT_EQ(ax.flags | ay.flags, 0u);
	EXPECT_NE(r.out.find("goto: at these speeds the ends would be "), std::string::npos)
	    << r.out;
	EXPECT_NE(r.out.find("goto: x-motor arrived at 1991, y-motor arrived at 360, events "
			     "0.000 ms apart"),
		  std::string::npos)
	    << r.out;

	// The queue is used up by now, but without --wait goto asks for no events.
	Outcome j = run_on(axes, ev, {"goto", "0", "0", "--json"});
	EXPECT_EQ(json_error(j.out), "");
	EXPECT_NE(j.out.find("{\"plan\":[{\"device\":\"x-motor\",\"from\":0,\"to\":0,"),
		  std::string::npos)
	    << j.out;

	// Only pan refuses, so the message must name x-motor whichever axis is started first.
	x.fail[MOTOR_IOC_ACTION] = EBUSY;
	Outcome busy = run_on(axes, ev, {"goto", "10", "10"});
	EXPECT_EQ(busy.status, 1);
	EXPECT_NE(busy.err.find("panstepctl: x-motor: goto: Device or resource busy"),
		  std::string::npos);
}

} // namespace
