// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Step timing while the system is busy, on the device's 4.19 uniprocessor board: a long pan
// movement at the model's rated 1000 Hz, its per-step period error against the ramp model
// from the test chip's trace, while the guest is idle, runs CPU hogs (normal priority and
// SCHED_FIFO 50), serves a bounded UDP flood on loopback with libcambase's event loop, or
// moves the tilt axis at its own maximum; and, to show what delays the handler on the debug
// kernel, while its leak detector scans. A benchmark: the figures are printed ("STEP-TIMING"
// lines); only a missed or doubled step, or a step out of sequence, fails.
#include "coil_trace.h"
#include "panstep_env.h"
#include "ramp_model.h"

#include <cambase/inet.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{

// Pan 0..340 degrees: 3868 steps at 1000 Hz (93 up the ramp, 93 down), about 4 s.
constexpr int kSteps = 3868;
// Every load process ends by itself after this long, whatever happens to the test.
constexpr double kLoadSeconds = 8;

ModuleParams long_axes()
{
	ModuleParams p = both_axes_params();
	set_param(p, 'X', "END_ANGLE", "340");
	set_param(p, 'X', "PHY_END_ANGLE", "345");
	set_param(p, 'Y', "END_ANGLE", "800"); // 3200 steps at 700 Hz: longer than the pan run
	set_param(p, 'Y', "PHY_END_ANGLE", "805");
	return p;
}

double now_s()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void busy_until(double end)
{
	while (now_s() < end) {
	}
}

// Load processes, killed (they are ours) and reaped at the end of a row.
class Load
{
public:
	~Load()
	{
		for (pid_t pid : pids_)
			kill(pid, SIGKILL);
		for (pid_t pid : pids_)
			waitpid(pid, nullptr, 0);
	}
	void spawn(const std::function<void()> &body)
	{
		pid_t pid = fork();
		if (pid == 0) {
			body();
			_exit(0);
		}
		if (pid > 0)
			pids_.push_back(pid);
	}

private:
	std::vector<pid_t> pids_;
};

void cpu_hogs(Load &load)
{
	double end = now_s() + kLoadSeconds;
	load.spawn([end] { busy_until(end); });
	load.spawn([end] {
		sched_param sp{};
		sp.sched_priority = 50;
		if (sched_setscheduler(0, SCHED_FIFO, &sp) == 0)
			busy_until(end);
	});
}

void loopback_up()
{
	int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	ifreq ifr{};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "lo");
	if (s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
		ifr.ifr_flags |= IFF_UP;
		ioctl(s, SIOCSIFFLAGS, &ifr);
	}
	if (s >= 0)
		close(s);
}

void serve_datagram(int fd)
{
	char buf[2048];
	while (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
	}
}

// A receiver on libcambase's event loop and a sender of at most 400,000 datagrams of 64 bytes
// to it on 127.0.0.1, both bounded by kLoadSeconds.
void udp_flood(Load &load)
{
	loopback_up();
	int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	sockaddr_in addr{};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(addr);
	ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
	ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr *>(&addr), &len), 0);
	double end = now_s() + kLoadSeconds;
	load.spawn([rx] {
		if (inet_init() != 0 || inet_add_socket(rx, serve_datagram, nullptr, nullptr) < 0)
			_exit(1);
		alarm(unsigned(kLoadSeconds) + 1);
		inet_start_loop();
	});
	load.spawn([addr, end] {
		int tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		char payload[64] = {};
		for (int i = 0; i < 400000 && now_s() < end; i++)
			sendto(tx, payload, sizeof(payload), 0,
			       reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
	});
	close(rx);
}

const char *const kmemleak = "/sys/kernel/debug/kmemleak";

bool kmemleak_write(const char *what)
{
	FILE *f = fopen(kmemleak, "w");
	if (!f)
		return false;
	bool ok = fputs(what, f) >= 0;
	return fclose(f) == 0 && ok;
}

// One scan of the debug kernel's leak detector, as its own thread makes every 10 minutes
// (the first 60 s after boot): it scans each object with interrupts off.
void kmemleak_scan(Load &load)
{
	load.spawn([] { kmemleak_write("scan"); });
}

double percentile(std::vector<double> v, double p)
{
	std::sort(v.begin(), v.end());
	return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

class StepTiming : public ::testing::Test
{
protected:
	void SetUp() override
	{
		utsname u{};
		uname(&u);
		if (std::string(u.release).rfind("4.19", 0) != 0 ||
		    sysconf(_SC_NPROCESSORS_ONLN) != 1 || !step_timing_is_exact())
			GTEST_SKIP()
			    << "the step timing benchmark runs on the 4.19 uniprocessor board";
		ASSERT_EQ(load_panstep(long_axes()), 0);
		// the leak detector's own scans would land in whichever row runs then: one row
		// has a scan of its own instead
		scans_stopped_ = kmemleak_write("scan=off");
	}
	void TearDown() override
	{
		if (scans_stopped_)
			kmemleak_write("scan=on");
		if (module_loaded("panstep")) {
			EXPECT_EQ(unload_panstep(), 0);
		}
	}

	// One row: the pan run from 0 to kSteps under the load that start() makes.
	void row(const char *name, const std::function<void(Load &)> &start)
	{
		Axis x("x-motor");
		ASSERT_EQ(x.status().steps, 0);
		clear_trace();
		{
			Load load;
			start(load);
			ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, kSteps, 0, MOTOR_FLAG_WAIT), 0);
		}
		StepTrace t = step_trace(coil_writes(read_trace(), x_first_line, 0), false, 0, 1);
		EXPECT_EQ(t.step_ns.size(), size_t(kSteps)) << name << ": missed or doubled steps";
		EXPECT_EQ(t.bad_patterns + t.bad_transitions, 0) << name;
		EXPECT_EQ(x.status().steps, kSteps) << name;
		std::vector<int> model = ramp_model({kSteps, 1000, 1000, false});
		std::vector<double> iv = step_intervals(t), err;
		for (size_t i = 0; i < iv.size() && i < model.size(); i++)
			err.push_back(std::abs(iv[i] - 1e9 / model[i]) / 1000.0);
		double p99 = percentile(err, 0.99);
		size_t worst = size_t(std::max_element(err.begin(), err.end()) - err.begin());
		printf("STEP-TIMING %-34s steps %4zu  p50 %6.1f us  p99 %6.1f us  max %6.1f us "
		       "(period %zu)  %s\n",
		       name, t.step_ns.size(), percentile(err, 0.5), p99, percentile(err, 1.0),
		       worst + 1,
		       p99 <= 20   ? "(LinuxCNC: very good)"
		       : p99 <= 50 ? "(LinuxCNC: good)"
				   : "(LinuxCNC: too much)");
		ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 0, 0, MOTOR_FLAG_WAIT), 0);
	}

	bool scans_stopped_ = false;
};

TEST_F(StepTiming, PanAtTheRatedFrequencyIdleAndUnderLoad)
{
	printf("STEP-TIMING per-step period error against the ramp model, %d steps at 1000 Hz\n",
	       kSteps);
	row("idle", [](Load &) {});
	row("CPU hogs (normal + SCHED_FIFO 50)", cpu_hogs);
	row("UDP flood on loopback, event loop", udp_flood);
	if (scans_stopped_)
		row("leak detector scanning (debug kernel)", kmemleak_scan);
	Axis y("y-motor");
	row("tilt axis moving at its maximum",
	    [&](Load &) { ASSERT_EQ(y.action(MOTOR_ACTION_ABS_MOVE, 3200, 0, 0), 0); });
	EXPECT_EQ(y.action(MOTOR_ACTION_STOP, 0), 0);
	printf("STEP-TIMING references: LinuxCNC latency under 20 us very good, 20-50 us good, "
	       "over 50 us too much for software stepping; Klipper schedules to 25 us\n");
}

} // namespace
