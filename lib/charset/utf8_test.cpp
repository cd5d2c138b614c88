// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "charset/testing/charset_test_util.h"

#include <cambase/charset.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace charset_test;

namespace
{

// ---- one character ----

TEST(Utf8CharTest, LeadByteDecidesLengthAndContinuationFormIsNotChecked)
{
	// The value consumed is what the call returns. It follows from the lead byte even when the
	// sequence is cut: C3 00 reports 2 and E4 00 reports 3.
	struct Case {
		Bytes in;
		uint16_t unit;
		int consumed;
	};
	// Inputs get no added terminator, so a row lists at least the bytes the decoder may read. {E4,
	// 00} can stop at two because a NUL in second place keeps the third byte unread, and E0 7F 7F
	// gives 0xE0000 | 0x3FC0 | 0xFF = 0xE3FFF, of which 16 bits keep 0x3FFF.
	const Case cases[] = {
	    {{0x41}, 0x0041, 1},
	    {{0x00}, 0x0000, 1},
	    {{0x7F}, 0x007F, 1},
	    {{0xC3, 0xA9}, 0x00E9, 2},
	    {{0xDF, 0xBF}, 0x07FF, 2},
	    {{0xC3, 0x00}, 0xFFFF, 2},
	    {{0xC0, 0x80}, 0x0000, 2}, // overlong forms decode as they stand
	    {{0xC3, 0x41}, 0x00C1, 2}, // (0xC0 & 0x7C0) | (0x41 ^ 0x80) = 0xC1
	    {{0xE4, 0xB8, 0xAD}, 0x4E2D, 3},
	    {{0xE0, 0xA0, 0x80}, 0x0800, 3},
	    {{0xED, 0xA0, 0x80}, 0xD800, 3},
	    {{0xEF, 0xBF, 0xBF}, 0xFFFF, 3},
	    {{0xEF, 0xBB, 0xBF}, 0xFEFF, 3},
	    {{0xE0, 0x80, 0x80}, 0x0000, 3},
	    {{0xE0, 0x7F, 0x7F}, 0x3FFF, 3}, // low 16 bits of the formula
	    {{0xE4, 0x00}, 0xFFFF, 3},
	    {{0xE4, 0xB8, 0x00}, 0xFFFF, 3},
	    {{0xF0, 0x9F, 0x98, 0x80}, 0xFFFF, 4},
	    {{0xFF, 0x41, 0x41, 0x41}, 0xFFFF, 4},
	    {{0x80}, 0xFFFF, 1},
	    {{0xBF}, 0xFFFF, 1},
	};
	for (const Case &c : cases) {
		// Exactly the bytes given: a read past them is an ASan error.
		auto in = exact_copy(c.in);
		// Twice the two bytes a unit takes, so a write past the unit lands in fill bytes and shows
		// up below.
		unsigned char out[4] = {kFill, kFill, kFill, kFill};
		EXPECT_EQ(charsetUTF8ToUCS2(out, in.get()), c.consumed) << hex(c.in);
		// Units are stored low byte first: 0x4E2D comes out as 2D 4E.
		EXPECT_EQ(out[0] | out[1] << 8, c.unit) << hex(c.in);
		EXPECT_EQ(out[2], kFill);
	}
}

// Pins the sequence length for all 256 lead values, with the expected lengths written as ranges
// rather than taken from the converter's own table.
TEST(Utf8CharTest, ConsumptionForEveryLeadByte)
{
	for (unsigned lead = 0; lead < 256; lead++) {
		// The bytes behind the lead are non-zero continuation bytes, so no result here comes from
		// meeting a NUL.
		const unsigned char in[4] = {static_cast<unsigned char>(lead), 0x80, 0x80, 0x80};
		unsigned char out[2];
		// The last range runs from F0 to FF: F8 to FF count as four bytes too, since only the high
		// four bits of the lead are looked at.
		const int want = lead < 0x80   ? 1
				 : lead < 0xC0 ? 1
				 : lead < 0xE0 ? 2
				 : lead < 0xF0 ? 3
					       : 4;
		EXPECT_EQ(charsetUTF8ToUCS2(out, in), want) << lead;
		// A continuation byte in lead position consumes one byte just as ASCII does, so only the
		// unit tells the two apart.
		if (lead >= 0x80 && lead < 0xC0) {
			EXPECT_EQ(out[0] | out[1] << 8, 0xFFFF);
		}
	}
}

// The rows sit on both sides of each length change: 7F and 80, 7FF and 800. For 0x4E2D the bytes
// are E0 | 4, 80 | 38 and 80 | 2D, that is E4 B8 AD.
TEST(Utf8CharTest, EncodeTable)
{
	struct Case {
		uint16_t unit;
		Bytes out;
	};
	const Case cases[] = {
	    {0x0000, {0x00}},
	    {0x0041, {0x41}},
	    {0x007F, {0x7F}},
	    {0x0080, {0xC2, 0x80}},
	    {0x07FF, {0xDF, 0xBF}},
	    {0x0800, {0xE0, 0xA0, 0x80}},
	    {0x4E2D, {0xE4, 0xB8, 0xAD}},
	    {0xD800, {0xED, 0xA0, 0x80}},
	    {0xFFFF, {0xEF, 0xBF, 0xBF}},
	};
	for (const Case &c : cases) {
		// One byte more than the longest form, so out[n] is still inside the buffer when n is 3.
		unsigned char out[4] = {kFill, kFill, kFill, kFill};
		const int n = charsetUCS2ToUTF8(out, c.unit);
		EXPECT_EQ(Bytes(out, out + n), c.out) << c.unit;
		EXPECT_EQ(out[n], kFill) << "no terminator is written";
	}
}

TEST(Utf8CharTest, NullBuffersGiveZero)
{
	unsigned char buf[4] = {'A', 0, 0, 0};
	EXPECT_EQ(charsetUTF8ToUCS2(nullptr, buf), 0);
	EXPECT_EQ(charsetUTF8ToUCS2(buf, nullptr), 0);
	EXPECT_EQ(charsetUCS2ToUTF8(nullptr, 0x41), 0);
}

// Takes the units from 1 to 0xFFFF, surrogates included, through encoder, decoder and detector,
// which must agree on the length of each form.
TEST(Utf8CharTest, EveryUnitRoundTrips)
{
	for (unsigned u = 1; u <= 0xFFFF; u++) {
		unsigned char utf8[4] = {0, 0, 0, 0};
		const int n = charsetUCS2ToUTF8(utf8, static_cast<unsigned short>(u));
		ASSERT_EQ(n, u <= 0x7F ? 1 : u < 0x800 ? 2 : 3) << u;
		unsigned char back[2];
		ASSERT_EQ(charsetUTF8ToUCS2(back, utf8), n) << u;
		ASSERT_EQ(unsigned(back[0] | back[1] << 8), u);
		// Three bytes follow the first in the four-byte buffer, so a three-byte form is not
		// refused for being too near the end of its run.
		const int valid = isUTF8Byte(utf8, 3);
		// 0x7F is the one unit here that encodes and decodes but is not counted as text: the
		// detector takes single bytes only up to 0x7E.
		ASSERT_EQ(valid, u == 0x7F ? 0 : n) << u;
	}
}

// ---- counting ----

TEST(Utf8StringLenTest, Cases)
{
	struct Case {
		Bytes in;
		int count;
	};
	// Counting ends at the first bad lead or truncated character instead of stepping over it, so a
	// b 80 c is 2 and not 3. In a F0 9F 98, three bytes are left where F0 asks for four, which
	// leaves a count of 1.
	const Case cases[] = {
	    {{}, 0},
	    {{0xEF, 0xBB, 0xBF}, 0},
	    {{0xEF, 0xBB, 0xBF, 'a', 'b'}, 2},
	    {{0xEF, 0xBB}, 0}, // too short for the mark: EF leads a sequence that does not fit
	    {{0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF}, 1}, // only the first mark is skipped
	    {{'A', 0xE4}, 1},
	    {{0x80, 'a', 'b'}, 0},
	    {{'a', 'b', 0x80, 'c'}, 2},
	    {{0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}, 2},
	    {{'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}, 3},
	    {{'a', 0xF0, 0x9F, 0x98}, 1},
	    {{0xC3, 0x41, 0x42}, 2}, // continuation form is not checked
	};
	for (const Case &c : cases) {
		// The count takes no length and finds the end by the NUL, so the terminator has to be
		// added here.
		const Bytes in = cstr(c.in);
		EXPECT_EQ(charsetUTF8StringLen(in.data()), c.count) << hex(c.in);
	}
	EXPECT_EQ(charsetUTF8StringLen(nullptr), 0);
}

// ---- UTF-8 to UCS-2 ----

struct ToUcs2Case {
	const char *what;
	Bytes in;
	// Given apart from the size of in, because several cases place it before or beyond the real
	// end of the text.
	int inlen;
	int outsize;
	Bytes out; // bytes expected at the start of the output (empty: nothing written)
	// Return value in bytes with the two-byte terminator included; 0 when not even that fits.
	int result;
};

// Runs one case and checks three things: the return value, the bytes written, and that everything
// behind them is unchanged.
void check_to_ucs2(const ToUcs2Case &c)
{
	const Bytes in = cstr(c.in);
	// Eight bytes lie beyond the stated size to catch an overrun. Sizes of zero or less still get
	// a real buffer, so that the size and not a null pointer is what gets refused.
	Bytes out(c.outsize > 0 ? c.outsize + 8 : 8, kFill);
	EXPECT_EQ(charsetUTF8ToUCS2String(out.data(), c.outsize, in.data(), c.inlen), c.result)
	    << c.what;
	EXPECT_EQ(Bytes(out.begin(), out.begin() + c.out.size()), c.out) << c.what;
	// Starts at the end of the expected bytes, not at outsize, so unused room inside the output
	// must keep its fill as well. With size 7 the result is 6 bytes and the seventh stays A5.
	for (size_t i = c.out.size(); i < out.size(); i++)
		ASSERT_EQ(out[i], kFill) << c.what << ": byte " << i << " written";
}

TEST(Utf8ToUcs2StringTest, OutputSizes)
{
	const Bytes abc = {'A', 'B', 'C'};
	// An odd size is rounded down to whole units, and two bytes are kept for the terminator: size
	// 8 holds (8 - 2) / 2 = 3 characters, size 7 holds 2. For -7 the rounding gives -6, still
	// below 2.
	const ToUcs2Case cases[] = {
	    {"size 1 writes nothing", abc, 3, 1, {}, 0},
	    {"size 0 writes nothing", abc, 3, 0, {}, 0},
	    {"negative size writes nothing", abc, 3, -7, {}, 0},
	    {"size 2: terminator only", abc, 3, 2, {0, 0}, 2},
	    {"size 3 acts as 2", abc, 3, 3, {0, 0}, 2},
	    {"size 4: one character", abc, 3, 4, {'A', 0, 0, 0}, 4},
	    {"size 6: two characters", abc, 3, 6, {'A', 0, 'B', 0, 0, 0}, 6},
	    {"size 7 acts as 6", abc, 3, 7, {'A', 0, 'B', 0, 0, 0}, 6},
	    {"ample room", abc, 3, 64, {'A', 0, 'B', 0, 'C', 0, 0, 0}, 8},
	    {"exact room", abc, 3, 8, {'A', 0, 'B', 0, 'C', 0, 0, 0}, 8},
	};
	for (const ToUcs2Case &c : cases)
		check_to_ucs2(c);
}

TEST(Utf8ToUcs2StringTest, CharactersAndBrokenInput)
{
	// Most rows turn on one rule: a sequence that yields FFFF and reaches inlen is dropped unless
	// its bytes are EF BF BF. 41 80 with inlen 2 loses the 80, while 80 41 42 with inlen 2 keeps
	// it, as it ends at 1. EF FF BF also computes to FFFF (F000 | 1FC0 | 3F) but is not the real
	// character, so it goes.
	const ToUcs2Case cases[] = {
	    {"empty", {}, 0, 16, {0, 0}, 2},
	    {"two-byte character", {0x41, 0xC3, 0xA9}, 3, 16, {0x41, 0, 0xE9, 0, 0, 0}, 6},
	    {"last character one byte short is dropped",
	     {0x41, 0xE4, 0xB8},
	     3,
	     16,
	     {0x41, 0, 0, 0},
	     4},
	    {"lone continuation byte in the middle stays",
	     {0x41, 0x80, 0x42},
	     3,
	     16,
	     {0x41, 0, 0xFF, 0xFF, 0x42, 0, 0, 0},
	     8},
	    {"lone continuation byte at the end is dropped",
	     {0x41, 0x80},
	     2,
	     16,
	     {0x41, 0, 0, 0},
	     4},
	    {"real U+FFFF at the end stays",
	     {0x41, 0xEF, 0xBF, 0xBF},
	     4,
	     16,
	     {0x41, 0, 0xFF, 0xFF, 0, 0},
	     6},
	    {"four-byte sequence inside is one FFFF",
	     {0x41, 0xF0, 0x9F, 0x98, 0x80, 0x42},
	     6,
	     16,
	     {0x41, 0, 0xFF, 0xFF, 0x42, 0, 0, 0},
	     8},
	    {"four-byte sequence at the end is dropped",
	     {0x41, 0xF0, 0x9F, 0x98, 0x80},
	     5,
	     16,
	     {0x41, 0, 0, 0},
	     4},
	    {"overlong NUL decodes to a zero unit",
	     {0xC0, 0x80, 0x41},
	     3,
	     16,
	     {0, 0, 0x41, 0, 0, 0},
	     6},
	    {"three-byte characters",
	     {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87},
	     6,
	     16,
	     {0x2D, 0x4E, 0x87, 0x65, 0, 0},
	     6},
	    {"mark is skipped", {0xEF, 0xBB, 0xBF, 0x41}, 4, 16, {0x41, 0, 0, 0}, 4},
	    {"mark alone", {0xEF, 0xBB, 0xBF}, 3, 16, {0, 0}, 2},
	    {"mark with inlen 2 is a character",
	     {0xEF, 0xBB, 0xBF, 0x41},
	     2,
	     16,
	     {0xFF, 0xFE, 0x41, 0, 0, 0},
	     6},
	    {"inlen only places the end: reading goes on to the NUL",
	     {0x41, 0x42, 0x43},
	     1,
	     16,
	     {0x41, 0, 0x42, 0, 0x43, 0, 0, 0},
	     8},
	    {"undecodable character before the inlen end stays",
	     {0x80, 0x41, 0x42},
	     2,
	     16,
	     {0xFF, 0xFF, 0x41, 0, 0x42, 0, 0, 0},
	     8},
	    {"last sequence giving FFFF other than EF BF BF is dropped",
	     {0x41, 0xEF, 0xFF, 0xBF},
	     4,
	     16,
	     {0x41, 0, 0, 0},
	     4},
	    {"decodable last sequence across the inlen end stays",
	     {0x41, 0xE4, 0xB8, 0xAD},
	     3,
	     16,
	     {0x41, 0, 0x2D, 0x4E, 0, 0},
	     6},
	    {"malformed continuation at the end is decoded, not dropped",
	     {0x41, 0xC3, 0x41},
	     3,
	     16,
	     {0x41, 0, 0xC1, 0, 0, 0},
	     6},
	};
	for (const ToUcs2Case &c : cases)
		check_to_ucs2(c);
}

// An inlen beyond the string must not make the converter step over the NUL inside a cut
// sequence (the input buffer below ends right after the NUL).
TEST(Utf8ToUcs2StringTest, SequenceCutByTheNulEndsTheInput)
{
	// An inlen of 40 is never reached, so the drop must come from finding the NUL inside the
	// sequence and not from the length test.
	const ToUcs2Case cases[] = {
	    {"two-byte lead before NUL", {0x41, 0xC3}, 40, 16, {0x41, 0, 0, 0}, 4},
	    {"three-byte lead before NUL", {0x41, 0xE4, 0xB8}, 40, 16, {0x41, 0, 0, 0}, 4},
	    {"four-byte lead before NUL", {0x41, 0xF0, 0x9F}, 40, 16, {0x41, 0, 0, 0}, 4},
	    {"mark test stops at the NUL", {0xEF}, 40, 16, {0, 0}, 2},
	};
	for (const ToUcs2Case &c : cases)
		check_to_ucs2(c);
}

TEST(Utf8ToUcs2StringTest, NullBuffersGiveZero)
{
	unsigned char out[8];
	const Bytes in = cstr({'A'});
	EXPECT_EQ(charsetUTF8ToUCS2String(nullptr, 8, in.data(), 1), 0);
	EXPECT_EQ(charsetUTF8ToUCS2String(out, 8, nullptr, 1), 0);
}

// ---- UCS-2 to UTF-8 ----

struct ToUtf8Case {
	const char *what;
	std::vector<uint16_t> units;
	// Counts bytes, not units. It is tested after a unit has been handled, which is why 0 still
	// converts one unit and 3 converts two.
	int inlen;
	int outsize;
	Bytes out;
	// Counts the terminator byte, so text that yields no characters gives 1, and 0 means that
	// nothing was written.
	int result;
};

TEST(Ucs2ToUtf8StringTest, Cases)
{
	// A character goes in whole or not at all, and one byte stays reserved for the terminator:
	// 4E2D needs 3 + 1 bytes, so size 4 takes it and size 3 yields an empty string.
	const ToUtf8Case cases[] = {
	    {"first character fits, then pos = size - 1 ends",
	     {0x00E9, 0x0041},
	     4,
	     3,
	     {0xC3, 0xA9, 0},
	     3},
	    {"character that does not fit is not cut", {0x4E2D}, 2, 3, {0}, 1},
	    {"three bytes and terminator", {0x4E2D}, 2, 4, {0xE4, 0xB8, 0xAD, 0}, 4},
	    {"size 1: terminator only", {0x0041}, 2, 1, {0}, 1},
	    {"size 0 writes nothing", {0x0041}, 2, 0, {}, 0},
	    {"negative size writes nothing", {0x0041}, 2, -3, {}, 0},
	    {"inlen bounds the input", {0x41, 0x42, 0x43}, 4, 16, {0x41, 0x42, 0}, 3},
	    {"first unit is read whatever inlen", {0x41, 0x42}, 0, 16, {0x41, 0}, 2},
	    {"odd inlen", {0x41, 0x42, 0x43}, 3, 16, {0x41, 0x42, 0}, 3},
	    {"stops at the unit 0", {0x41, 0x0000, 0x42}, 6, 16, {0x41, 0}, 2},
	    {"empty text", {}, 2, 16, {0}, 1},
	    {"surrogates are encoded like other units",
	     {0xD800, 0xDFFF},
	     4,
	     16,
	     {0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0},
	     7},
	    {"mixed lengths",
	     {0x41, 0x00E9, 0x4E2D, 0xFFFF},
	     8,
	     16,
	     {0x41, 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xEF, 0xBF, 0xBF, 0},
	     10},
	    {"fills up to size - 1", {0x4E2D, 0x41, 0x42}, 6, 5, {0xE4, 0xB8, 0xAD, 0x41, 0}, 5},
	    {"two-byte character needs size 3", {0x41, 0x00E9}, 4, 3, {0x41, 0}, 2},
	};
	for (const ToUtf8Case &c : cases) {
		// The zero unit is appended here, so the row with no units still has one to read.
		const Bytes in = ucs2(c.units);
		Bytes out(c.outsize > 0 ? c.outsize + 8 : 8, kFill);
		EXPECT_EQ(charsetUCS2ToUTF8String(out.data(), c.outsize, in.data(), c.inlen),
			  c.result)
		    << c.what;
		EXPECT_EQ(Bytes(out.begin(), out.begin() + c.out.size()), c.out) << c.what;
		for (size_t i = c.out.size(); i < out.size(); i++)
			ASSERT_EQ(out[i], kFill) << c.what << ": byte " << i << " written";
	}
}

TEST(Ucs2ToUtf8StringTest, RoundTripThroughUcs2)
{
	// Seven characters of one to three bytes. U+FFFF stands before the last one and U+D7FF, the
	// unit just below the surrogates, ends the text.
	const Bytes text = cstr({'a', 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 'z', 0xEF,
				 0xBF, 0xBF, 0xED, 0x9F, 0xBF});
	unsigned char units[64], back[64];
	const int n = charsetUTF8ToUCS2String(units, sizeof units, text.data(),
					      static_cast<int>(text.size() - 1));
	// Seven units of two bytes and the terminator: 16.
	ASSERT_EQ(n, 2 * 7 + 2);
	// n includes the terminator, so the zero unit ends the conversion before inlen does. The
	// returned length counts the NUL, which lets the result be compared with text as it stands.
	const int m = charsetUCS2ToUTF8String(back, sizeof back, units, n);
	EXPECT_EQ(Bytes(back, back + m), text);
}

TEST(Ucs2ToUtf8StringTest, NullBuffersGiveZero)
{
	unsigned char out[8];
	const Bytes in = ucs2({0x41});
	EXPECT_EQ(charsetUCS2ToUTF8String(nullptr, 8, in.data(), 2), 0);
	EXPECT_EQ(charsetUCS2ToUTF8String(out, 8, nullptr, 2), 0);
}

// ---- detection ----

TEST(Utf8DetectTest, IsUtf8ByteCases)
{
	struct Case {
		Bytes run;
		// Bytes available after the first one, not the length of the run: a whole three-byte
		// character needs 2.
		int following;
		int result;
	};
	// The overlong limits are tested from both sides: E0 9F BF decodes to 7FF and is refused, E0
	// A0 80 decodes to 800 and passes. C1 BF gives 40 | 3F = 7F, below the 80 a two-byte form must
	// reach.
	const Case cases[] = {
	    {{'A'}, 0, 0}, // the last byte of a run never counts
	    {{'A', 'B'}, 1, 1},
	    {{0x00, 'B'}, 1, 1},
	    {{0x7F, 'B'}, 1, 0},
	    {{'A', 'B'}, -1, 0},
	    {{0xC3, 0xA9}, 1, 2},
	    {{0xC2, 0x80}, 1, 2},
	    {{0xC0, 0x80}, 1, 0}, // overlong
	    {{0xC1, 0xBF}, 1, 0}, // overlong
	    {{0xC3, 0x41}, 1, 0},
	    {{0xC3, 0xC3}, 1, 0},
	    {{0xE4, 0xB8, 0xAD}, 2, 3},
	    {{0xE4, 0xB8, 0xAD}, 1, 0},
	    {{0xE0, 0xA0, 0x80}, 2, 3},
	    {{0xE0, 0x9F, 0xBF}, 2, 0}, // overlong
	    {{0xED, 0xA0, 0x80}, 2, 3}, // surrogates are accepted
	    {{0xEF, 0xBF, 0xBF}, 2, 3},
	    {{0xE4, 0x38, 0xAD}, 2, 0},
	    {{0xE4, 0xB8, 0x2D}, 2, 0},
	    {{0xF0, 0x9F, 0x98, 0x80}, 3, 0},
	    {{0x80, 0x80}, 1, 0},
	    {{0xFF, 0x80}, 1, 0},
	};
	for (const Case &c : cases) {
		// No NUL is added: a run is bounded only by the count passed in, so a read beyond that
		// count leaves the block.
		auto run = exact_copy(c.run);
		EXPECT_EQ(isUTF8Byte(run.get(), c.following), c.result)
		    << hex(c.run) << " following " << c.following;
	}
	EXPECT_EQ(isUTF8Byte(nullptr, 3), 0);
}

TEST(Utf8DetectTest, IsUtf8BytesCases)
{
	struct Case {
		const char *what;
		Bytes run;
		int result;
	};
	// The bytes of valid characters must exceed a quarter of the length, in integer division. For
	// eight bytes the limit is 2, so a score of 2 fails and 3 passes. The row with ab before D6 D0
	// scores 2 against a limit of 1 and passes, though its second half is not UTF-8.
	const Case cases[] = {
	    {"two ASCII letters", {'a', 'b'}, 1},
	    {"one byte", {'a'}, 0},
	    {"empty", {}, 0},
	    {"mark and anything", {0xEF, 0xBB, 0xBF, 0xFF}, 1},
	    {"mark alone is a valid character", {0xEF, 0xBB, 0xBF}, 1},
	    {"two of eight bytes valid", {0xC3, 0xA9, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 0},
	    {"three of eight bytes valid", {0xC3, 0xA9, 'a', 0x80, 0x80, 0x80, 0x80, 0x80}, 1},
	    {"UTF-8 Chinese", {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}, 1},
	    {"GB2312 Chinese", {0xD6, 0xD0, 0xCE, 0xC4}, 0},
	    {"ASCII before GB2312", {'a', 'b', 0xD6, 0xD0}, 1},
	    {"last byte never counts", {0x80, 'a'}, 0},
	};
	for (const Case &c : cases) {
		auto run = exact_copy(c.run);
		EXPECT_EQ(isUTF8Bytes(run.get(), static_cast<int>(c.run.size())), c.result)
		    << c.what;
	}
	EXPECT_EQ(isUTF8Bytes(nullptr, 4), 0);
}

// The string converter against the algorithm written out with the one-character converter:
// skip the mark, then unit by unit, a broken last character (one that reaches inlen or the NUL
// byte and cannot be decoded, the real U+FFFF excepted) dropped, the terminator after the last
// unit that fits or before the NUL byte. Random mixes of the forms the converter treats apart,
// at random input lengths (the last-character rule) and output sizes.
int reference_utf8_to_ucs2(unsigned char *out, int outsize, const unsigned char *in, int inlen)
{
	if (inlen > 2 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) {
		in += 3;
		// Shortened along with the pointer, so inlen still marks the same place in the input.
		inlen -= 3;
	}
	const int size = outsize - outsize % 2;
	if (size < 2)
		return 0;
	if (in[0] == 0 || size == 2) {
		out[0] = out[1] = 0;
		return 2;
	}
	long at = 0;
	// The loop has no bound of its own; the two returns in it end it. Size is at least 4 here, and
	// another round starts only while pos < size - 4, so a unit and the terminator fit each time.
	for (int pos = 0;; pos += 2) {
		const unsigned char *seq = in + at;
		// The unit goes straight into the output and is judged there; if it has to be dropped, the
		// terminator overwrites it.
		const int n = charsetUTF8ToUCS2(out + pos, seq);
		at += n;
		const bool invalid = out[pos] == 0xFF && out[pos + 1] == 0xFF;
		bool cut = false;
		// Stops at the first zero, so it reads no further than the NUL even when the lead byte
		// claims more bytes.
		for (int i = 1; i < n && !cut; i++)
			cut = seq[i] == 0;
		const bool real_ffff = seq[0] == 0xEF && seq[1] == 0xBF && seq[2] == 0xBF;
		// Must come before the read of in[at] below. A sequence with a NUL inside it decodes to
		// FFFF and is not EF BF BF, so it returns here; otherwise at would already have passed the
		// end of the string.
		if (invalid && (at >= inlen || cut) && !real_ffff) {
			out[pos] = out[pos + 1] = 0;
			return pos + 2;
		}
		// For size 6, pos 0 goes on and pos 2 stops, which puts the terminator in bytes 4 and 5.
		// Reaching inlen alone does not end the loop.
		if (in[at] == 0 || pos >= size - 4) {
			out[pos + 2] = out[pos + 3] = 0;
			return pos + 4;
		}
	}
}

TEST(Utf8ToUcs2Test, StringConverterMatchesTheCharacterByCharacterAlgorithm)
{
	// A fixed seed repeats the same texts on every run, so the round number in a failure message
	// is enough to find the input again.
	uint32_t seed = 5;
	auto rnd = [&seed](uint32_t n) {
		seed = seed * 1103515245u + 12345u;
		// The low bits of such a generator repeat after short periods, so they are shifted out
		// before the remainder is taken. n must not be 0.
		return (seed >> 8) % n;
	};
	// Some pieces are cut sequences that join with whatever is drawn next: E4 B8 followed by 80
	// becomes a whole character, and E4 followed by two letters swallows both.
	static const char *const pieces[] = {"a",
					     "~",
					     "\xE4\xB8\xAD",
					     "\xEF\xBF\xBF",
					     "\xEF\xFF\xBF",
					     "\xC3\xA9",
					     "\xC0\x80",
					     "\xE0\x80\x80",
					     "\xF0\x9F\x98\x80",
					     "\x80",
					     "\xBF",
					     "\xE4\xB8",
					     "\xE4",
					     "\xC3",
					     "\xF0",
					     "\xEF\xBB\xBF",
					     "\xFF"};
	for (int round = 0; round < 30000; round++) {
		std::string text;
		// Zero pieces are possible, which covers the empty text; every tenth round may have up to
		// 149.
		const uint32_t n = rnd(round % 10 == 0 ? 150 : 10);
		for (uint32_t i = 0; i < n; i++)
			text += pieces[rnd(sizeof pieces / sizeof pieces[0])];
		const int inlen = static_cast<int>(rnd(static_cast<uint32_t>(text.size()) + 1));
		// Mostly 0 to 13, where size limits decide the result; every seventh round draws up to
		// 399, still within the 400-byte buffers.
		const int outsize = static_cast<int>(rnd(round % 7 == 0 ? 400 : 14));
		std::vector<unsigned char> want(400, 0xA5), got(400, 0xA5);
		const auto *in = reinterpret_cast<const unsigned char *>(text.c_str());
		const int want_rc = reference_utf8_to_ucs2(want.data(), outsize, in, inlen);
		const int got_rc = charsetUTF8ToUCS2String(got.data(), outsize, in, inlen);
		ASSERT_EQ(got_rc, want_rc) << "round " << round;
		// Whole buffers are compared, so the converter must also leave the bytes behind its
		// terminator unchanged.
		ASSERT_EQ(got, want) << "round " << round;
	}
}

// Long runs of ASCII and three-byte characters, which the converter may take many bytes at a
// time, broken by every form it must take one by one (also the NUL byte, for inputs whose inlen
// passes it): each text at an odd place at the end of its heap block (ASan sees a read past the
// NUL) and cut at every length, against the character-by-character algorithm.
TEST(Utf8ToUcs2Test, StringConverterMatchesTheAlgorithmOverLongRunsCutAnywhere)
{
	uint32_t seed = 11;
	auto rnd = [&seed](uint32_t n) {
		seed = seed * 1103515245u + 12345u;
		return (seed >> 8) % n;
	};
	static const char *const runs[] = {"a",
					   "Z9 ",
					   "\n",
					   "\x7F",
					   "\xE4\xB8\xAD",
					   "\xE9\xBE\x98",
					   "\xE0\xA0\x80",
					   "\xEF\xBF\xBF",
					   "\xE3\x80\x82",
					   "\xE0\x80\x80",
					   "\xED\xA0\x80"};
	static const char *const breaks[] = {
	    "\x80",	    "\xBF",	"\xC3\xA9",	"\xC0\x80",	"\xF0\x9F\x98\x80",
	    "\xE4",	    "\xE4\xB8", "\xE4\x41\x42", "\xE4\xB8\x41", "\xE4\xC3\xA9",
	    "\xE4\xE4\xB8", "\xFF",	"\xF8",		"\xEF\xBB\xBF", "\xE4\xB8\xAD\xBF"};
	for (int round = 0; round < 2000; round++) {
		std::string text = round % 5 == 0 ? "\xEF\xBB\xBF" : "";
		const uint32_t pieces = 1 + rnd(round % 10 == 0 ? 160 : 50);
		// Drawn once per text, so texts range from nothing but breaks (odds of 1) to long unbroken
		// runs (one break in 40 pieces on average).
		const uint32_t break_odds = 1 + rnd(40);
		for (uint32_t i = 0; i < pieces; i++) {
			if (rnd(break_odds) == 0)
				text += breaks[rnd(sizeof breaks / sizeof breaks[0])];
			else
				text += runs[rnd(sizeof runs / sizeof runs[0])];
		}
		// The text has at least one piece, so the range is never empty. The zero can fall
		// anywhere, even inside a character or the mark.
		if (round % 8 == 0)
			text[rnd(static_cast<uint32_t>(text.size()))] = '\0';
		// Offsets 0 to 15 shift the text through the positions within a 16-byte block.
		const size_t align = rnd(16);
		std::vector<unsigned char> block(align + text.size() + 1);
		memcpy(block.data() + align, text.data(), text.size() + 1);
		const unsigned char *in = block.data() + align;
		const int size = static_cast<int>(text.size());
		// The first size holds any result: a byte of input yields at most one two-byte unit, and
		// the terminator adds two. The other two are random, to stop the output partway.
		const int outsizes[] = {2 * size + 8, static_cast<int>(rnd(2 * size + 8)),
					static_cast<int>(rnd(40))};
		// Goes two past the text, so the NUL is met before inlen as well as after it.
		for (int inlen = 0; inlen <= size + 2; inlen++) {
			for (const int outsize : outsizes) {
				std::vector<unsigned char> want(2 * size + 8, 0xA5), got(want);
				const int want_rc =
				    reference_utf8_to_ucs2(want.data(), outsize, in, inlen);
				const int got_rc =
				    charsetUTF8ToUCS2String(got.data(), outsize, in, inlen);
				ASSERT_EQ(got_rc, want_rc) << "round " << round << " inlen "
							   << inlen << " outsize " << outsize;
				ASSERT_EQ(got, want) << "round " << round << " inlen " << inlen
						     << " outsize " << outsize;
			}
		}
	}
}

} // namespace
