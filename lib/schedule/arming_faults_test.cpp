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

TEST(ArmingUnderFaults, EveryAllocationFailingInTurn)
{
	fault_case parse;
	parse.operation = "transform_arming_schedule";
	parse.run = [] {
		ppd_arming_schedule s = week("\"0900-1000\"");
		rec_plan plan;
		int rc = transform_arming_schedule(&s, &plan);
		return rc == 0 && plan.days[3][0].start == 540
			   ? succeeded()
			   : wrong("result " + std::to_string(rc));
	};
	fault_case refusal;
	refusal.operation = "transform_arming_schedule (a bad day)";
	refusal.run = [] {
		ppd_arming_schedule s = week("\"09x0-1000\"");
		rec_plan plan;
		int rc = transform_arming_schedule(&s, &plan);
		return rc == -1 ? succeeded() : wrong("result " + std::to_string(rc));
	};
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
	std::vector<fault_row> rows = {run_alloc_faults(parse), run_alloc_faults(refusal),
				       run_alloc_faults(check)};
	print_alloc_table(rows);
	for (const auto &row : rows)
		EXPECT_TRUE(row.faults.empty()) << row.operation;
}

} // namespace
