// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// GB2312 conversions and detection.
#include "charset/testing/charset_test_util.h"

#include <cambase/charset.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace charset_test;

namespace
{

// One conversion call and everything it may do to the output. inlen is kept apart from in because
// several cases pass a length that differs from the bytes given, such as 0, -1 or one that ends
// before the text does. result is the returned byte count, terminator included, so it equals
// out.size() in these tables: {0x41, 0, 0, 0} goes with 4.
struct ByteCase {
	const char *what;
	Bytes in;
	int inlen;
	int outsize;
	Bytes out; // expected bytes at the start of the output (empty: nothing written)
	int result;
};

// Runs one case against a prefilled buffer. The input comes in separately from c.in because the
// callers add the terminating NUL, which the converters may read up to even when inlen ends
// earlier.
template <typename Convert> void check(const ByteCase &c, Convert convert, const Bytes &in)
{
	// Eight bytes lie beyond outsize to catch writes past the end; for sizes of 0 and below the
	// buffer still has 8 bytes, so the pointer is real and only the size is refused.
	Bytes out(c.outsize > 0 ? c.outsize + 8 : 8, kFill);
	EXPECT_EQ(convert(out.data(), c.outsize, in.data(), c.inlen), c.result) << c.what;
	EXPECT_EQ(Bytes(out.begin(), out.begin() + c.out.size()), c.out) << c.what;
	// Covers both the unused rest of the output and the 8 bytes behind it. A failing ASSERT leaves
	// only this helper, so the caller's loop goes on to the next case.
	for (size_t i = c.out.size(); i < out.size(); i++)
		ASSERT_EQ(out[i], kFill) << c.what << ": byte " << i << " written";
}

Bytes repeat(const Bytes &unit, int times)
{
	Bytes out;
	for (int i = 0; i < times; i++)
		out.insert(out.end(), unit.begin(), unit.end());
	return out;
}

TEST(Gb2312ToUcs2Test, PairLookups)
{
	struct Case {
		Bytes pair;
		int unit; // -1: not a character
	};
	// Mostly edges of the layout: D7F9 is the last assigned cell of its row and D7FA the first
	// free one, A9A4 the first of its row and A9A3 the one before. Leads A0, AA, AF and F8 lie
	// outside the rows in use, trails A0 and FF just outside A1..FE. The A1xx and A3xx entries
	// after B0FF are cells where published mappings disagree, so they pin the choice made here.
	const Case cases[] = {
	    {{0xB0, 0xA1}, 0x554A}, {{0xA1, 0xA1}, 0x3000}, {{0xF7, 0xFE}, 0x9F44},
	    {{0xD7, 0xF9}, 0x5EA7}, {{0xD7, 0xFA}, -1},	    {{0xA2, 0xB1}, 0x2488},
	    {{0xA2, 0xA1}, -1},	    {{0xA9, 0xA4}, 0x2500}, {{0xA9, 0xA3}, -1},
	    {{0xAA, 0xA1}, -1},	    {{0xAF, 0xFE}, -1},	    {{0xA0, 0xA1}, -1},
	    {{0xF8, 0xA1}, -1},	    {{0xB0, 0xA0}, -1},	    {{0xB0, 0xFF}, -1},
	    {{0xA1, 0xA4}, 0x30FB}, {{0xA1, 0xAA}, 0x2015}, {{0xA1, 0xAB}, 0xFF5E},
	    {{0xA1, 0xE9}, 0xFFE0}, {{0xA1, 0xEA}, 0xFFE1}, {{0xA3, 0xA4}, 0xFFE5},
	    {{0xA3, 0xFE}, 0xFFE3},
	};
	for (const Case &c : cases) {
		// Followed by 'A' so that an invalid lead byte is not the last byte of the input.
		const Bytes in = cstr({c.pair[0], c.pair[1], 'A'});
		unsigned char out[16];
		const int n = charsetGB2312ToUCS2String(out, sizeof out, in.data(), 3);
		// Units are stored low byte first: B0A1 gives the bytes 4A 55, read back as 0x4A | 0x55 <<
		// 8 = 0x554A.
		const int first = out[0] | out[1] << 8;
		// A character gives exactly 6 bytes: its unit, 'A' and the terminator. For a non-character
		// only the first unit is checked, because the length can differ: A2 A1 'A' becomes two
		// invalid units and 8 bytes in all.
		if (c.unit >= 0) {
			EXPECT_EQ(n, 6) << hex(c.pair);
			EXPECT_EQ(first, c.unit) << hex(c.pair);
		} else {
			EXPECT_EQ(first, 0xFFFF) << hex(c.pair);
		}
	}
}

TEST(Gb2312ToUcs2Test, Strings)
{
	// The output size is rounded down to even and one unit is kept for the terminator, so (size -
	// 2) / 2 units fit: 6 gives two, 5 acts as 4 and gives one, 2 gives none. An invalid byte
	// becomes FFFF when more input follows, but a lead byte left alone at the end is dropped
	// without a unit.
	const ByteCase cases[] = {
	    {"invalid byte, then ASCII", {0x80, 0x41}, 2, 16, {0xFF, 0xFF, 0x41, 0, 0, 0}, 6},
	    {"broken last byte is dropped", {0x41, 0xB0}, 2, 16, {0x41, 0, 0, 0}, 4},
	    {"pair then ASCII", {0xB0, 0xA1, 0x41}, 3, 16, {0x4A, 0x55, 0x41, 0, 0, 0}, 6},
	    {"unassigned cell: two invalid units",
	     {0xA2, 0xA1, 0x41},
	     3,
	     16,
	     {0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0, 0, 0},
	     8},
	    {"stops at the NUL", {0x41, 0x00, 0x42}, 3, 16, {0x41, 0, 0, 0}, 4},
	    {"invalid byte before a pair",
	     {0x80, 0xB0, 0xA1},
	     3,
	     16,
	     {0xFF, 0xFF, 0x4A, 0x55, 0, 0},
	     6},
	    {"a pair is taken before the last-byte test",
	     {0x41, 0xB0, 0xA1},
	     2,
	     16,
	     {0x41, 0, 0x4A, 0x55, 0, 0},
	     6},
	    {"size 6: two units", {0xB0, 0xA1, 0x41, 0x42}, 4, 6, {0x4A, 0x55, 0x41, 0, 0, 0}, 6},
	    {"empty input", {}, 1, 16, {0, 0}, 2},
	    {"size 2: terminator only", {0xB0, 0xA1}, 2, 2, {0, 0}, 2},
	    {"size 3 acts as 2", {0xB0, 0xA1}, 2, 3, {0, 0}, 2},
	    {"size 4: one unit", {0xB0, 0xA1, 0x41}, 3, 4, {0x4A, 0x55, 0, 0}, 4},
	    {"size 5 acts as 4", {0xB0, 0xA1, 0x41}, 3, 5, {0x4A, 0x55, 0, 0}, 4},
	    {"size 1 writes nothing", {0x41}, 1, 1, {}, 0},
	    {"size 0 writes nothing", {0x41}, 1, 0, {}, 0},
	    {"inlen 0 writes nothing", {0x41}, 0, 16, {}, 0},
	    {"negative inlen writes nothing", {0x41}, -1, 16, {}, 0},
	    {"inlen places the end only: reading goes on to the NUL",
	     {0x41, 0x42},
	     1,
	     16,
	     {0x41, 0, 0x42, 0, 0, 0},
	     6},
	};
	// The added NUL is what ends the reading in the case with inlen 1 and two characters, and it
	// is the whole text in the "empty input" case, where inlen is 1 but there are no bytes.
	for (const ByteCase &c : cases)
		check(c, charsetGB2312ToUCS2String, cstr(c.in));
	unsigned char out[8];
	const Bytes in = cstr({0x41});
	EXPECT_EQ(charsetGB2312ToUCS2String(nullptr, 8, in.data(), 1), 0);
	EXPECT_EQ(charsetGB2312ToUCS2String(out, 8, nullptr, 1), 0);
}

// This direction takes no input length: a zero unit ends the text, so these cases cannot go
// through check().
TEST(Ucs2ToGb2312Test, Strings)
{
	struct Case {
		const char *what;
		std::vector<uint16_t> units;
		int outsize;
		Bytes out;
		int result;
	};
	// One byte of the output is kept for the terminator, and a character is written whole or not
	// at all. With size 3, 'A' takes one of the two free bytes and the pair no longer fits, so the
	// result is 2. The first character that does not fit ends the conversion: in size 2 the pair
	// is refused and the 'A' after it is not tried, although it would fit. A unit outside the set
	// takes two bytes, FF FF.
	const Case cases[] = {
	    {"pair and terminator fill size 3", {0x554A, 0x41}, 3, {0xB0, 0xA1, 0}, 3},
	    {"size 2: terminator only", {0x554A, 0x41}, 2, {0}, 1},
	    {"size 1 writes nothing", {0x41}, 1, {}, 0},
	    {"size 0 writes nothing", {0x41}, 0, {}, 0},
	    {"ASCII in size 2", {0x41, 0x42}, 2, {0x41, 0}, 2},
	    {"pair after ASCII does not fit", {0x41, 0x554A}, 3, {0x41, 0}, 2},
	    {"pair after ASCII fits", {0x41, 0x554A}, 4, {0x41, 0xB0, 0xA1, 0}, 4},
	    {"outside the set", {0x00C9}, 8, {0xFF, 0xFF, 0}, 3},
	    {"outside the set, CJK", {0x20AC, 0x4E02}, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0}, 5},
	    {"pinyin letters are in the set", {0x00E9, 0x00FC}, 8, {0xA8, 0xA6, 0xA8, 0xB9, 0}, 5},
	    {"invalid marker", {0xFFFF, 0x41}, 8, {0xFF, 0xFF, 0x41, 0}, 4},
	    {"row with gaps", {0x2488, 0x2500}, 8, {0xA2, 0xB1, 0xA9, 0xA4, 0}, 5},
	    {"pinned cells", {0x30FB, 0xFFE3}, 8, {0xA1, 0xA4, 0xA3, 0xFE, 0}, 5},
	    {"last cell", {0x9F44}, 8, {0xF7, 0xFE, 0}, 3},
	    {"empty text", {}, 8, {0}, 1},
	};
	for (const Case &c : cases) {
		const Bytes in = ucs2(c.units);
		Bytes out(c.outsize > 0 ? c.outsize + 8 : 8, kFill);
		EXPECT_EQ(charsetUCS2ToGB2312String(out.data(), c.outsize, in.data()), c.result)
		    << c.what;
		EXPECT_EQ(Bytes(out.begin(), out.begin() + c.out.size()), c.out) << c.what;
		for (size_t i = c.out.size(); i < out.size(); i++)
			ASSERT_EQ(out[i], kFill) << c.what << ": byte " << i << " written";
	}
	unsigned char out[8];
	const Bytes in = ucs2({0x41});
	EXPECT_EQ(charsetUCS2ToGB2312String(nullptr, 8, in.data()), 0);
	EXPECT_EQ(charsetUCS2ToGB2312String(out, 8, nullptr), 0);
}

TEST(Gb2312AsciiTest, EveryAsciiByteRoundTrips)
{
	// Starts at 1 because a NUL would end the text, which leaves 127 characters. They need 2 * 127
	// + 2 = 256 bytes as units and 127 + 1 = 128 bytes on the way back.
	Bytes ascii;
	for (unsigned char c = 1; c < 0x80; c++)
		ascii.push_back(c);
	const Bytes in = cstr(ascii);
	unsigned char units[512], back[256];
	const int n = charsetGB2312ToUCS2String(units, sizeof units, in.data(), 127);
	ASSERT_EQ(n, 2 * 127 + 2);
	for (int i = 0; i < 127; i++)
		ASSERT_EQ(units[2 * i] | units[2 * i + 1] << 8, ascii[i]);
	ASSERT_EQ(charsetUCS2ToGB2312String(back, sizeof back, units), 128);
	EXPECT_EQ(Bytes(back, back + 128), in);
}

TEST(Gb2312Utf8Test, TwoStepConversions)
{
	const Bytes utf8_zhong = {0xE4, 0xB8, 0xAD}; // U+4E2D, GB2312 D6 D0
	const Bytes gb_zhong = {0xD6, 0xD0};
	// In the mixed case U+00C9 is not in the set and becomes FF FF while U+00E9 becomes A8 A6, so
	// the count is 1 + 2 + 2 + 2 and the terminator, 8. At most 127 characters are converted
	// however large the output is, which gives 127 * 2 + 1 = 255 bytes for pairs and 128 for
	// ASCII.
	const ByteCase to_gb[] = {
	    {"mixed",
	     {0x41, 0xE4, 0xB8, 0xAD, 0xC3, 0x89, 0xC3, 0xA9},
	     8,
	     16,
	     {0x41, 0xD6, 0xD0, 0xFF, 0xFF, 0xA8, 0xA6, 0},
	     8},
	    {"mark skipped", {0xEF, 0xBB, 0xBF, 0xE4, 0xB8, 0xAD}, 6, 16, {0xD6, 0xD0, 0}, 3},
	    {"empty input gives the terminator", {}, 0, 16, {0}, 1},
	    {"200 characters: the first 127", repeat(utf8_zhong, 200), 600, 1024,
	     cstr(repeat(gb_zhong, 127)), 255},
	    {"200 ASCII characters: the first 127", repeat({'x'}, 200), 200, 1024,
	     cstr(repeat({'x'}, 127)), 128},
	    {"small output", {0xE4, 0xB8, 0xAD, 0x41}, 4, 3, {0xD6, 0xD0, 0}, 3},
	    {"output of 1 writes nothing", {0x41}, 1, 1, {}, 0},
	};
	for (const ByteCase &c : to_gb)
		check(c, charsetUTF8ToGB2312String, cstr(c.in));
	// Unlike the other direction, an inlen of 0 returns 0 and writes no terminator. The
	// 127-character limit holds here too: 127 * 3 + 1 = 382. A three-byte character needs 4 bytes
	// of output, so with size 3 only the terminator is written.
	const ByteCase to_utf8[] = {
	    {"mixed",
	     {0xB0, 0xA1, 0x41, 0x80, 0x42},
	     5,
	     16,
	     {0xE5, 0x95, 0x8A, 0x41, 0xEF, 0xBF, 0xBF, 0x42, 0},
	     9},
	    {"200 characters: the first 127", repeat(gb_zhong, 200), 400, 1024,
	     cstr(repeat(utf8_zhong, 127)), 382},
	    {"inlen 0 gives 0", {0x41}, 0, 16, {}, 0},
	    {"output of 0 writes nothing", {0x41}, 1, 0, {}, 0},
	    {"character that does not fit", {0xB0, 0xA1}, 2, 3, {0}, 1},
	};
	for (const ByteCase &c : to_utf8)
		check(c, charsetGB2312ToUTF8String, cstr(c.in));
	unsigned char out[8];
	EXPECT_EQ(charsetUTF8ToGB2312String(out, 8, nullptr, 1), 0);
	EXPECT_EQ(charsetGB2312ToUTF8String(out, 8, nullptr, 1), 0);
}

TEST(Gb2312DetectTest, IsGb2312ByteCases)
{
	struct Case {
		Bytes run;
		// Bytes available after the first one. At 0 or below there is no trail byte to look at, so
		// even B0 A1 gives 0.
		int following;
		int result;
	};
	const Case cases[] = {
	    {{0xAA, 0xA1}, 1, 0},
	    {{0xA9, 0xA1}, 1, 2},
	    {{0xA2, 0xA1}, 1, 2}, // unassigned, but
				  // looks so
	    {{0xB0, 0xA1}, 1, 2},
	    {{0xB0, 0xA1}, 0, 0},
	    {{0xB0, 0xA1}, -2, 0},
	    {{0xA1, 0xFE}, 1, 2},
	    {{0xF7, 0xFE}, 1, 2},
	    {{0xF8, 0xA1}, 1, 0},
	    {{0xAF, 0xA1}, 1, 0},
	    {{0xA0, 0xA1}, 1, 0},
	    {{0xB0, 0xA0}, 1, 0},
	    {{0xB0, 0xFF}, 1, 0},
	    {{0x41, 0xA1}, 1, 0},
	};
	for (const Case &c : cases) {
		auto run = exact_copy(c.run);
		EXPECT_EQ(isGB2312Byte(run.get(), c.following), c.result)
		    << hex(c.run) << " following " << c.following;
	}
}

TEST(Gb2312DetectTest, IsGb2312BytesCases)
{
	struct Case {
		const char *what;
		Bytes run;
		int result;
	};
	// The scan goes left to right, so the outcome depends on where it stands. In B0 E4 B8 AD the
	// first two bytes pass as a pair, and the scan then lands on B8 AD, past the lead byte E4 of
	// the UTF-8 character. E4 B8 alone is too short for the three-byte UTF-8 test and counts as a
	// pair. A UTF-8 character met later still overrides a pair already seen.
	const Case cases[] = {
	    {"pair then ASCII", {0xB0, 0xA1, 'a', 'b'}, 1},
	    {"UTF-8 character before a pair", {0xE4, 0xB8, 0xAD, 0xB0, 0xA1}, 0},
	    {"UTF-8 character after a pair", {0xB0, 0xA1, 0xE4, 0xB8, 0xAD}, 0},
	    {"ASCII only", {'a', 'b', 'c'}, 0},
	    {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 0xB0, 0xA1}, 0},
	    {"one byte", {0xB0}, 0},
	    {"lone pair", {0xB0, 0xA1}, 1},
	    {"GB2312 text", {0xD6, 0xD0, 0xCE, 0xC4}, 1},
	    {"UTF-8 lead with two bytes left is not UTF-8", {0xE4, 0xB8}, 1},
	    {"high bytes that form no pair", {0x80, 0x90, 0xFF}, 0},
	    {"two-byte UTF-8 does not rule GB2312 out", {0xC3, 0xA9}, 1},
	    {"UTF-8 inside a pair is stepped over", {0xB0, 0xE4, 0xB8, 0xAD}, 1},
	};
	for (const Case &c : cases) {
		auto run = exact_copy(c.run);
		EXPECT_EQ(isGB2312Bytes(run.get(), static_cast<int>(c.run.size())), c.result)
		    << c.what;
	}
	EXPECT_EQ(isGB2312Bytes(nullptr, 4), 0);
}

// The direct conversions against their definition, the one-step converters chained through a
// zeroed 256-byte UCS-2 buffer: random mixes of ASCII, hanzi, punctuation, broken and
// overlong sequences, marks and stray bytes, at random input and output lengths.
TEST(Gb2312Utf8Test, DirectConversionsMatchTheChainedSteps)
{
	// A fixed seed gives the same texts on every run, so the round number in a failure message is
	// enough to reproduce it.
	uint32_t seed = 99;
	auto rnd = [&seed](uint32_t n) {
		seed = seed * 1103515245u + 12345u;
		// The low eight bits are dropped because they repeat with short periods in a generator
		// that wraps at a power of two. n must not be 0.
		return (seed >> 8) % n;
	};
	static const char *const pieces[] = {"A",
					     " ",
					     "\xE4\xB8\xAD",
					     "\xE5\x95\x8A",
					     "\xE3\x80\x82",
					     "\xC3\xA9",
					     "\xEF\xBF\xBF",
					     "\xC0\x80",
					     "\xE0\x80\x80",
					     "\xF0\x9F\x98\x80",
					     "\x80",
					     "\xE4\xB8",
					     "\xEF\xBB\xBF",
					     "\xB0\xA1",
					     "\xA1\xA1",
					     "\xD7\xFA",
					     "\xA2\xA1",
					     "\xF7\xFE",
					     "\xFF",
					     "\xAA\xA1"};
	for (int round = 0; round < 20000; round++) {
		std::string text;
		// Every tenth round draws up to 199 pieces, enough to pass the 127-character limit; the
		// others stay at 11 or fewer and may be empty.
		const uint32_t n = rnd(round % 10 == 0 ? 200 : 12);
		for (uint32_t i = 0; i < n; i++)
			text += pieces[rnd(sizeof pieces / sizeof pieces[0])];
		// The + 2 keeps the divisor above 0 for an empty text and lets the draw reach one past the
		// end, which the min below brings back to the full length. Shorter lengths may cut a piece
		// in the middle.
		const int inlen = static_cast<int>(rnd(static_cast<uint32_t>(text.size()) + 2));
		// Runs from -1 to 10, or to 598 in every seventh round, so refused sizes are included and
		// the 610-byte buffers below are larger than any of them.
		const int outsize = static_cast<int>(rnd(round % 7 == 0 ? 600 : 12)) - 1;
		const int len = std::min(inlen, static_cast<int>(text.size()));

		unsigned char ucs2[256] = {};
		std::vector<unsigned char> want(610, 0xA5), got(610, 0xA5);
		int step = charsetUTF8ToUCS2String(ucs2, sizeof ucs2, text.c_str(), len);
		// When the first step yields nothing the chain ends with 0 and want keeps its fill, so the
		// direct conversion must leave its output untouched as well.
		int want_rc = static_cast<short>(step) <= 0
				  ? 0
				  : charsetUCS2ToGB2312String(want.data(), outsize, ucs2);
		int got_rc = charsetUTF8ToGB2312String(got.data(), outsize, text.c_str(), len);
		ASSERT_EQ(got_rc, want_rc) << "UTF-8 to GB2312, round " << round;
		// Compares all 610 bytes, so a write behind the terminator or past outsize shows up too,
		// unless both ways make the same one.
		ASSERT_EQ(got, want) << "UTF-8 to GB2312, round " << round;

		// The other direction starts from the same state as the first: without the clearing, units
		// of the previous text could remain behind the new terminator, and without the refill, old
		// output could hide a stray write.
		memset(ucs2, 0, sizeof ucs2);
		std::fill(want.begin(), want.end(), 0xA5);
		std::fill(got.begin(), got.end(), 0xA5);
		step = charsetGB2312ToUCS2String(ucs2, sizeof ucs2, text.c_str(), len);
		// step is the first conversion's byte count with the terminator included, and is handed on
		// as the input length; the UCS-2 to GB2312 converter above takes none.
		want_rc = step <= 0 ? 0 : charsetUCS2ToUTF8String(want.data(), outsize, ucs2, step);
		got_rc = charsetGB2312ToUTF8String(got.data(), outsize, text.c_str(), len);
		ASSERT_EQ(got_rc, want_rc) << "GB2312 to UTF-8, round " << round;
		ASSERT_EQ(got, want) << "GB2312 to UTF-8, round " << round;
	}
}

} // namespace
