// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The text converters under allocation faults, each attempt in a child process
// (testing/faults/fault_run.h): they work in the caller's buffers and must reach no
// allocation at all.
#include "testing/faults/fault_run.h"

#include <cambase/charset.h>

#include <gtest/gtest.h>

#include <string.h>

namespace
{

using namespace cambase::test;

// "camera 摄像机" in UTF-8 and in GB2312.
const char utf8_text[] = "camera \xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA";
const char gb_text[] = "camera \xC9\xE3\xCF\xF1\xBB\xFA";

struct conversion {
	const char *name;
	int (*convert)(void *out, int outsize, const void *in, int inlen);
	const char *in;
	int expected_min;
};

fault_case case_of(const conversion &c)
{
	fault_case f;
	f.operation = c.name;
	f.run = [c] {
		char out[128];
		int n = c.convert(out, sizeof out, c.in, static_cast<int>(strlen(c.in)));
		return n >= c.expected_min ? succeeded() : wrong("wrote " + std::to_string(n));
	};
	return f;
}

TEST(ConvertersUnderFaults, ReachNoAllocation)
{
	const conversion conversions[] = {
	    {"charsetUTF8ToGB2312String", charsetUTF8ToGB2312String, utf8_text, 14},
	    {"charsetGB2312ToUTF8String", charsetGB2312ToUTF8String, gb_text, 17},
	    {"charsetUTF8ToUCS2String", charsetUTF8ToUCS2String, utf8_text, 22},
	    {"charsetGB2312ToUCS2String", charsetGB2312ToUCS2String, gb_text, 22},
	};
	std::vector<fault_row> rows;
	for (const conversion &c : conversions)
		rows.push_back(run_alloc_faults(case_of(c)));
	print_alloc_table(rows);
	for (const auto &row : rows) {
		EXPECT_TRUE(row.faults.empty()) << row.operation;
		EXPECT_EQ(row.points, 0) << row.operation;
	}
}

} // namespace
