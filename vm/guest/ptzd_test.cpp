// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// ptzd (/bin/ptzd), the example daemon, against the real module: presets through its control
// socket, arrivals reported from the nodes' events, both axes' last steps together in the
// coil trace, the loop answering while the axes move, a movement taken over by the next.
#include "coil_trace.h"
#include "panstep_env.h"
#include "run_program.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char *ptzd_path = "/bin/ptzd";
constexpr const char *sock = "/tmp/ptzd-test.sock";

using cambase_testing::file_contents;

using cambase_testing::Program;
using cambase_testing::Streams;
using Reply = cambase_testing::ProgramRun;

// The arguments of ptzd send COMMAND, shown as a shell would.
std::vector<std::string> send_args(const std::string &command)
{
	std::printf("$ ptzd send %s\n", command.c_str());
	return {"--socket", sock, "send", command};
}

// A client's reply, shown.
Reply shown(Reply r)
{
	std::printf("%s[exit %d]\n", r.out.c_str(), r.status);
	std::fflush(stdout);
	return r;
}

// ptzd send COMMAND: the replies until the last one for it.
Reply send(const std::string &command)
{
	return shown(cambase_testing::run_program(ptzd_path, send_args(command), Streams::merged));
}

// The steps of each movement of an axis in the coil trace since it was cleared.
StepTrace axis_steps(unsigned first_line)
{
	return step_trace(coil_writes(read_trace(), first_line, 0), false, 0, 1);
}

class Ptzd : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ModuleParams p = both_axes_params();
		// slow enough that a preset takes seconds: the loop must answer meanwhile
		set_param(p, 'X', "MAX_SPEED", "200");
		set_param(p, 'Y', "MAX_SPEED", "150");
		ASSERT_EQ(load_panstep(p), 0);
		std::ofstream("/tmp/ptzd-presets") << "# name pan tilt\n"
						      "corner 15 25\n"
						      "low 5 3.5\n"
						      "edge 20 0\n";
		int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		ASSERT_GE(log, 0) << log_;
		daemon_ = cambase_testing::spawn_program(
		    ptzd_path, {"--socket", sock, "--presets", "/tmp/ptzd-presets"}, log, log);
		close(log);
		ASSERT_TRUE(wait_for(
		    [] {
			    struct stat st;
			    return stat(sock, &st) == 0;
		    },
		    5000))
		    << file_contents(log_);
	}
	void TearDown() override
	{
		if (daemon_ > 0) {
			Reply bye = send("quit");
			EXPECT_EQ(bye.out, "bye\n");
			EXPECT_EQ(cambase_testing::exit_status(daemon_), 0);
			std::printf("--- ptzd's own output:\n%s", file_contents(log_).c_str());
		}
		EXPECT_EQ(unload_panstep(), 0);
	}

	pid_t daemon_ = -1;
	std::string log_ = "/tmp/ptzd.log";
};

// Each preset: the plan at once, the arrival of both axes from their events, the positions
// the geometry gives (15 degrees of 20 = 170 steps of 227, 25 of 30 = 100 of 120, ...), and in
// the coil trace both last steps within two step periods of each other.
TEST_F(Ptzd, PresetsArriveTogether)
{
	struct {
		const char *name;
		int pan, tilt;
	} presets[] = {{"corner", 170, 100}, {"low", 57, 14}, {"edge", 227, 0}};
	Axis x("x-motor"), y("y-motor");
	for (const auto &p : presets) {
		SCOPED_TRACE(p.name);
		clear_trace();
		Reply r = send(std::string("preset ") + p.name);
		EXPECT_EQ(r.status, 0);
		char arrived[160];
		std::snprintf(
		    arrived, sizeof(arrived),
		    "arrived %s: x-motor arrived at %d steps, y-motor arrived at %d steps", p.name,
		    p.pan, p.tilt);
		EXPECT_EQ(r.out.rfind(std::string("moving ") + p.name + ": ", 0), 0u) << r.out;
		EXPECT_NE(r.out.find(arrived), std::string::npos) << r.out;
		EXPECT_EQ(x.status().steps, p.pan);
		EXPECT_EQ(y.status().steps, p.tilt);

		StepTrace tx = axis_steps(x_first_line), ty = axis_steps(y_first_line);
		ASSERT_FALSE(tx.step_ns.empty());
		ASSERT_FALSE(ty.step_ns.empty());
		std::vector<double> ix = step_intervals(tx), iy = step_intervals(ty);
		double period = std::max(ix.empty() ? 0 : ix.back(), iy.empty() ? 0 : iy.back());
		double spread = double(tx.step_ns.back()) - double(ty.step_ns.back());
		std::printf("preset %s: last steps %.3f ms apart (last step period %.3f ms)\n",
			    p.name, spread / 1e6, period / 1e6);
		EXPECT_LE(std::abs(spread), 2 * period);
	}
}

// The loop is never blocked by a movement: status is answered while both axes move, and a
// preset asked for meanwhile takes the movement over (its client hears so, once).
TEST_F(Ptzd, LoopAnswersWhileTheAxesMove)
{
	Program first(ptzd_path, send_args("preset corner"), Streams::merged);
	Axis x("x-motor");
	for (int i = 0; i < 500 && !x.status().is_rotating; i++)
		sleep_ms(10);
	Reply st = send("status");
	EXPECT_EQ(st.status, 0);
	EXPECT_NE(st.out.find(" moving"), std::string::npos) << st.out;

	Reply second = send("preset low");
	Reply r1 = shown(first.finish());
	EXPECT_NE(r1.out.find("stopped corner: taken over by low"), std::string::npos) << r1.out;
	EXPECT_NE(second.out.find("arrived low: x-motor arrived at 57 steps, y-motor arrived at "
				  "14 steps"),
		  std::string::npos)
	    << second.out;

	Reply bad = send("preset nowhere");
	EXPECT_EQ(bad.status, 1);
	EXPECT_EQ(bad.out, "error no preset \"nowhere\"\n");
}

} // namespace
