// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The test GPIO chip itself: lines driven from user space through the GPIO character device
// show up in its record with their labels, levels and ordered timestamps.
#include "coil_trace.h"

#include <gtest/gtest.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <test_axes.h>
#include <unistd.h>

namespace
{

const unsigned chip_base = test_chip_base;

TEST(Steptrace, RecordsEveryLevelChangeInOrderWithTheConsumersLabel)
{
	int chip = open_steptrace_chip();
	ASSERT_GE(chip, 0) << "no steptrace chip";
	gpiochip_info info = {};
	ASSERT_EQ(ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &info), 0);
	EXPECT_GE(info.lines, 16u);

	clear_trace();
	const int lines = hold_lines(chip, {20, 21}, "selftest");
	ASSERT_GE(lines, 0);
	EXPECT_EQ(line_state(chip_base + 20).label, "selftest");

	// Line 20: 0 -> 1 -> 1 (no change) -> 0; line 21: 0 -> 1.
	const struct {
		uint8_t line20, line21;
	} writes[] = {{1, 0}, {1, 1}, {0, 1}};
	for (const auto &w : writes) {
		gpiohandle_data v = {};
		v.values[0] = w.line20;
		v.values[1] = w.line21;
		ASSERT_EQ(ioctl(lines, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &v), 0);
	}
	auto all = read_trace();
	auto t = level_changes(all);
	ASSERT_EQ(t.size(), 3u);
	EXPECT_EQ(t[0].line, chip_base + 20);
	EXPECT_EQ(t[0].level, 1);
	EXPECT_EQ(t[1].line, chip_base + 21);
	EXPECT_EQ(t[1].level, 1);
	EXPECT_EQ(t[2].line, chip_base + 20);
	EXPECT_EQ(t[2].level, 0);
	EXPECT_LE(t[0].ns, t[1].ns);
	EXPECT_LE(t[1].ns, t[2].ns);
	// Writes that keep a level are recorded too: two sets per write, two outputs at the
	// request.
	int sets = 0, outputs = 0;
	for (const auto &w : all) {
		sets += w.how == 's';
		outputs += w.how == 'o';
	}
	EXPECT_EQ(sets, 6);
	EXPECT_EQ(outputs, 2);
	EXPECT_EQ(line_state(chip_base + 21).level, 1);

	close(lines);
	EXPECT_EQ(line_state(chip_base + 20).label, "-");
	clear_trace();
	EXPECT_TRUE(read_trace().empty());
	close(chip);
}

TEST(Steptrace, CoilWritesStartAtLineAAndSkipRequests)
{
	// A request (outputs), then two writes of A..D; a line of another axis in between.
	std::vector<LevelWrite> c = {
	    {10, 300, 0, 'o', false},  {11, 301, 0, 'o', false},   {12, 302, 0, 'o', false},
	    {13, 303, 0, 'o', false},  {1000, 300, 1, 's', true},  {1001, 301, 1, 's', true},
	    {1002, 310, 1, 's', true}, {1003, 302, 0, 's', false}, {1004, 303, 0, 's', false},
	    {1100, 300, 0, 's', true}, {1101, 301, 1, 's', false}, {1102, 302, 0, 's', false},
	    {1103, 303, 0, 's', false}};
	auto w = coil_writes(c, 300, 0);
	ASSERT_EQ(w.size(), 2u);
	EXPECT_EQ(w[0].pattern, 0x3u);
	EXPECT_EQ(w[0].ns, 1000u);
	EXPECT_EQ(w[1].pattern, 0x2u);
	EXPECT_EQ(w[1].ns, 1100u);
	EXPECT_EQ(phase_of(0x3), 1);
	EXPECT_EQ(phase_of(0x9), 7);
	EXPECT_EQ(phase_of(0xF), -1);
}

} // namespace
