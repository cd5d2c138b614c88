// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Events and waits that a signal ends, on the real module: read() and poll() of an axis
// node, a WAIT movement or calibration interrupted by a signal (with and without
// SA_RESTART) and a waiter killed with SIGKILL. The times from signal to return are printed.
#include "coil_trace.h"
#include "panstep_env.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{

uint64_t now_ns()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The pan axis at 10 degrees/s (113 Hz): a move across the range takes 2 s, a calibration 4 s.
ModuleParams slow_x()
{
	ModuleParams p = x_axis_params();
	set_param(p, 'X', "MAX_SPEED", "100");
	return p;
}

// One event from fd within timeout_ms, or a record of type 0.
motor_event next_event(int fd, int timeout_ms)
{
	motor_event e = {};
	pollfd p = {fd, POLLIN, 0};
	if (poll(&p, 1, timeout_ms) == 1 && read(fd, &e, sizeof(e)) != ssize_t(sizeof(e)))
		e.type = 0;
	return e;
}

class Events : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_EQ(load_panstep(slow_x()), 0);
		clear_trace();
	}
	void TearDown() override { EXPECT_EQ(unload_panstep(), 0); }
};

TEST_F(Events, ReadAndPollGiveEachOpenFileEveryEvent)
{
	Axis a("x-motor", O_NONBLOCK);
	Axis b("x-motor", O_NONBLOCK);
	motor_event e[3];
	EXPECT_EQ(read(a.fd(), e, sizeof(e[0])), -1);
	EXPECT_EQ(errno, EAGAIN);
	EXPECT_EQ(read(a.fd(), e, sizeof(e[0]) - 1), -1);
	EXPECT_EQ(errno, EINVAL);
	pollfd p = {a.fd(), POLLIN | POLLRDNORM, 0};
	EXPECT_EQ(poll(&p, 1, 0), 0);

	ASSERT_EQ(a.action(MOTOR_ACTION_ABS_MOVE, 20), 0);
	ASSERT_EQ(poll(&p, 1, 10000), 1);
	EXPECT_EQ(p.revents, POLLIN | POLLRDNORM);
	// a move-by that makes no step ends with its event too
	ASSERT_EQ(a.action(MOTOR_ACTION_REL_MOVE, 0, 0, MOTOR_FLAG_WAIT), 0);
	for (Axis *f : {&a, &b}) {
		// whole records only: 40 bytes take two
		ASSERT_EQ(read(f->fd(), e, 2 * sizeof(e[0]) + 8), ssize_t(2 * sizeof(e[0])));
		EXPECT_EQ(e[0].seq, 1u);
		EXPECT_EQ(e[0].type, MOTOR_EVENT_ARRIVED);
		EXPECT_EQ(e[0].steps, 20);
		EXPECT_EQ(e[1].seq, 2u);
		EXPECT_EQ(e[1].type, MOTOR_EVENT_ARRIVED);
		EXPECT_EQ(e[1].steps, 20);
		EXPECT_LE(e[1].time_ns, now_ns());
		EXPECT_LT(now_ns() - e[1].time_ns, 5000000000u);
	}
	EXPECT_EQ(poll(&p, 1, 0), 0);
}

struct Call {
	int fd;
	motor_action act;
	int result = 1;
	int err = 0;
	uint64_t returned = 0;
};

void *run_call(void *arg)
{
	Call *c = static_cast<Call *>(arg);
	c->result = ioctl(c->fd, MOTOR_IOC_ACTION, &c->act);
	c->err = errno;
	c->returned = now_ns();
	return nullptr;
}

void on_signal(int) {}

TEST_F(Events, SignalEndsAWaitWithEintrAndTheMovementGoesOnOnce)
{
	struct Case {
		const char *what;
		int type;
		int16_t value;
		int sa_flags;
		uint16_t event;
		size_t movements;
	} const cases[] = {
	    {"move-to, SA_RESTART", MOTOR_ACTION_ABS_MOVE, 227, SA_RESTART, MOTOR_EVENT_ARRIVED, 1},
	    {"move-by", MOTOR_ACTION_REL_MOVE, -227, 0, MOTOR_EVENT_ARRIVED, 1},
	    {"calibration, SA_RESTART", MOTOR_ACTION_CALIBRATE_STAY, 1, SA_RESTART,
	     MOTOR_EVENT_CALIBRATED, 1},
	    {"calibration", MOTOR_ACTION_CALIBRATE, -1, 0, MOTOR_EVENT_CALIBRATED, 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		struct sigaction sa = {};
		sa.sa_handler = on_signal;
		sa.sa_flags = c.sa_flags;
		ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);
		Axis x("x-motor");
		Axis events("x-motor", O_NONBLOCK);
		clear_trace();
		Call call = {x.fd(), {}};
		call.act.type = c.type;
		call.act.value = c.value;
		call.act.flags = MOTOR_FLAG_WAIT;
		pthread_t th;
		ASSERT_EQ(pthread_create(&th, nullptr, run_call, &call), 0);
		sleep_ms(300);
		uint64_t sent = now_ns();
		pthread_kill(th, SIGUSR1);
		pthread_join(th, nullptr);
		EXPECT_EQ(call.result, -1);
		EXPECT_EQ(call.err, EINTR);
		double ms = double(call.returned - sent) / 1e6;
		std::printf("TIMING signal to return, %s: %.3f ms\n", c.what, ms);
		EXPECT_LT(ms, 100.0);
		motor_status s = x.status();
		EXPECT_TRUE(s.is_rotating || s.is_calibrating) << "the movement stopped";

		motor_event e = next_event(events.fd(), 30000);
		EXPECT_EQ(e.type, c.event);
		ASSERT_TRUE(x.wait_idle());
		EXPECT_EQ(next_event(events.fd(), 100).type, 0) << "a second event";
		// one movement: the call was not issued again
		StepTrace t = step_trace(coil_writes(read_trace(), x_first_line, 0), false, 0, 1);
		EXPECT_EQ(t.idle_ns.size(), c.movements);
		if (c.event == MOTOR_EVENT_ARRIVED) {
			EXPECT_EQ(t.step_ns.size(), 227u);
		}
	}
	signal(SIGUSR1, SIG_DFL);
}

struct Read {
	int fd;
	motor_event e = {};
	ssize_t result = 1;
	int err = 0;
};

void *run_read(void *arg)
{
	Read *r = static_cast<Read *>(arg);
	r->result = read(r->fd, &r->e, sizeof(r->e));
	r->err = errno;
	return nullptr;
}

// Nothing is done before an event comes, so a signal restarts a blocking read under
// SA_RESTART, and ends it with EINTR otherwise.
TEST_F(Events, BlockingReadRestartsOnlyUnderSaRestart)
{
	for (int flags : {SA_RESTART, 0}) {
		SCOPED_TRACE(flags);
		struct sigaction sa = {};
		sa.sa_handler = on_signal;
		sa.sa_flags = flags;
		ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);
		Axis x("x-motor");
		Read r = {x.fd()};
		pthread_t th;
		ASSERT_EQ(pthread_create(&th, nullptr, run_read, &r), 0);
		sleep_ms(200);
		pthread_kill(th, SIGUSR1);
		sleep_ms(200);
		ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, flags ? 10 : -10), 0);
		pthread_join(th, nullptr);
		if (flags) {
			EXPECT_EQ(r.result, ssize_t(sizeof(r.e)));
			EXPECT_EQ(r.e.type, MOTOR_EVENT_ARRIVED);
		} else {
			EXPECT_EQ(r.result, -1);
			EXPECT_EQ(r.err, EINTR);
		}
		ASSERT_TRUE(x.wait_idle());
	}
	signal(SIGUSR1, SIG_DFL);
}

TEST_F(Events, SigkilledWaiterIsReapedAtOnceAndTheCalibrationEnds)
{
	Axis events("x-motor", O_NONBLOCK);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		Axis x("x-motor");
		x.action(MOTOR_ACTION_CALIBRATE, 1, 0, MOTOR_FLAG_WAIT);
		_exit(0);
	}
	sleep_ms(500);
	uint64_t sent = now_ns();
	ASSERT_EQ(kill(pid, SIGKILL), 0);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	double ms = double(now_ns() - sent) / 1e6;
	std::printf("TIMING SIGKILL to reaped, WAIT calibration: %.3f ms\n", ms);
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
	EXPECT_LT(ms, 1000.0);
	EXPECT_EQ(next_event(events.fd(), 30000).type, MOTOR_EVENT_CALIBRATED);
	Axis x("x-motor");
	ASSERT_TRUE(x.wait_idle());
	EXPECT_EQ(x.status().steps, -56);
}

} // namespace
