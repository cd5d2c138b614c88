// Requests run against a fake axis: the records sent, the text and JSON printed, the error
// messages and exit statuses, and the polling of wait.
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

// Plays the driver behind pctl_backend: it answers from info and statuses, refuses the commands
// listed in fail and records what arrived. The defaults describe an axis at rest at step 120.
struct FakeAxis {
	motor_info info{340, 900, 3868, -113, 3925, 10, 1, {0, 0, 0}};
	std::vector<motor_status> statuses{{120, 900, 0, 0, 1, {}}}; // read in turn, last repeats
	std::map<unsigned, int> fail;				     // command -> errno
	std::vector<unsigned> cmds;
	std::vector<unsigned char> last_record;
	unsigned slept_ms = 0;
	size_t status_reads = 0;
};

int fake_ioctl(void *ctx, unsigned cmd, void *record)
{
	auto *a = static_cast<FakeAxis *>(ctx);
	// Logged before the refusal check, so cmds holds refused commands too.
	a->cmds.push_back(cmd);
	// fail holds positive errno values, while the backend contract wants them negative. The record
	// stays untouched on a refusal.
	if (a->fail.count(cmd))
		return -a->fail[cmd];
	if (cmd == MOTOR_IOC_GET_INFO)
		std::memcpy(record, &a->info, 16);
	if (cmd == MOTOR_IOC_GET_STATUS) {
		// The index stops at the last status: with four of them, reads 0 to 3 take them in turn
		// and read 4 gets number 3 again, while status_reads goes on counting. statuses must not
		// be empty, or size() - 1 wraps round.
		size_t i = std::min(a->status_reads++, a->statuses.size() - 1);
		std::memcpy(record, &a->statuses[i], 16);
	}
	if (record && (cmd == MOTOR_IOC_SET_LIMIT || cmd == MOTOR_IOC_ACTION)) {
		auto *p = static_cast<unsigned char *>(record);
		// The raw 16 bytes are kept, so that a test can check the reserved fields too.
		a->last_record.assign(p, p + 16);
	}
	return 0;
}

void fake_sleep(void *ctx, unsigned ms)
{
	// Adds up the time instead of sleeping, so the polling test takes no real time and can check
	// the sum.
	static_cast<FakeAxis *>(ctx)->slept_ms += ms;
}

struct Outcome {
	int status;
	std::string out, err;
};

// Parses the words with want_device 0, as the caller names the device itself, and runs the request
// with both output streams captured in memory.
Outcome run(FakeAxis &axis, std::vector<std::string> words, const char *device = "x-motor")
{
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
	pctl_backend b{fake_ioctl, fake_sleep, &axis};
	pctl_output o{fo, fe, "panstepctl", args.json};
	Outcome r;
	r.status = pctl_run(&b, device, &args.request, &o);
	// open_memstream brings the buffer pointers up to date on a flush or close, so the strings are
	// read after fclose; freeing the buffers is then left to this function.
	fclose(fo);
	fclose(fe);
	r.out = out;
	r.err = err;
	free(out);
	free(err);
	return r;
}

// Parses text with Debian's python3 json module; returns its complaint, or "" when valid.
std::string json_error(const std::string &text)
{
	// An array, not a pointer to a literal, because mkstemp writes the chosen name into it.
	char path[] = "/tmp/panstepctl-json-XXXXXX";
	int fd = mkstemp(path);
	EXPECT_GE(fd, 0);
	FILE *f = fdopen(fd, "w");
	fputs(text.c_str(), f);
	fclose(f);
	// Each line is parsed by itself, so an object spread over two lines or two objects on one line
	// give an error. 2>&1 puts Python's traceback into the complaint.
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
	// The exit status decides; a failure without any output still gives a non-empty string, since
	// "" means valid.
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
	EXPECT_EQ(axis.cmds, (std::vector<unsigned>{MOTOR_IOC_GET_INFO, MOTOR_IOC_GET_STATUS}));

	// 3868 steps over 340 degrees are 11.376 a degree, shown as 11.38 in the text and with three
	// decimals in the JSON.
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
	// The expected angle is step0_angle plus forward_direction * steps * angle_range / max_steps.
	// First row: 350 - 3868 * 340 / 3868 = 10.0; second row: 0 - 56 * 20 / 227 = -4.9. The second
	// row has both flags set, and calibrating wins over moving.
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
	// The quotes, the backslash and the newline in the name must come out escaped; a bare newline
	// would split the object over two lines.
	Outcome s = run(axis, {"status", "--json"}, "my \"odd\"\\axis\n");
	EXPECT_EQ(s.out, "{\"device\":\"my \\\"odd\\\"\\\\axis\\u000a\",\"steps\":120,"
			 "\"angle\":20.5,\"speed\":900,\"is_rotating\":false,"
			 "\"is_calibrating\":false,\"direction\":1}\n");
	Outcome i = run(axis, {"info", "--json"});
	EXPECT_EQ(i.out,
		  "{\"device\":\"x-motor\",\"angle_range\":340,\"max_speed\":900,"
		  "\"max_steps\":3868,\"phy_min_steps\":-113,\"phy_max_steps\":3925,"
		  "\"step0_angle\":10,\"forward_direction\":1,\"steps_per_degree\":11.376}\n");
	// With max_steps 0 there is no scale from steps to degrees, so the angle must be null.
	axis.info.max_steps = 0;
	axis.info.angle_range = 0;
	axis.statuses = {{-3, -1, 1, 1, -1, {}}};
	Outcome n = run(axis, {"status", "--json"});
	EXPECT_NE(n.out.find("\"angle\":null"), std::string::npos) << n.out;
	EXPECT_NE(n.out.find("\"is_rotating\":true,\"is_calibrating\":true"), std::string::npos);
	// An independent parser reads the four outputs together, one object a line.
	EXPECT_EQ(json_error(s.out + i.out + n.out + run(axis, {"info", "-j"}).out), "");
}

TEST(PanstepctlRun, RecordsReachTheDriverUnchanged)
{
	FakeAxis axis;
	EXPECT_EQ(run(axis, {"move-by", "-400", "--speed", "300", "--no-clamp", "--wait"}).status,
		  0);
	motor_action a;
	std::memcpy(&a, axis.last_record.data(), 16);
	EXPECT_EQ(a.type, MOTOR_ACTION_REL_MOVE);
	EXPECT_EQ(a.flags, MOTOR_FLAG_NO_CLAMP | MOTOR_FLAG_WAIT);
	EXPECT_EQ(a.speed, 300);
	EXPECT_EQ(a.value, -400);
	for (int k = 0; k < 4; k++)
		EXPECT_EQ(a.reserved[k], 0);

	EXPECT_EQ(run(axis, {"limit", "100", "3000"}).status, 0);
	motor_limit l;
	std::memcpy(&l, axis.last_record.data(), 16);
	EXPECT_EQ(l.limit_min, 100);
	EXPECT_EQ(l.limit_max, 3000);

	// Forgets the earlier commands, so that the list below holds the dump alone.
	axis.cmds.clear();
	Outcome d = run(axis, {"dump"});
	EXPECT_EQ(d.status, 0);
	EXPECT_EQ(d.out, "");
	EXPECT_EQ(axis.cmds, std::vector<unsigned>{MOTOR_IOC_DUMP});
}

TEST(PanstepctlRun, RefusalsGiveTheSystemMessageAndStatusOne)
{
	// cmd is the ioctl made to fail. In the status row it is the second one: the info has been
	// read by then, yet out must stay empty.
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
	for (const auto &c : cases) {
		FakeAxis axis;
		axis.fail[c.cmd] = c.err;
		Outcome r = run(axis, c.argv);
		EXPECT_EQ(r.status, 1) << c.message;
		EXPECT_EQ(r.err, c.message);
		EXPECT_EQ(r.out, "") << c.message;
	}
}

TEST(PanstepctlRun, WaitPollsUntilNeitherMovingNorCalibrating)
{
	FakeAxis axis;
	// The first status has both flags set, the next two just is_rotating. Four reads have three
	// pauses between them, none before the first or after the last, so the sum is 3 * 10 = 30 ms.
	axis.statuses = {{0, 900, 1, 1, 1, {}},
			 {5, 900, 1, 0, 1, {}},
			 {9, 900, 1, 0, 1, {}},
			 {9, 900, 0, 0, 1, {}}};
	Outcome r = run(axis, {"wait"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(axis.status_reads, 4u);
	EXPECT_EQ(axis.slept_ms, 3u * PCTL_WAIT_POLL_MS);
}

} // namespace
