// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
//
// The axis ioctls as calls, over a file class's ioctl(cmd, arg) (-errno on failure) and its
// pause_ms(ms): written once for the guest's axis files and the contract suites' rig files.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <panstep.h>

template <class File> class AxisCalls
{
public:
	int info(motor_info &out) { return file().ioctl(MOTOR_IOC_GET_INFO, &out); }
	int status(motor_status &out) { return file().ioctl(MOTOR_IOC_GET_STATUS, &out); }
	motor_status status() // fails the test on error
	{
		motor_status s = {};
		EXPECT_EQ(status(s), 0);
		return s;
	}
	int set_limit(int16_t min, int16_t max)
	{
		motor_limit l = {};
		l.limit_min = min;
		l.limit_max = max;
		return file().ioctl(MOTOR_IOC_SET_LIMIT, &l);
	}
	int action(int32_t type, int16_t value, uint16_t speed = 0, uint32_t flags = 0)
	{
		motor_action a = {};
		a.type = type;
		a.flags = flags;
		a.speed = speed;
		a.value = value;
		return file().ioctl(MOTOR_IOC_ACTION, &a);
	}
	int dump() { return file().ioctl(MOTOR_IOC_DUMP, nullptr); }
	// Polls the status until neither a movement nor a calibration is under way (bounded).
	bool wait_idle(int timeout_ms = 30000)
	{
		for (int waited = 0; waited < timeout_ms; waited += 5) {
			motor_status s = {};
			if (status(s) != 0)
				return false;
			if (!s.is_rotating && !s.is_calibrating)
				return true;
			file().pause_ms(5);
		}
		return false;
	}

private:
	File &file() { return static_cast<File &>(*this); }
};
