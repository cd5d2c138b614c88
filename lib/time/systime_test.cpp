// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "time/rtc_node.h"
#include "time/systime_ops.h"
#include "time/testing/drop_sys_time.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// The RTC requests and record are the kernel's.
static_assert(RTC_SET_TIME == 0x4024700A);
static_assert(RTC_RD_TIME == 0x80247009);
// Nine 4-byte ints. The same 36 appears as 0x24 inside both request numbers above, because an
// ioctl number carries the size of its record.
static_assert(sizeof(struct rtc_time) == 36);
// The flag is the last of the nine ints, so it starts at 8 * 4 = 32.
static_assert(offsetof(struct rtc_time, tm_isdst) == 32);

namespace
{

constexpr time_t jan1_2024_utc = 1704067200; // a monday
constexpr time_t jul1_2024_utc = 1719792000; // a monday

// A machine without a clock we may touch: records every system call the functions make.
struct fake_machine {
	// A test sets these before the call under test. ioctl_result also decides whether a read fills
	// in the caller's record.
	int set_time_result = 0;
	int set_time_of_day_result = 0;
	int ioctl_result = 0;
	// Paths that open successfully; any other path fails with ENOENT. Empty by default, so a test
	// that adds nothing runs without a node.
	std::set<std::string> nodes;
	struct rtc_time rtc_holds = {};

	// One line of text per system call, in the order made, so a test can compare whole sequences.
	std::vector<std::string> calls;
	struct rtc_time rtc_written = {};
	struct timeval tv = {};
	struct timezone tz = {};
	// Once set it stays set, and TearDown turns it into a test failure.
	bool unlocked_call = false;
	// Goes up with each successful open, so the text of a later ioctl or close shows which open it
	// belongs to.
	int next_fd = 40;
};

// The ops table holds plain function pointers, which carry no object, so the fakes reach the
// running test's record through this pointer. SetUp must set it before any fake runs.
fake_machine *machine;

// Every system call of the clock functions happens with date_mutex held by the caller.
void note(const std::string &call)
{
	// The probe succeeds only when nobody holds the mutex, which means the caller forgot it. It
	// relies on trylock refusing even the holding thread, and it can't tell which thread holds the
	// lock.
	const int rc = pthread_mutex_trylock(&date_mutex);
	if (rc == 0) {
		machine->unlocked_call = true;
		// Leaves the mutex as it was found, or the probe itself would block the next clock call.
		pthread_mutex_unlock(&date_mutex);
	}
	machine->calls.push_back(call);
}

// The entries are positional and must follow the member order of systime_ops. The lambdas capture
// nothing, as only then do they convert to function pointers.
const cambase::systime_ops fake_ops = {
    [](time_t seconds) {
	    note("set_time " + std::to_string(seconds));
	    return machine->set_time_result;
    },
    [](const struct timeval *tv, const struct timezone *tz) {
	    note("settimeofday");
	    // Both pointers are read without a check, so this fake serves only calls that pass a time
	    // together with a zone.
	    machine->tv = *tv;
	    machine->tz = *tz;
	    return machine->set_time_of_day_result;
    },
    [](const char *path, int flags, mode_t mode) {
	    note(std::string("open ") + path + " " + std::to_string(flags) + " " +
		 std::to_string(mode));
	    if (!machine->nodes.count(path)) {
		    errno = ENOENT;
		    return -1;
	    }
	    return machine->next_fd++;
    },
    [](int fd) {
	    note("close " + std::to_string(fd));
	    return 0;
    },
    [](int fd, unsigned long request, struct rtc_time *time) {
	    char text[64];
	    snprintf(text, sizeof(text), "ioctl %d %#lx", fd, request);
	    note(text);
	    // A write is recorded even when the ioctl is set to fail, while a failing read leaves the
	    // caller's record untouched.
	    if (request == RTC_SET_TIME)
		    machine->rtc_written = *time;
	    else if (request == RTC_RD_TIME && machine->ioctl_result == 0)
		    *time = machine->rtc_holds;
	    return machine->ioctl_result;
    },
};

// The device's own clock, for the callback paths.
struct fake_device_clock {
	// With 0 the getter hands out holds; any other value is returned as a failure and the caller's
	// struct stays as it was.
	int get_result = 0;
	struct tm holds = {};
	std::vector<struct tm> set_calls;
	std::vector<struct tm> get_arguments;
	bool unlocked_call = false;
};

// Reached through a global for the same reason as machine: the registered callbacks are plain
// functions without a context argument.
fake_device_clock *device_clock;

void note_callback()
{
	// The same probe as in note(), but it marks the device clock, so TearDown can tell an unlocked
	// callback from an unlocked system call.
	if (pthread_mutex_trylock(&date_mutex) == 0) {
		device_clock->unlocked_call = true;
		pthread_mutex_unlock(&date_mutex);
	}
}

void fake_set_rtc(struct tm *t)
{
	note_callback();
	device_clock->set_calls.push_back(*t);
}

int fake_get_rtc(struct tm *t)
{
	note_callback();
	// Copied before the answer overwrites it, so a test can check what the library passed in.
	device_clock->get_arguments.push_back(*t);
	if (device_clock->get_result == 0)
		*t = device_clock->holds;
	return device_clock->get_result;
}

const rtc_time_callback device_callbacks = {fake_set_rtc, fake_get_rtc};

std::string open_call(const char *path, int flags)
{
	// Must match the text built by the fake open, which prints the mode in decimal: 0666 is 6 * 64
	// + 6 * 8 + 6 = 438.
	return std::string("open ") + path + " " + std::to_string(flags) + " " +
	       (std::string(path) == "/dev/misc/rtc" ? "438" : "0");
}

// The full search when no node opens. Tests shorten it when a node does open, or add the calls
// expected around it.
std::vector<std::string> opens_until_none(int flags)
{
	return {open_call("/dev/rtc", flags), open_call("/dev/rtc0", flags),
		open_call("/dev/misc/rtc", flags)};
}

struct tm broken_down(int year, int mon, int mday, int hour, int min, int sec)
{
	// Takes calendar values and stores them the way struct tm counts: 2024 becomes 124 and January
	// becomes 0. Weekday, day of the year and the summer-time flag stay zero.
	struct tm t = {};
	t.tm_year = year - 1900;
	t.tm_mon = mon - 1;
	t.tm_mday = mday;
	t.tm_hour = hour;
	t.tm_min = min;
	t.tm_sec = sec;
	return t;
}

std::vector<int> fields(const struct rtc_time &r)
{
	// The order here is the order of the expected vectors in the tests: second, minute, hour, day,
	// month, year, weekday, day of the year, summer-time flag.
	return {r.tm_sec,  r.tm_min,  r.tm_hour, r.tm_mday, r.tm_mon,
		r.tm_year, r.tm_wday, r.tm_yday, r.tm_isdst};
}

std::vector<int> fields(const struct tm &t)
{
	return fields(cambase::rtc_time_from_tm(t));
}

// Gives each test a fresh fake machine and device clock, no registered callbacks and a known zone.
// After the test it checks that every recorded call ran under date_mutex and that the mutex was
// released.
class Systime : public ::testing::Test
{
protected:
	fake_machine m;
	fake_device_clock dev;

	void SetUp() override
	{
		machine = &m;
		device_clock = &dev;
		cambase::set_systime_ops(&fake_ops);
		cambase::forget_rtc_callbacks();
		use_zone("CST-8"); // 8 hours east of UTC
	}
	void TearDown() override
	{
		// The fakes write through pointers to members of this fixture, so the real table must be
		// back before the fixture is destroyed.
		cambase::set_systime_ops(nullptr);
		cambase::forget_rtc_callbacks();
		EXPECT_FALSE(m.unlocked_call) << "a system call ran without date_mutex";
		EXPECT_FALSE(dev.unlocked_call) << "a callback ran without date_mutex";
		// Getting the lock proves that no path returned while still holding it; the unlock below
		// is reached only in that case.
		ASSERT_EQ(pthread_mutex_trylock(&date_mutex), 0) << "date_mutex left locked";
		pthread_mutex_unlock(&date_mutex);
	}
	static void use_zone(const char *tz)
	{
		ASSERT_EQ(setenv("TZ", tz, 1), 0);
		// Makes the new zone count at once. A test that needs a TZ change to go unnoticed calls
		// setenv by itself instead.
		tzset();
	}
	void register_device_clock()
	{
		ASSERT_EQ(tolu_rtc_time_callback_init(&device_callbacks), 0);
	}
};

TEST_F(Systime, RtcOpenTriesTheThreeNodesInOrder)
{
	pthread_mutex_lock(&date_mutex); // as the clock functions call it
	EXPECT_EQ(rtc_open(O_RDONLY), -1);
	EXPECT_EQ(m.calls, opens_until_none(O_RDONLY));

	const struct {
		const char *present;
		size_t tries;
	} cases[] = {{"/dev/rtc", 1}, {"/dev/rtc0", 2}, {"/dev/misc/rtc", 3}};
	for (const auto &c : cases) {
		m.calls.clear();
		// The last node is present in every case, so the first two cases also show that an earlier
		// node wins over a later one.
		m.nodes = {c.present, "/dev/misc/rtc"};
		m.next_fd = 7;
		EXPECT_EQ(rtc_open(O_WRONLY), 7) << c.present;
		auto expected = opens_until_none(O_WRONLY);
		// Opening stops at the first success: with /dev/rtc0 present only two of the three opens
		// are expected.
		expected.resize(c.tries);
		EXPECT_EQ(m.calls, expected) << c.present;
	}
	pthread_mutex_unlock(&date_mutex);
}

TEST_F(Systime, SetTimeWritesLocalTimeToTheFirstNodeThatOpens)
{
	m.nodes = {"/dev/rtc0"};
	register_device_clock(); // a node wins over the callbacks
	EXPECT_EQ(tolu_set_time(jan1_2024_utc), 0);
	std::vector<std::string> expected = {"set_time 1704067200", open_call("/dev/rtc", O_WRONLY),
					     open_call("/dev/rtc0", O_WRONLY),
					     "ioctl 40 0x4024700a", "close 40"};
	EXPECT_EQ(m.calls, expected);
	// 00:00:00 UTC is 08:00:00 on the RTC, monday, first day of the year.
	EXPECT_EQ(fields(m.rtc_written), (std::vector<int>{0, 0, 8, 1, 0, 124, 1, 0, 0}));
	EXPECT_TRUE(dev.set_calls.empty());
}

TEST_F(Systime, SetTimeClearsTheSummerTimeFlagForTheRtc)
{
	use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
	m.nodes = {"/dev/rtc"};
	// 00:00:59 UTC is 02:00:59 in summer time. The hour written stays 2 and only the flag changes
	// from 1 to 0, so clearing it must not shift the time.
	EXPECT_EQ(tolu_set_time(jul1_2024_utc + 59), 0);
	EXPECT_EQ(fields(m.rtc_written), (std::vector<int>{59, 0, 2, 1, 6, 124, 1, 182, 0}));
}

TEST_F(Systime, SetTimeFailingSystemTimeLeavesTheClocksAlone)
{
	m.set_time_result = -1;
	m.nodes = {"/dev/rtc"};
	register_device_clock();
	EXPECT_EQ(tolu_set_time(jan1_2024_utc), -1);
	EXPECT_EQ(m.calls, std::vector<std::string>{"set_time 1704067200"});
	EXPECT_TRUE(dev.set_calls.empty());
}

TEST_F(Systime, SetTimeFailingRtcWriteReportsFailureAfterSettingTheSystemTime)
{
	m.nodes = {"/dev/misc/rtc"};
	m.ioctl_result = -1;
	// The system time is already set when the RTC write fails and is not put back. The descriptor
	// is still closed, as the last expected call shows.
	EXPECT_EQ(tolu_set_time(jan1_2024_utc), -1);
	auto expected = opens_until_none(O_WRONLY);
	expected.insert(expected.begin(), "set_time 1704067200");
	expected.push_back("ioctl 40 0x4024700a");
	expected.push_back("close 40");
	EXPECT_EQ(m.calls, expected);
}

TEST_F(Systime, SetTimeWithoutNodeOrCallbacksOnlySetsTheSystemTime)
{
	EXPECT_EQ(tolu_set_time(jan1_2024_utc), 0);
	auto expected = opens_until_none(O_WRONLY);
	expected.insert(expected.begin(), "set_time 1704067200");
	EXPECT_EQ(m.calls, expected);
}

TEST_F(Systime, SetTimeWithoutNodeHandsLocalTimeToTheCallback)
{
	register_device_clock();
	// 3661 seconds are 1 h 1 min 1 s, so 08:00:00 local becomes 09:01:01.
	EXPECT_EQ(tolu_set_time(jan1_2024_utc + 3661), 0);
	ASSERT_EQ(dev.set_calls.size(), 1u);
	EXPECT_EQ(fields(dev.set_calls[0]), (std::vector<int>{1, 1, 9, 1, 0, 124, 1, 0, 0}));
	EXPECT_TRUE(dev.get_arguments.empty());

	// The callback gets the summer-time flag as the conversion gives it.
	use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
	EXPECT_EQ(tolu_set_time(jul1_2024_utc), 0);
	ASSERT_EQ(dev.set_calls.size(), 2u);
	EXPECT_EQ(fields(dev.set_calls[1]), (std::vector<int>{0, 0, 2, 1, 6, 124, 1, 182, 1}));
}

TEST_F(Systime, HwclockReadsTheNodeAndSetsTimeAndZone)
{
	m.nodes = {"/dev/rtc0"};
	register_device_clock();
	m.rtc_holds = cambase::rtc_time_from_tm(broken_down(2024, 1, 1, 8, 0, 0));
	m.rtc_holds.tm_isdst = 1; // whatever the RTC says, the zone decides
	EXPECT_EQ(tolu_hwclock_s(), 0);
	const std::vector<std::string> expected = {
	    open_call("/dev/rtc", O_RDONLY), open_call("/dev/rtc0", O_RDONLY),
	    "ioctl 40 0x80247009", "close 40", "settimeofday"};
	EXPECT_EQ(m.calls, expected);
	EXPECT_EQ(m.tv.tv_sec, jan1_2024_utc);
	EXPECT_EQ(m.tv.tv_usec, 0);
	EXPECT_EQ(m.tz.tz_minuteswest, -480);
	EXPECT_EQ(m.tz.tz_dsttime, 0);
	EXPECT_TRUE(dev.get_arguments.empty());
}

TEST_F(Systime, HwclockZoneRecordFollowsTheProcessZone)
{
	// One RTC reading is interpreted in each zone: 02:00 in EST5 is 07:00 UTC, and in NPT-5:45 it
	// is 20:15 UTC on the day before.
	const struct {
		const char *zone;
		// The standard offset in whole minutes, positive to the west, so 90 seconds give 1. In the
		// CET row it stays at -60 in July, although the time itself is converted with the two-hour
		// summer offset.
		int minutes_west;
		time_t utc; // of RTC time 2024-07-01 02:00:00
	} cases[] = {
	    {"UTC0", 0, jul1_2024_utc + 2 * 3600},
	    {"CST-8", -480, jul1_2024_utc - 6 * 3600},
	    {"EST5", 300, jul1_2024_utc + 7 * 3600},
	    {"NPT-5:45", -345, jul1_2024_utc + 2 * 3600 - 5 * 3600 - 45 * 60},
	    {"ODD0:01:30", 1, jul1_2024_utc + 2 * 3600 + 90},	// 90 s west: truncated
	    {"ODD-0:01:30", -1, jul1_2024_utc + 2 * 3600 - 90}, // 90 s east: truncated
	    {"CET-1CEST,M3.5.0,M10.5.0/3", -60, jul1_2024_utc}, // summer: the rules decide
	};
	m.nodes = {"/dev/rtc"};
	m.rtc_holds = cambase::rtc_time_from_tm(broken_down(2024, 7, 1, 2, 0, 0));
	for (const auto &c : cases) {
		use_zone(c.zone);
		EXPECT_EQ(tolu_hwclock_s(), 0) << c.zone;
		EXPECT_EQ(m.tz.tz_minuteswest, c.minutes_west) << c.zone;
		EXPECT_EQ(m.tz.tz_dsttime, 0) << c.zone;
		EXPECT_EQ(m.tv.tv_sec, c.utc) << c.zone;
	}
}

TEST_F(Systime, HwclockTakesTheZoneBeforeTheConversionLooksAtTzAgain)
{
	m.nodes = {"/dev/rtc"};
	m.rtc_holds = cambase::rtc_time_from_tm(broken_down(2024, 1, 1, 8, 0, 0));
	ASSERT_EQ(setenv("TZ", "EST5", 1), 0); // not yet seen: no tzset since CST-8
	// Two zones meet in one call: the zone record still carries CST-8, while the conversion has
	// already picked up EST5. Reading the zone after the conversion would change the first
	// expectation below.
	EXPECT_EQ(tolu_hwclock_s(), 0);
	EXPECT_EQ(m.tz.tz_minuteswest, -480);
	EXPECT_EQ(m.tv.tv_sec, jan1_2024_utc + 13 * 3600); // 08:00 in EST5
}

TEST_F(Systime, HwclockFailuresReturnMinusOne)
{
	m.nodes = {"/dev/rtc"};
	m.ioctl_result = -1;
	register_device_clock();
	EXPECT_EQ(tolu_hwclock_s(), -1);
	const std::vector<std::string> failed_read = {open_call("/dev/rtc", O_RDONLY),
						      "ioctl 40 0x80247009", "close 40"};
	EXPECT_EQ(m.calls, failed_read);
	EXPECT_TRUE(dev.get_arguments.empty()) << "a failed read does not fall back";

	// Second half: the read now works and setting the time fails, which must also reach the
	// caller.
	m.calls.clear();
	m.ioctl_result = 0;
	m.set_time_of_day_result = -1;
	m.rtc_holds = cambase::rtc_time_from_tm(broken_down(2024, 1, 1, 8, 0, 0));
	EXPECT_EQ(tolu_hwclock_s(), -1);
	EXPECT_EQ(m.calls.back(), "settimeofday");
}

TEST_F(Systime, HwclockWithoutAnyClockChangesNothing)
{
	EXPECT_EQ(tolu_hwclock_s(), 0);
	EXPECT_EQ(m.calls, opens_until_none(O_RDONLY));
}

TEST_F(Systime, HwclockFromTheCallback)
{
	register_device_clock();
	// Unlike a failed node read, which returns -1, a failing callback counts as having no clock:
	// the result is 0 and settimeofday is not called.
	dev.get_result = 1;
	EXPECT_EQ(tolu_hwclock_s(), 0);
	EXPECT_EQ(m.calls, opens_until_none(O_RDONLY)) << "a failing get_rtc changes nothing";
	ASSERT_EQ(dev.get_arguments.size(), 1u);
	EXPECT_EQ(fields(dev.get_arguments[0]), std::vector<int>(9, 0)) << "starts from zero";

	dev.get_result = 0;
	dev.holds = broken_down(2024, 1, 1, 8, 30, 15);
	m.calls.clear();
	EXPECT_EQ(tolu_hwclock_s(), 0);
	EXPECT_EQ(m.calls.back(), "settimeofday");
	// 08:30:15 in CST-8 is 00:30:15 UTC, hence 30 minutes and 15 seconds past midnight.
	EXPECT_EQ(m.tv.tv_sec, jan1_2024_utc + 30 * 60 + 15);
	EXPECT_EQ(m.tz.tz_minuteswest, -480);
	EXPECT_TRUE(dev.set_calls.empty());
}

TEST_F(Systime, CallbackRegistrationNeedsBothFunctions)
{
	const rtc_time_callback set_only = {fake_set_rtc, nullptr};
	const rtc_time_callback get_only = {nullptr, fake_get_rtc};
	const rtc_time_callback neither = {nullptr, nullptr};
	EXPECT_EQ(tolu_rtc_time_callback_init(nullptr), -1);
	EXPECT_EQ(tolu_rtc_time_callback_init(&set_only), -1);
	EXPECT_EQ(tolu_rtc_time_callback_init(&get_only), -1);
	EXPECT_EQ(tolu_rtc_time_callback_init(&neither), -1);
	EXPECT_EQ(tolu_set_time(jan1_2024_utc), 0);
	EXPECT_TRUE(dev.set_calls.empty()) << "nothing registered yet";

	rtc_time_callback copy = device_callbacks;
	EXPECT_EQ(tolu_rtc_time_callback_init(&copy), 0);
	copy = neither; // the library keeps its own copy
	EXPECT_EQ(tolu_rtc_time_callback_init(nullptr), -1);
	EXPECT_EQ(tolu_rtc_time_callback_init(&set_only), -1);
	EXPECT_EQ(tolu_set_time(jan1_2024_utc), 0);
	EXPECT_EQ(dev.set_calls.size(), 1u) << "failed calls keep the registration";
}

// A second pair of callbacks with its own counter, static because a registration holds only
// function pointers. Its getter reports failure.
struct other_clock {
	static inline int sets = 0;
	static void set(struct tm *) { sets++; }
	static int get(struct tm *) { return 1; }
};

TEST_F(Systime, LaterRegistrationReplacesTheEarlierOne)
{
	register_device_clock();
	const rtc_time_callback other = {other_clock::set, other_clock::get};
	EXPECT_EQ(tolu_rtc_time_callback_init(&other), 0);
	EXPECT_EQ(tolu_set_time(jan1_2024_utc), 0);
	EXPECT_EQ(other_clock::sets, 1);
	EXPECT_TRUE(dev.set_calls.empty());
}

TEST_F(Systime, ConcurrentClockChangesTakeTurns)
{
	// The fake machine's records are unguarded: only date_mutex keeps the two threads'
	// system calls apart (the thread sanitizer stage reports any overlap).
	m.nodes = {"/dev/rtc"};
	m.rtc_holds = cambase::rtc_time_from_tm(broken_down(2024, 1, 1, 8, 0, 0));
	constexpr int rounds = 200;
	std::thread setter([] {
		for (int i = 0; i < rounds; i++)
			tolu_set_time(jan1_2024_utc + i);
	});
	std::thread reader([] {
		for (int i = 0; i < rounds; i++)
			tolu_hwclock_s();
	});
	setter.join();
	reader.join();
	// Each run is one unbroken group of calls: set_time, open, ioctl, close or open, ioctl,
	// close, settimeofday.
	size_t i = 0, sets = 0, reads = 0;
	while (i < m.calls.size()) {
		if (m.calls[i].rfind("set_time ", 0) == 0) {
			// A group is four calls long; the check keeps the indexing below inside the vector if
			// the last group is cut short.
			ASSERT_LE(i + 4, m.calls.size());
			// Compares only the last 11 characters, the space and the request number, because the
			// descriptor before them differs from run to run.
			EXPECT_EQ(m.calls[i + 2].substr(m.calls[i + 2].size() - 11), " 0x4024700a");
			EXPECT_EQ(m.calls[i + 3].rfind("close ", 0), 0u);
			i += 4;
			sets++;
		} else {
			ASSERT_LE(i + 4, m.calls.size());
			EXPECT_EQ(m.calls[i], open_call("/dev/rtc", O_RDONLY));
			EXPECT_EQ(m.calls[i + 2].rfind("close ", 0), 0u);
			EXPECT_EQ(m.calls[i + 3], "settimeofday");
			i += 4;
			reads++;
		}
	}
	// With 200 rounds on each side all 1600 calls must fall into complete groups; a lost or mixed
	// one would upset the counts.
	EXPECT_EQ(sets, static_cast<size_t>(rounds));
	EXPECT_EQ(reads, static_cast<size_t>(rounds));
}

TEST(SystimeRealCalls, NodeAndIoctlDefaultsReachTheSystem)
{
	// Only calls that cannot change the clock: a missing node and an RTC request on a
	// descriptor that is no RTC.
	const cambase::systime_ops &ops = cambase::systime();
	EXPECT_EQ(ops.open_node("/nonexistent/rtc", O_RDONLY, 0), -1);
	EXPECT_EQ(errno, ENOENT);
	const int fd = ops.open_node("/dev/null", O_RDONLY, 0);
	ASSERT_GE(fd, 0);
	struct rtc_time t = {};
	EXPECT_EQ(ops.rtc_ioctl(fd, RTC_RD_TIME, &t), -1);
	EXPECT_EQ(errno, ENOTTY);
	EXPECT_EQ(ops.close_node(fd), 0);
}

TEST(SystimeRealCalls, SettingTheClockWithoutTheRightFails)
{
	// In a child that may not set the clock, so nothing here can change it. The default
	// calls must reach the kernel and report its refusal; tolu_set_time then stops.
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		if (!drop_sys_time())
			_exit(10);
		// Cleared so that EPERM can only come from the call below.
		errno = 0;
		if (cambase::systime().set_time(time(nullptr)) != -1 || errno != EPERM)
			_exit(11);
		if (tolu_set_time(time(nullptr)) != -1)
			_exit(12);
		_exit(0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	// The exit code means something only after a normal exit, so a child killed by a signal has to
	// fail here first.
	ASSERT_TRUE(WIFEXITED(status));
	ASSERT_NE(WEXITSTATUS(status), 10) << "cannot drop CAP_SYS_TIME";
	EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) - 10 << " failed";
}

} // namespace
