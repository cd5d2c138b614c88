// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "schedule/arming_internal.h"

#include <gtest/gtest.h>

#include "case_name.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The records cross the library's interface byte for byte.
static_assert(sizeof(ppd_arming_schedule) == 2366);
// Seven slots of 338 bytes give 7 * 338 = 2366, which leaves no room for padding or a further
// field.
static_assert(offsetof(ppd_arming_schedule, day) == 0);
static_assert(sizeof(ppd_arming_schedule::day[0]) == 338);
static_assert(offsetof(ppd_arming_schedule, day[1]) == 338);
static_assert(offsetof(ppd_arming_schedule, day[6]) == 6 * 338);
static_assert(sizeof(rec_plan_section) == 8);
static_assert(offsetof(rec_plan_section, start) == 0);
static_assert(offsetof(rec_plan_section, end) == 4);
// A 4-byte head plus 7 days of 6 sections of 8 bytes: 4 + 7 * 6 * 8 = 340. With no padding, the
// tests below may compare whole plans with memcmp.
static_assert(sizeof(rec_plan) == 340);
static_assert(offsetof(rec_plan, reserved) == 0);
static_assert(offsetof(rec_plan, days) == 4);
static_assert(offsetof(rec_plan, days[1]) == 4 + 6 * 8);
// 4 + 6 * 48 + 5 * 8 + 4 = 336, so the last int ends exactly at byte 340.
static_assert(offsetof(rec_plan, days[6][5].end) == 336);

namespace
{

using sections_t = std::vector<std::pair<int, int>>;

// The filled sections of a day; every section after the first {0, 0} must be {0, 0} too.
sections_t filled(const rec_plan_section *day)
{
	// A section written as 0000-0000 cannot be told from an unused one here, so texts checked
	// through this helper must not contain it before another section.
	sections_t out;
	bool ended = false;
	for (int i = 0; i < ARMING_SECTIONS_PER_DAY; i++) {
		if (day[i].start == 0 && day[i].end == 0) {
			ended = true;
			continue;
		}
		// A non-fatal check, since ASSERT macros need a function returning void; a section found
		// after a gap is still collected and shows in the comparison.
		EXPECT_FALSE(ended) << "section " << i << " after an empty one";
		out.emplace_back(day[i].start, day[i].end);
	}
	return out;
}

// The expected sections apply to failing texts too, because the parser leaves what it read before
// the error in place. The output is compared exactly, so an empty string means the parser must
// print nothing.
struct day_case {
	const char *name;
	const char *text;
	int result;
	sections_t sections;
	const char *output;
};
// GoogleTest shows a case by its name, not by the bytes of the record.
void PrintTo(const day_case &c, std::ostream *os)
{
	*os << '"' << c.name << '"';
}

const char parse_error[] = "arming_schedule parse error\n";

// The failing texts differ in where sscanf stops short of four numbers: "08:00-12:00" gives one
// (the colon), "08001200" two (no hyphen), "1330-18" three. A closing quote is not required, so
// the unterminated section still gives four. With adjacent quotes, the first is followed by a
// quote and skipped, and the second is followed by a digit and starts the section.
const day_case day_cases[] = {
    {"two sections in a key/array text",
     R"({"time_section":["0800-1200","1330-1800"]})",
     1,
     {{480, 720}, {810, 1080}},
     ""},
    {"array of objects with keys per section",
     R"([{"start_end":"0800-1200"}, {"start_end":"1330-1800"}])",
     1,
     {{480, 720}, {810, 1080}},
     ""},
    {"anything between and around",
     R"(xx "0800-1200" ;; "1330-1800" yy)",
     1,
     {{480, 720}, {810, 1080}},
     ""},
    {"whole day", R"(["0000-2400"])", 1, {{0, 1440}}, ""},
    {"kept in text order, not sorted",
     R"(["1800-2000","0100-0200"])",
     1,
     {{1080, 1200}, {60, 120}},
     ""},
    {"reversed section kept as written", R"(["1200-0800"])", 1, {{720, 480}}, ""},
    {"no range check on the numbers", R"(["9999-9999"])", 1, {{99 * 60 + 99, 99 * 60 + 99}}, ""},
    {"seventh section ignored",
     R"(["0000-0100","0100-0200","0200-0300","0300-0400","0400-0500","0500-0600","0600-0700"])",
     1,
     {{0, 60}, {60, 120}, {120, 180}, {180, 240}, {240, 300}, {300, 360}},
     ""},
    {"malformed seventh section never read",
     R"(["0000-0100","0100-0200","0200-0300","0300-0400","0400-0500","0500-0600","07:00-08:00"])",
     1,
     {{0, 60}, {60, 120}, {120, 180}, {180, 240}, {240, 300}, {300, 360}},
     ""},
    {"empty text", "", 1, {}, ""},
    {"no quotes at all", "[0800-1200, 1330-1800]", 1, {}, ""},
    {"only quoted names", R"({"enable":"on","name":"plan"})", 1, {}, ""},
    {"quote as the last character", R"(["0800-1200"],")", 1, {{480, 720}}, ""},
    {"unterminated last section", R"(["0800-1200)", 1, {{480, 720}}, ""},
    {"adjacent quotes", R"(""0800-1200")", 1, {{480, 720}}, ""},
    {"colon form fails", R"(["08:00-12:00"])", 0, {}, parse_error},
    {"error keeps the sections before it",
     R"(["0800-1200","1330-18"])",
     0,
     {{480, 720}},
     parse_error},
    {"a lone digit fails", R"({"id":"1"})", 0, {}, parse_error},
    {"missing hyphen fails", R"(["08001200"])", 0, {}, parse_error},
};

class DayParse : public ::testing::TestWithParam<day_case>
{
};

TEST_P(DayParse, SectionsResultAndMessages)
{
	const day_case &c = GetParam();
	// Zeroed here because the parser writes just the sections it reads and never clears the rest.
	rec_plan_section day[ARMING_SECTIONS_PER_DAY] = {};
	testing::internal::CaptureStdout();
	const int result = parse_rec_plan_section(c.text, day);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
	EXPECT_EQ(result, c.result);
	EXPECT_EQ(filled(day), c.sections);
}

INSTANTIATE_TEST_SUITE_P(Texts, DayParse, ::testing::ValuesIn(day_cases),
			 cambase_testing::NameOfCase());

// A heap copy of the text form, so reading past it shows under the address sanitizer.
std::unique_ptr<ppd_arming_schedule> schedule(const std::vector<std::string> &days)
{
	// The index in days is the slot, monday first, so at most seven texts may be passed; slots
	// without a text stay empty. Copying at most 337 characters into zeroed memory keeps the last
	// byte NUL.
	auto s = std::make_unique<ppd_arming_schedule>();
	std::memset(s.get(), 0, sizeof(*s));
	for (size_t i = 0; i < days.size(); i++)
		std::strncpy(s->day[i], days[i].c_str(), ARMING_DAY_TEXT_SIZE - 1);
	return s;
}

rec_plan dirty_plan()
{
	rec_plan plan;
	// A non-zero pattern, so a byte that transform_arming_schedule fails to clear shows up as
	// non-zero.
	std::memset(&plan, 0xA5, sizeof(plan));
	return plan;
}

TEST(Transform, SlotsMapMondayFirstToSundayFirstAndEverythingElseIsZeroed)
{
	// Slot i holds the section i:00-i:30 (monday 01:00, ..., sunday 07:00).
	std::vector<std::string> days;
	// The quoted key is skipped because it starts with a letter. Slot 6 becomes "0700-0730", that
	// is {420, 450}.
	for (int slot = 0; slot < 7; slot++)
		days.push_back("{\"time\":[\"0" + std::to_string(slot + 1) + "00-0" +
			       std::to_string(slot + 1) + "30\"]}");
	auto text = schedule(days);
	rec_plan plan = dirty_plan();
	testing::internal::CaptureStdout();
	ASSERT_EQ(transform_arming_schedule(text.get(), &plan), 0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(plan.reserved, 0);
	// Written out instead of computed, so a mistake in the parser's (slot + 1) % 7 cannot repeat
	// itself here.
	const int weekday_of_slot[7] = {1, 2, 3, 4, 5, 6, 0};
	for (int slot = 0; slot < 7; slot++) {
		const int hour = slot + 1;
		EXPECT_EQ(filled(plan.days[weekday_of_slot[slot]]),
			  (sections_t{{hour * 60, hour * 60 + 30}}))
		    << "slot " << slot;
	}
}

TEST(Transform, FirstFailingDayStopsTheParseWithItsMessage)
{
	const char *names[7] = {"monday", "tuesday",  "wednesday", "thursday",
				"friday", "saturday", "sunday"};
	const int weekday_of_slot[7] = {1, 2, 3, 4, 5, 6, 0};
	for (int bad = 0; bad < 7; bad++) {
		SCOPED_TRACE(names[bad]);
		std::vector<std::string> days(7, R"(["0800-1200"])");
		// The first section is stored as {540, 600}, the second stops at its colon, and the third
		// is never looked at.
		days[bad] = R"(["0900-1000","10:00-11:00","1100-1200"])";
		// If the parse went on after the bad day, this text would add a second pair of messages to
		// the output.
		if (bad + 1 < 7)
			days[bad + 1] = R"(["08:00-12:00"])"; // never reached
		auto text = schedule(days);
		rec_plan plan = dirty_plan();
		testing::internal::CaptureStdout();
		EXPECT_EQ(transform_arming_schedule(text.get(), &plan), -1);
		EXPECT_EQ(testing::internal::GetCapturedStdout(),
			  std::string("arming_schedule parse error\nparse_rec_plan_section day ") +
			      names[bad] + " failed\n");
		EXPECT_EQ(plan.reserved, 0);
		// A failed parse leaves a partly filled plan: earlier days are complete, the bad day keeps
		// its first section, and later days hold the zeros written before the loop.
		for (int slot = 0; slot < 7; slot++) {
			const sections_t got = filled(plan.days[weekday_of_slot[slot]]);
			if (slot < bad)
				EXPECT_EQ(got, (sections_t{{480, 720}})) << "slot " << slot;
			else if (slot == bad)
				EXPECT_EQ(got, (sections_t{{540, 600}}));
			else
				EXPECT_EQ(got, sections_t{}) << "slot " << slot;
		}
	}
}

TEST(Transform, NullTextIsRefusedBeforeThePlanIsTouched)
{
	rec_plan plan = dirty_plan();
	const rec_plan before = plan;
	testing::internal::CaptureStdout();
	EXPECT_EQ(transform_arming_schedule(nullptr, &plan), -1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		  "Parameter p_ppd_arming_schedule should not be NULL.\n");
	// The null check comes before the memset that clears the plan, so the byte pattern must
	// survive.
	EXPECT_EQ(std::memcmp(&plan, &before, sizeof(plan)), 0);
}

TEST(Transform, NullPlanIsRefusedQuietly)
{
	auto text = schedule({R"(["0800-1200"])"});
	testing::internal::CaptureStdout();
	EXPECT_EQ(transform_arming_schedule(text.get(), nullptr), -1);
	// Unlike a null text, a null plan is refused without a message.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Transform, EmptyScheduleParsesToNoSections)
{
	auto text = schedule({});
	rec_plan plan = dirty_plan();
	ASSERT_EQ(transform_arming_schedule(text.get(), &plan), 0);
	const rec_plan zero{};
	EXPECT_EQ(std::memcmp(&plan, &zero, sizeof(plan)), 0);
}

TEST(Transform, UnterminatedSlotEndsAtItsOwnEnd)
{
	// Every slot is filled to its last byte without a NUL and ends with an opening quote;
	// the next slot starts with digits. Reading on into the next slot would find a section.
	auto text = schedule({});
	for (int slot = 0; slot < 7; slot++) {
		char *d = text->day[slot];
		std::memset(d, ' ', ARMING_DAY_TEXT_SIZE);
		// The 22 characters are copied without their NUL, so the slot has no terminator anywhere.
		std::memcpy(d, "0900-1000\" \"1000-1100\"", 22);
		d[ARMING_DAY_TEXT_SIZE - 1] = '"';
	}
	rec_plan plan = dirty_plan();
	// Each slot is copied into a buffer one byte larger and terminated there, so its final quote
	// is followed by NUL. Without that cut, the quote would run into the next slot's "0900-1000"
	// and add {540, 600}.
	ASSERT_EQ(transform_arming_schedule(text.get(), &plan), 0);
	// Only the quoted "1000-1100" inside each slot counts: the text before the first quote
	// is not a quoted string, and the final quote is followed by the slot's end.
	for (int day = 0; day < 7; day++)
		EXPECT_EQ(filled(plan.days[day]), (sections_t{{600, 660}})) << "day " << day;
}

} // namespace
