// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Fuzz target for the time family on a simulated machine (the systime_ops seam; the process
// also gives up the right to set the clock). Each input sets a time zone, then runs
// tolu_set_time on extreme time_t values and tolu_hwclock_s on arbitrary RTC records, from
// the node or from the registered callbacks, with system calls failing as the input says.
// Checked: the documented results; a node opened is closed again; the RTC record written is
// the local time of the moment set; the time set from an RTC record is mktime's reading of it;
// date_mutex is free afterwards.
#include "testing/fuzz_input.h"
#include "time/rtc_node.h"
#include "time/systime_ops.h"
#include "time/testing/drop_sys_time.h"

#include <cambase/systime.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace cambase;

namespace
{

constexpr int node_fd = 900;

struct machine {
	bool set_fails, settimeofday_fails, node_opens, ioctl_fails, get_rtc_fails;
	struct rtc_time holds; // what an RTC read returns
	struct tm callback_holds;
	int open_nodes;
	bool set_called, written, set_rtc_called;
	time_t set_to;
	struct rtc_time written_rtc;
	struct tm set_rtc_arg;
	struct timeval tv;
} m;

int fake_set_time(time_t seconds)
{
	m.set_called = true;
	m.set_to = seconds;
	return m.set_fails ? -1 : 0;
}
int fake_settimeofday(const struct timeval *tv, const struct timezone *)
{
	m.tv = *tv;
	return m.settimeofday_fails ? -1 : 0;
}
int fake_open(const char *, int, mode_t)
{
	if (!m.node_opens)
		return -1;
	m.open_nodes++;
	return node_fd;
}
int fake_close(int fd)
{
	FUZZ_REQUIRE(fd == node_fd);
	m.open_nodes--;
	return 0;
}
int fake_ioctl(int fd, unsigned long request, struct rtc_time *t)
{
	FUZZ_REQUIRE(fd == node_fd);
	if (m.ioctl_fails)
		return -1;
	if (request == RTC_RD_TIME) {
		*t = m.holds;
	} else {
		FUZZ_REQUIRE(request == RTC_SET_TIME);
		m.written = true;
		m.written_rtc = *t;
	}
	return 0;
}
const systime_ops fake_ops = {fake_set_time, fake_settimeofday, fake_open, fake_close, fake_ioctl};

void set_rtc(struct tm *t)
{
	m.set_rtc_called = true;
	m.set_rtc_arg = *t;
}
int get_rtc(struct tm *t)
{
	*t = m.callback_holds;
	return m.get_rtc_fails ? -1 : 0;
}

const char *const zones[] = {
    "UTC0",	     "CST-8", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3",
    "<+1345>-13:45", "XXX-24"};

bool same_moment(const struct rtc_time &r, const struct tm &t)
{
	return r.tm_sec == t.tm_sec && r.tm_min == t.tm_min && r.tm_hour == t.tm_hour &&
	       r.tm_mday == t.tm_mday && r.tm_mon == t.tm_mon && r.tm_year == t.tm_year;
}

void check_set_time(time_t now)
{
	int got = tolu_set_time(now);
	FUZZ_REQUIRE(m.open_nodes == 0);
	FUZZ_REQUIRE(m.set_called && m.set_to == now);
	if (m.set_fails) {
		FUZZ_REQUIRE(got == -1 && !m.written && !m.set_rtc_called);
		return;
	}
	struct tm local = {};
	bool converted = localtime_r(&now, &local) != nullptr;
	if (m.node_opens) {
		FUZZ_REQUIRE(got == (converted && !m.ioctl_fails ? 0 : -1));
		if (m.written)
			FUZZ_REQUIRE(same_moment(m.written_rtc, local) &&
				     m.written_rtc.tm_isdst == 0);
		return;
	}
	FUZZ_REQUIRE(got == (converted ? 0 : -1));
	FUZZ_REQUIRE(m.set_rtc_called == converted);
	if (converted)
		FUZZ_REQUIRE(m.set_rtc_arg.tm_year == local.tm_year &&
			     m.set_rtc_arg.tm_sec == local.tm_sec);
}

void check_hwclock()
{
	m.tv = {-1, -1};
	int got = tolu_hwclock_s();
	FUZZ_REQUIRE(m.open_nodes == 0);
	FUZZ_REQUIRE(got == 0 || got == -1);
	struct tm local = {};
	if (m.node_opens) {
		if (m.ioctl_fails) {
			FUZZ_REQUIRE(got == -1 && m.tv.tv_sec == -1);
			return;
		}
		local = tm_from_rtc_time(m.holds);
	} else {
		if (m.get_rtc_fails) {
			FUZZ_REQUIRE(got == 0 && m.tv.tv_sec == -1); // no clock: nothing changes
			return;
		}
		local = m.callback_holds;
	}
	local.tm_isdst = -1;
	time_t expected = mktime(&local);
	if (expected == static_cast<time_t>(-1)) {
		FUZZ_REQUIRE(got == -1 && m.tv.tv_sec == -1);
		return;
	}
	FUZZ_REQUIRE(m.tv.tv_sec == expected && m.tv.tv_usec == 0);
	FUZZ_REQUIRE(got == (m.settimeofday_fails ? -1 : 0));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	if (!drop_sys_time() && geteuid() == 0) {
		fprintf(stderr, "fuzz_time: cannot give up the right to set the clock\n");
		abort();
	}
	set_systime_ops(&fake_ops);
	const rtc_time_callback callbacks = {set_rtc, get_rtc};
	FUZZ_REQUIRE(tolu_rtc_time_callback_init(&callbacks) == 0);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 + sizeof(time_t) + sizeof(struct rtc_time) + 9 * sizeof(int))
		return 0;
	uint8_t faults = data[0];
	setenv("TZ", zones[data[1] % (sizeof(zones) / sizeof(zones[0]))], 1);
	tzset();
	m = {};
	m.set_fails = faults & 1;
	m.settimeofday_fails = faults & 2;
	m.node_opens = faults & 4;
	m.ioctl_fails = faults & 8;
	m.get_rtc_fails = faults & 16;
	time_t now;
	memcpy(&now, data + 2, sizeof(now));
	if (faults & 32) // a plausible moment, so converted times are common
		now = static_cast<time_t>(static_cast<uint64_t>(now) % (1ull << 34));
	memcpy(&m.holds, data + 2 + sizeof(now), sizeof(m.holds));
	memcpy(&m.callback_holds, data + 2 + sizeof(now) + sizeof(m.holds),
	       9 * sizeof(int)); // the nine int fields
	check_set_time(now);
	check_hwclock();
	FUZZ_REQUIRE(pthread_mutex_trylock(&date_mutex) == 0);
	pthread_mutex_unlock(&date_mutex);
	return 0;
}
