// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include <cambase/netaddr.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

// Labels of the given lengths joined by dots, each label a run of one letter.
std::string labels(std::initializer_list<size_t> lengths)
{
	std::string name;
	char letter = 'a';
	for (size_t n : lengths) {
		if (!name.empty())
			name += '.';
		name += std::string(n, letter++);
	}
	return name;
}

TEST(ValidDomain, Shapes)
{
	const struct {
		std::string name;
		int valid;
	} cases[] = {
	    {"a.bc", 1},	{"a_b-c.d", 1},	      {"a", 1},	    {"www.example.com", 1},
	    {"-a-._b_", 1}, // labels may begin and end with '-' or '_'
	    {"1.2.3.4", 1},	{"192.168.1.300", 1}, {"", 0},	    {".", 0},
	    {"..", 0},		{".abc", 0},	      {"abc.", 0},  {"a..b", 0},
	    {"a.b..c", 0},	{"a b", 0},	      {"a b.c", 0}, {" abc", 0},
	    {"a/b", 0},		{"a,b", 0},	      {"a:80", 0},  {"a*", 0},
	    {"\xc3\xbc.de", 0}, {"ab\xc3\xbc", 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(valid_domain(c.name.c_str()), c.valid) << '"' << c.name << '"';
}

TEST(ValidDomain, TrailingWhiteSpace)
{
	const struct {
		std::string name;
		int valid;
	} cases[] = {
	    {"abc ", 1},
	    {"abc\n", 1},
	    {"abc\t", 1},
	    {"abc\r\n", 1},
	    {"abc   ", 1},
	    {"a.bc \n", 1},
	    {"abc x", 0},   // a second word
	    {"abc .de", 0}, // a second word starting with a dot
	    // The blank is a label of its own after a final dot.
	    {"abc. ", 1},
	    // The blank counts in the last label's length.
	    {labels({62}) + " ", 1},
	    {labels({63}) + " ", 0},
	    {labels({10, 62}) + "\n", 1},
	    {labels({10, 63}) + "\n", 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(valid_domain(c.name.c_str()), c.valid) << '"' << c.name << '"';
}

TEST(ValidDomain, LabelAndNameLengths)
{
	const struct {
		std::string name;
		int valid;
	} cases[] = {
	    {labels({63}), 1},
	    {labels({64}), 0},
	    {labels({1, 63, 1}), 1},
	    {labels({1, 64, 1}), 0},
	    {labels({63, 63, 63, 62}), 1},	 // 254 characters
	    {labels({63, 63, 63, 63}), 0},	 // 255: the character run stops at 254
	    {labels({63, 63, 63, 62}) + " ", 1}, // 255 with the blank that ends the run
	    {labels({63, 63, 63, 63}) + " ", 0}, // 256
	    // Well formed but for the length: only the 255-character limit refuses the second.
	    {labels({50, 50, 50, 50, 40}) + std::string(11, ' '), 1}, // 255
	    {labels({50, 50, 50, 50, 40}) + std::string(12, ' '), 0}, // 256
	    {std::string(254, 'a'), 0},				      // one label too long
	    {std::string(255, 'a'), 0},
	    {std::string(300, 'a'), 0},
	    {labels({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 4}),
	     1}, // 254 characters in 26 labels
	    {labels({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}),
	     0}, // 259 characters
	};
	for (const auto &c : cases)
		EXPECT_EQ(valid_domain(c.name.c_str()), c.valid)
		    << c.name.size() << " characters: " << c.name;
}

TEST(ValidDomain, NullName)
{
	EXPECT_EQ(valid_domain(nullptr), 0);
}

// The check never reads past the terminator, even for names far above the limit.
TEST(ValidDomain, LongNamesAreRefusedWithoutOverrun)
{
	std::string huge(1 << 16, 'a');
	EXPECT_EQ(valid_domain(huge.c_str()), 0);
	huge.assign(256, '.');
	EXPECT_EQ(valid_domain(huge.c_str()), 0);
}

} // namespace
