// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Robustness on the real kernel: unloading during a movement, repeated load cycles, random
// commands from two processes at once, two processes moving and stopping one axis, and
// movers, stoppers and status readers on every processor.
// The host fails the run on any oops, BUG or WARN in the kernel log.
#include "coil_trace.h"
#include "panstep_env.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <random>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{

// Runs body in n child processes at once; true when every child exited 0.
int processors()
{
	cpu_set_t set;
	return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

bool run_on_processor(int cpu)
{
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	return sched_setaffinity(0, sizeof(set), &set) == 0;
}

template <typename F> bool in_children(int n, F body)
{
	std::vector<pid_t> pids;
	for (int i = 0; i < n; i++) {
		pid_t pid = fork();
		if (pid == 0)
			_exit(body(i));
		if (pid < 0)
			return false;
		pids.push_back(pid);
	}
	bool ok = true;
	for (pid_t pid : pids) {
		int status = 0;
		ok &= waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
		      WEXITSTATUS(status) == 0;
	}
	return ok;
}

// The position is the signed count of the steps the coils made since the trace was cleared
// at position 0, each one phase away from the previous.
void expect_position_counts_the_coil_steps(Axis &axis)
{
	StepTrace t = step_trace(coil_writes(read_trace(), x_first_line, 0), false, 0, 1);
	EXPECT_EQ(t.bad_patterns, 0);
	EXPECT_EQ(t.bad_transitions, 0);
	int pos = 0, prev = 0;
	for (int k : t.phase) {
		pos += ((k - prev + 8) % 8) == 1 ? 1 : -1;
		prev = k;
	}
	EXPECT_EQ(pos, axis.status().steps);
}

// After the children: the pan axis stops, its position is the coils' step count, its lines
// are idle and released, and the module unloads.
void expect_stopped_in_step_then_unload()
{
	{
		Axis x("x-motor");
		ASSERT_EQ(x.action(MOTOR_ACTION_STOP, 0), 0);
		ASSERT_TRUE(x.wait_idle());
		expect_position_counts_the_coil_steps(x);
		expect_lines_idle_and_released(x_first_line);
	}
	EXPECT_EQ(unload_panstep(), 0);
}

TEST(Robust, UnloadDuringAMovementStopsTheTimerAndReleasesTheLines)
{
	for (const char *speed : {"100", "900"}) {
		ASSERT_EQ(load_panstep(both_axes_params()), 0);
		clear_trace();
		{
			Axis x("x-motor"), y("y-motor");
			ASSERT_EQ(x.action(MOTOR_ACTION_ROTATE, 1, uint16_t(std::stoi(speed))), 0);
			ASSERT_EQ(y.action(MOTOR_ACTION_CALIBRATE, 1), 0);
			for (int i = 0; i < 5000 && x.status().steps < 20; i++)
				sleep_ms(1);
			ASSERT_EQ(x.status().is_rotating, 1);
		}
		ASSERT_EQ(unload_panstep(), 0) << speed;
		expect_lines_idle_and_released(x_first_line);
		expect_lines_idle_and_released(y_first_line);
		size_t after = read_trace().size();
		sleep_ms(50);
		EXPECT_EQ(read_trace().size(), after) << "a line changed after the unload";
	}
}

TEST(Robust, FiftyLoadUnloadCyclesLeaveNothingBehind)
{
	for (int i = 0; i < 50; i++) {
		ASSERT_EQ(load_panstep(both_axes_params()), 0) << "cycle " << i;
		{
			Axis x("x-motor");
			motor_info info = {};
			ASSERT_EQ(x.info(info), 0);
			ASSERT_EQ(info.max_steps, 227);
			if (i % 10 == 0) { // the unload may meet this movement
				ASSERT_EQ(x.action(MOTOR_ACTION_REL_MOVE, 3), 0);
			}
		}
		ASSERT_EQ(unload_panstep(), 0) << "cycle " << i;
	}
	EXPECT_FALSE(char_major_registered(motor_major));
	EXPECT_FALSE(class_exists("x-motor"));
	expect_lines_idle_and_released(x_first_line);
}

// One random command: a valid one with a random record most of the time, else any number.
int random_command(Axis &axis, std::mt19937 &rng)
{
	static const unsigned long valid[] = {MOTOR_IOC_GET_INFO, MOTOR_IOC_GET_STATUS,
					      MOTOR_IOC_SET_LIMIT, MOTOR_IOC_ACTION,
					      MOTOR_IOC_DUMP};
	unsigned char rec[16];
	for (auto &b : rec)
		b = uint8_t(rng());
	unsigned long cmd;
	switch (rng() % 8) {
	case 0:
		cmd = rng(); // anything
		break;
	case 1:
		cmd = (rng() & 0xC0FF00FFu) | 0xDE00u | (16u << 16); // right type, any NR/direction
		break;
	default:
		cmd = valid[rng() % 5];
	}
	if (cmd == MOTOR_IOC_DUMP && rng() % 8)
		cmd = MOTOR_IOC_GET_STATUS; // keep the log from flooding
	if (cmd == MOTOR_IOC_ACTION) {
		motor_action a;
		memcpy(&a, rec, sizeof(a));
		a.type = int32_t(rng() % 8) - 1;
		a.flags &= ~MOTOR_FLAG_WAIT; // keep every call short
		if (a.type == MOTOR_ACTION_CALIBRATE || a.type == MOTOR_ACTION_CALIBRATE_STAY)
			if (rng() % 16)
				a.type = MOTOR_ACTION_STOP;
		if (a.flags & MOTOR_FLAG_NO_CLAMP)
			a.value = int16_t(a.value % 300);
		memcpy(rec, &a, sizeof(a));
	}
	void *arg = rec;
	if (rng() % 16 == 0)
		arg = reinterpret_cast<void *>(uintptr_t(rng() % 3 ? 0 : 0xffff888000000000ul));
	return axis.ioctl(cmd, arg);
}

TEST(Robust, RandomCommandsFromTwoProcessesAtOnce)
{
	ASSERT_EQ(load_panstep(both_axes_params()), 0);
	bool ok = in_children(2, [](int child) {
		std::mt19937 rng(1234 + child);
		Axis x("x-motor"), y("y-motor");
		if (!x.is_open() || !y.is_open())
			return 1;
		for (int i = 0; i < 2500; i++) {
			int r = random_command(i % 2 ? x : y, rng);
			if (r != 0 && r != -EINVAL && r != -EBUSY && r != -EFAULT && r != -ENOTTY)
				return 2;
		}
		return 0;
	});
	EXPECT_TRUE(ok);
	for (const char *name : {"x-motor", "y-motor"}) {
		Axis a(name);
		ASSERT_TRUE(a.wait_idle(60000) ||
			    (a.action(MOTOR_ACTION_STOP, 0) == 0 && a.wait_idle()))
		    << name;
		ASSERT_EQ(a.set_limit(0, 0), 0);
		ASSERT_EQ(a.action(MOTOR_ACTION_ABS_MOVE, 10, 0, MOTOR_FLAG_WAIT), 0) << name;
		EXPECT_EQ(a.status().steps, 10) << name;
	}
	EXPECT_EQ(unload_panstep(), 0);
}

TEST(Robust, TwoProcessesMovingAndStoppingOneAxisKeepPositionAndCoilsInStep)
{
	ASSERT_EQ(load_panstep(x_axis_params()), 0);
	clear_trace();
	bool ok = in_children(2, [](int child) {
		std::mt19937 rng(99 + child);
		Axis x("x-motor");
		for (int i = 0; i < 150; i++) {
			int r = child == 0 ? x.action(MOTOR_ACTION_ABS_MOVE, int16_t(rng() % 228),
						      uint16_t(rng() % 900))
					   : x.action(MOTOR_ACTION_STOP, 0);
			if (r != 0)
				return 1;
			motor_status s = {};
			if (x.status(s) != 0)
				return 2;
			sleep_ms(int(rng() % 8));
		}
		return 0;
	});
	EXPECT_TRUE(ok);
	expect_stopped_in_step_then_unload();
}

// Movers, stoppers and status readers on every processor at once (two on the SMP board):
// each status is consistent, and afterwards the position is still the coils' step count.
TEST(Robust, MoversStoppersAndReadersOnEveryProcessor)
{
	ASSERT_EQ(load_panstep(x_axis_params()), 0);
	clear_trace();
	const int cpus = processors();
	printf("FIGURE processors: %d\n", cpus);
	enum { mover, stopper, reader, roles };
	bool ok = in_children(roles * cpus, [](int child) {
		if (!run_on_processor(child / roles))
			return 1;
		std::mt19937 rng(7 + child);
		Axis x("x-motor");
		for (int i = 0; i < 200; i++) {
			motor_status s = {};
			switch (child % roles) {
			case mover:
				if (x.action(MOTOR_ACTION_ABS_MOVE, int16_t(rng() % 228),
					     uint16_t(rng() % 900)) != 0)
					return 2;
				break;
			case stopper:
				if (x.action(MOTOR_ACTION_STOP, 0) != 0)
					return 3;
				break;
			case reader:
				if (x.status(s) != 0)
					return 4;
				// within the mechanical ends; flags and direction as the record
				// says
				if (s.steps < -56 || s.steps > 284 || (s.is_rotating & ~1) ||
				    s.is_calibrating != 0 ||
				    (s.direction != 1 && s.direction != -1))
					return 5;
				break;
			}
			sleep_ms(int(rng() % 6));
		}
		return 0;
	});
	EXPECT_TRUE(ok);
	expect_stopped_in_step_then_unload();
}

} // namespace
