// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The schedule parser and check under allocation faults, each attempt in a child process
// (testing/faults/fault_run.h), a day with an error (and its message) included.
#include "testing/faults/fault_run.h"

#include <cambase/arming.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

namespace
{

using namespace cambase::test;

ppd_arming_schedule week(const char *wednesday)
{
	ppd_arming_schedule s{};
	for (auto &day : s.day)
		strcpy(day, "{\"time\":[\"0800-1200\",\"1330-1800\"]}");
	strcpy(s.day[2], wednesday);
	return s;
}

// Parses a week whose wednesday is the given text; the parse must give the expected result.
fault_case parse_case(const char *name, const char *wednesday, int expected)
{
	fault_case c;
	c.operation = name;
	c.run = [wednesday, expected] {
		ppd_arming_schedule s = week(wednesday);
		rec_plan plan;
		int rc = transform_arming_schedule(&s, &plan);
		bool right = rc == expected && (rc != 0 || plan.days[3][0].start == 540);
		return right ? succeeded() : wrong("result " + std::to_string(rc));
	};
	return c;
}

TEST(ArmingUnderFaults, EveryAllocationFailingInTurn)
{
	fault_case check;
	check.operation = "check_arming_schedule";
	check.setup = [] { setenv("TZ", "CST-8", 1); };
	check.run = [] {
		ppd_arming_schedule s = week("\"0000-2359\"");
		rec_plan plan;
		transform_arming_schedule(&s, &plan);
		int rc = check_arming_schedule(&plan);
		return rc == 0 || rc == 1 ? succeeded() : wrong("result " + std::to_string(rc));
	};
	std::vector<fault_row> rows = {
	    run_alloc_faults(parse_case("transform_arming_schedule", "\"0900-1000\"", 0)),
	    run_alloc_faults(
		parse_case("transform_arming_schedule (a bad day)", "\"09x0-1000\"", -1)),
	    run_alloc_faults(check)};
	print_alloc_table(rows);
	for (const auto &row : rows)
		EXPECT_TRUE(row.faults.empty()) << row.operation;
}

} // namespace
