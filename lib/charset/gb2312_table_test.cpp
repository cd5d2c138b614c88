// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The GB2312 tables: exported layout, row structure, every cell against glibc's iconv, and the
// reverse index against a plain linear search.
#include "charset/testing/charset_test_util.h"
#include "gb2312_rows.h"

#include <cambase/charset.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iconv.h>
#include <map>
#include <set>
#include <vector>

using namespace charset_test;

namespace
{

static_assert(sizeof(gUCS2Table) == 14890);
static_assert(sizeof(gSectionTable) == 348);
static_assert(sizeof(GB2312Section) == 4);
static_assert(offsetof(GB2312Section, first) == 0);
static_assert(offsetof(GB2312Section, last) == 2);

// The cells where published mappings disagree, with the library's choice.
const std::map<unsigned, uint16_t> kPinned = {
    {0xA1A4, 0x30FB}, {0xA1AA, 0x2015}, {0xA1AB, 0xFF5E}, {0xA1E9, 0xFFE0},
    {0xA1EA, 0xFFE1}, {0xA3A4, 0xFFE5}, {0xA3FE, 0xFFE3},
};

// Decodes one pair with the library: the unit, or -1 when it is not a character.
int decode_pair(unsigned lead, unsigned trail)
{
	const Bytes in =
	    cstr({static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)});
	unsigned char out[8];
	const int n = charsetGB2312ToUCS2String(out, sizeof out, in.data(), 2);
	if (n == 4 && !(out[0] == 0xFF && out[1] == 0xFF))
		return out[0] | out[1] << 8;
	return -1;
}

Bytes encode_unit(uint16_t unit)
{
	const Bytes in = ucs2({unit});
	unsigned char out[8];
	const int n = charsetUCS2ToGB2312String(out, sizeof out, in.data());
	return n > 0 ? Bytes(out, out + n - 1) : Bytes{};
}

TEST(Gb2312TableTest, ExportedBytesAreLittleEndian)
{
	const auto *table = reinterpret_cast<const unsigned char *>(gUCS2Table);
	EXPECT_EQ(table[0], 0x00); // A1A1 = U+3000
	EXPECT_EQ(table[1], 0x30);
	EXPECT_EQ(table[2 * 7444] | table[2 * 7444 + 1] << 8, 0x9F44); // F7FE
	const auto *sections = reinterpret_cast<const unsigned char *>(gSectionTable);
	const Bytes row_a1(sections, sections + 4), row_aa(sections + 36, sections + 40),
	    row_f7(sections + 344, sections + 348);
	EXPECT_EQ(row_a1, Bytes({0x00, 0x00, 0x5D, 0x00}));
	EXPECT_EQ(row_aa, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(row_f7, Bytes({0xB7, 0x1C, 0x14, 0x1D})); // 7351, 7444
}

TEST(Gb2312TableTest, SectionsFollowTheRowLayout)
{
	int next = 0;
	for (unsigned r = 0; r < GB2312_ROWS; r++) {
		const unsigned lead = 0xA1 + r;
		int cells = 0;
		for (const TrailRange &t : assigned_trails(lead))
			cells += static_cast<int>(t.last - t.first + 1);
		if (cells == 0) {
			EXPECT_EQ(gSectionTable[r].first, 0xFFFF) << std::hex << lead;
			EXPECT_EQ(gSectionTable[r].last, -1) << std::hex << lead;
			continue;
		}
		EXPECT_EQ(gSectionTable[r].first, next) << std::hex << lead;
		EXPECT_EQ(gSectionTable[r].last - gSectionTable[r].first + 1, cells)
		    << std::hex << lead;
		next = gSectionTable[r].last + 1;
	}
	EXPECT_EQ(next, GB2312_TABLE_SIZE);
	EXPECT_EQ(gSectionTable[0].first, 0);
	EXPECT_EQ(gSectionTable[0].last, 93);
	EXPECT_EQ(gSectionTable[GB2312_ROWS - 1].first, 7351);
	EXPECT_EQ(gSectionTable[GB2312_ROWS - 1].last, 7444);
}

// Every cell, without iconv: assigned cells decode to their table entry and round-trip,
// unassigned ones are not characters, and no value is shared.
TEST(Gb2312TableTest, EveryCellDecodesToItsEntryAndRoundTrips)
{
	std::set<uint16_t> seen;
	for (unsigned lead = 0xA1; lead <= 0xF7; lead++) {
		for (unsigned trail = 0xA1; trail <= 0xFE; trail++) {
			const int at = assigned_position(lead, trail);
			const int unit = decode_pair(lead, trail);
			if (at < 0) {
				EXPECT_EQ(unit, -1) << std::hex << lead << trail;
				continue;
			}
			const int index = gSectionTable[lead - 0xA1].first + at;
			ASSERT_EQ(unit, gUCS2Table[index]) << std::hex << lead << trail;
			EXPECT_GE(unit, 0x80);
			EXPECT_TRUE(seen.insert(static_cast<uint16_t>(unit)).second)
			    << "shared value " << std::hex << unit;
			EXPECT_EQ(encode_unit(static_cast<uint16_t>(unit)),
				  Bytes({static_cast<unsigned char>(lead),
					 static_cast<unsigned char>(trail)}));
			// The cell's UTF-8 form, looked up by the direct conversion, in a tight
			// output and in one with room for any 127 characters.
			Bytes want(4);
			want.resize(static_cast<size_t>(
			    charsetUCS2ToUTF8(want.data(), static_cast<uint16_t>(unit))));
			want.push_back(0);
			const unsigned char pair[] = {static_cast<unsigned char>(lead),
						      static_cast<unsigned char>(trail), 0};
			for (const int outsize : {static_cast<int>(want.size()), 400}) {
				Bytes got(400, 0xA5);
				got.resize(static_cast<size_t>(
				    charsetGB2312ToUTF8String(got.data(), outsize, pair, 2)));
				EXPECT_EQ(got, want) << std::hex << lead << trail;
			}
		}
	}
	EXPECT_EQ(seen.size(), size_t{GB2312_TABLE_SIZE});
	for (const auto &[code, unit] : kPinned)
		EXPECT_EQ(decode_pair(code >> 8, code & 0xFF), unit) << std::hex << code;
}

class Iconv
{
public:
	Iconv() : cd_(iconv_open("UCS-2LE", "EUC-CN")) {}
	~Iconv()
	{
		if (ok())
			iconv_close(cd_);
	}
	bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
	// The unit of one pair, or -1 when iconv refuses it.
	int decode(unsigned lead, unsigned trail)
	{
		char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
		char out[8];
		char *ip = in, *op = out;
		size_t il = 2, ol = sizeof out;
		iconv(cd_, nullptr, nullptr, nullptr, nullptr);
		if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
		    sizeof out - ol != 2)
			return -1;
		return static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8;
	}

private:
	iconv_t cd_;
};

TEST(Gb2312TableTest, EveryCellAgreesWithIconv)
{
	Iconv iconv;
	if (!iconv.ok())
		GTEST_SKIP() << "glibc's EUC-CN converter is not installed for this architecture "
				"(gconv modules missing, e.g. under qemu-user)";
	int assigned = 0;
	for (unsigned lead = 0xA1; lead <= 0xF7; lead++) {
		for (unsigned trail = 0xA1; trail <= 0xFE; trail++) {
			const unsigned code = lead << 8 | trail;
			const int ours = decode_pair(lead, trail);
			const int theirs = iconv.decode(lead, trail);
			EXPECT_EQ(ours >= 0, assigned_position(lead, trail) >= 0)
			    << std::hex << code;
			if (auto pinned = kPinned.find(code); pinned != kPinned.end()) {
				EXPECT_EQ(ours, pinned->second) << std::hex << code;
				EXPECT_GE(theirs, 0) << std::hex << code;
			} else {
				EXPECT_EQ(ours, theirs) << std::hex << code;
			}
			assigned += ours >= 0;
		}
	}
	EXPECT_EQ(assigned, GB2312_TABLE_SIZE);
}

// The conversion to GB2312 as the character set's tables describe it: the first table entry
// equal to the unit (a linear search upwards from entry 0), then the first row whose
// first..last holds that index. The searches for all units are run in one upward pass, which
// gives each unit the same first match as its own search would.
std::vector<Bytes> linear_search_all()
{
	std::vector<int> first_index(0x10000, -1);
	for (int i = 0; i < GB2312_TABLE_SIZE; i++)
		if (first_index[gUCS2Table[i]] < 0)
			first_index[gUCS2Table[i]] = i;
	std::vector<Bytes> answers(0x10000, Bytes{0xFF, 0xFF});
	answers[0] = {};
	for (unsigned u = 1; u < 0x80; u++)
		answers[u] = {static_cast<unsigned char>(u)};
	for (unsigned u = 0x80; u <= 0xFFFF; u++) {
		const int i = first_index[u];
		if (i < 0)
			continue;
		for (unsigned r = 0; r < GB2312_ROWS; r++) {
			const GB2312Section &s = gSectionTable[r];
			if (s.first <= i && i <= s.last) {
				answers[u] = {
				    static_cast<unsigned char>(0xA1 + r),
				    static_cast<unsigned char>(trail_at(0xA1 + r, i - s.first))};
				break;
			}
		}
	}
	return answers;
}

TEST(Gb2312TableTest, ReverseIndexEqualsLinearSearchForEveryUnit)
{
	const std::vector<Bytes> want = linear_search_all();
	int found = 0;
	for (unsigned u = 0; u <= 0xFFFF; u++) {
		ASSERT_EQ(encode_unit(static_cast<uint16_t>(u)), want[u]) << std::hex << u;
		found += want[u].size() == 2 && want[u][0] != 0xFF;
	}
	EXPECT_EQ(found, GB2312_TABLE_SIZE);
}

} // namespace
