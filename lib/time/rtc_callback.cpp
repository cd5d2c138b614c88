// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The device's own clock callbacks, for devices without an RTC node.
#include "time/systime_ops.h"

namespace
{

rtc_time_callback registered = {nullptr, nullptr};

} // namespace

namespace cambase
{

const rtc_time_callback &rtc_callbacks()
{
	return registered;
}

void forget_rtc_callbacks()
{
	registered = {nullptr, nullptr};
}

} // namespace cambase

extern "C" int tolu_rtc_time_callback_init(const rtc_time_callback *callbacks)
{
	if (!callbacks || !callbacks->set_rtc || !callbacks->get_rtc)
		return -1;
	registered = *callbacks;
	return 0;
}
