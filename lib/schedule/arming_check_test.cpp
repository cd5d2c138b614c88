// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "schedule/arming_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// 2023-01-01 was a sunday; 00:00 local time in a zone 8 hours east of UTC.
constexpr time_t sunday_midnight_east8 = 1672531200 - 8 * 3600;
constexpr int minutes_per_day = 24 * 60;

time_t fake_now;
time_t fake_clock()
{
	return fake_now;
}

class ArmingCheck : public ::testing::Test
{
protected:
	void SetUp() override
	{
		use_zone("CST-8");
		cambase::set_arming_clock(fake_clock);
	}
	void TearDown() override { cambase::set_arming_clock(nullptr); }

	static void use_zone(const char *tz)
	{
		ASSERT_EQ(setenv("TZ", tz, 1), 0);
		tzset();
	}
	// Local wall time in the east-8 zone: weekday (0 = sunday), minute of the day, second.
	static int at(const rec_plan &plan, int weekday, int minute, int second = 0)
	{
		fake_now = sunday_midnight_east8 + weekday * 86400 + minute * 60 + second;
		return check_arming_schedule(&plan);
	}
};

TEST_F(ArmingCheck, EveryMinuteOfTheWeekAgainstOneDaysSection)
{
	// For each weekday in turn, only that day holds {480 + w, 720 + w}: the armed minutes
	// must be exactly 08:w0 .. 11:(59+w) of that day, at the first and the last second of
	// each minute, and no minute of any other day.
	for (int w = 0; w < 7; w++) {
		rec_plan plan{};
		plan.days[w][2] = {480 + w, 720 + w};
		for (int day = 0; day < 7; day++) {
			for (int minute = 0; minute < minutes_per_day; minute++) {
				const int want = day == w && minute >= 480 + w && minute < 720 + w;
				ASSERT_EQ(at(plan, day, minute, 0), want)
				    << "section day " << w << ", day " << day << " minute "
				    << minute;
				ASSERT_EQ(at(plan, day, minute, 59), want)
				    << "section day " << w << ", day " << day << " minute "
				    << minute;
			}
		}
	}
}

TEST_F(ArmingCheck, BoundariesOfAMorningSection)
{
	rec_plan plan{};
	for (auto &day : plan.days)
		day[0] = {480, 720};
	for (int w = 0; w < 7; w++) {
		SCOPED_TRACE(w);
		EXPECT_EQ(at(plan, w, 7 * 60 + 59, 59), 0);
		EXPECT_EQ(at(plan, w, 8 * 60), 1);
		EXPECT_EQ(at(plan, w, 11 * 60 + 59, 59), 1);
		EXPECT_EQ(at(plan, w, 12 * 60), 0);
	}
}

TEST_F(ArmingCheck, WholeDaySectionArmsEveryMinuteOfThatDayOnly)
{
	rec_plan plan{};
	plan.days[3][5] = {0, 1440}; // wednesday, in the last slot
	for (int minute = 0; minute < minutes_per_day; minute++) {
		ASSERT_EQ(at(plan, 3, minute), 1) << minute;
		ASSERT_EQ(at(plan, 2, minute), 0) << minute;
		ASSERT_EQ(at(plan, 4, minute), 0) << minute;
	}
}

TEST_F(ArmingCheck, SectionsNeverReachIntoTheNextDay)
{
	rec_plan plan{};
	plan.days[1][0] = {23 * 60, 25 * 60}; // monday 23:00 to "25:00"
	EXPECT_EQ(at(plan, 1, 23 * 60 + 30), 1);
	EXPECT_EQ(at(plan, 2, 30), 0);
}

TEST_F(ArmingCheck, EmptyAndReversedSectionsNeverMatch)
{
	rec_plan plan{};
	plan.days[4][0] = {720, 480};
	plan.days[4][1] = {600, 600};
	for (int minute = 0; minute < minutes_per_day; minute++)
		ASSERT_EQ(at(plan, 4, minute), 0) << minute;
}

TEST_F(ArmingCheck, LaterSectionsOfTheDayCountToo)
{
	rec_plan plan{};
	plan.days[6][0] = {60, 120};
	plan.days[6][1] = {0, 0};
	plan.days[6][5] = {1000, 1001};
	EXPECT_EQ(at(plan, 6, 1000), 1);
	EXPECT_EQ(at(plan, 6, 1001), 0);
	EXPECT_EQ(at(plan, 6, 90), 1);
}

TEST_F(ArmingCheck, SundaySlotOfTheTextIsConsultedOnSundays)
{
	ppd_arming_schedule text{};
	std::strcpy(text.day[6], R"({"sunday":["0000-2400"]})");
	std::strcpy(text.day[0], R"({"monday":["0800-0900"]})");
	rec_plan plan{};
	ASSERT_EQ(transform_arming_schedule(&text, &plan), 0);
	EXPECT_EQ(at(plan, 0, 0), 1);
	EXPECT_EQ(at(plan, 0, 1439), 1);
	EXPECT_EQ(at(plan, 6, 720), 0); // saturday
	EXPECT_EQ(at(plan, 1, 720), 0); // monday outside its section
	EXPECT_EQ(at(plan, 1, 8 * 60), 1);
}

TEST_F(ArmingCheck, LocalTimeOfTheCurrentZoneDecides)
{
	rec_plan plan{};
	plan.days[1][0] = {480, 481};		    // monday 08:00
	fake_now = 1672617600;			    // 2023-01-02 00:00 UTC, a monday
	EXPECT_EQ(check_arming_schedule(&plan), 1); // 08:00 east of UTC
	// A zone changed at run time counts without the caller calling tzset.
	ASSERT_EQ(setenv("TZ", "UTC0", 1), 0);
	EXPECT_EQ(check_arming_schedule(&plan), 0);
	fake_now += 8 * 3600;
	EXPECT_EQ(check_arming_schedule(&plan), 1);
	// Daylight saving: 2023-07-03 06:00 UTC is 08:00 summer time in central Europe.
	ASSERT_EQ(setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1), 0);
	fake_now = 1688364000;
	EXPECT_EQ(check_arming_schedule(&plan), 1);
	fake_now -= 60;
	EXPECT_EQ(check_arming_schedule(&plan), 0);
}

TEST_F(ArmingCheck, NullPlanIsNotArmed)
{
	testing::internal::CaptureStdout();
	EXPECT_EQ(check_arming_schedule(nullptr), 0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		  "Parameter p_ppd_arming_schedule should not be NULL.");
}

TEST(ArmingCheckSystemClock, WholeWeekArmedIsArmedNow)
{
	cambase::set_arming_clock(nullptr);
	rec_plan plan{};
	EXPECT_EQ(check_arming_schedule(&plan), 0);
	for (auto &day : plan.days)
		day[0] = {0, 1440};
	EXPECT_EQ(check_arming_schedule(&plan), 1);
}

} // namespace
