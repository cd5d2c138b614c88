// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// GB2312 text as the converters read and write it, one place for the rules: shared by the
// conversions from and to UCS-2 text and the direct ones from and to UTF-8.
#pragma once

#include "gb2312_lookup.h"
#include "utf8_internal.h"

namespace cambase::charset
{

// Characters as Unicode units.
struct Gb2312AsUnits {
	using Value = uint16_t;
	static Value ascii(unsigned char c) { return c; }
	static Value cell(unsigned index) { return kGbUnicodeByCell[index]; } // 0: unassigned
	static constexpr Value kInvalid = kInvalidUnit;
};

// Characters as UTF-8 forms (utf8_form.h).
struct Gb2312AsUtf8Forms {
	using Value = uint32_t;
	static Value ascii(unsigned char c) { return c | 1u << 24; }
	static Value cell(unsigned index) { return kGbUtf8ByCell[index]; } // 0: unassigned
	static constexpr Value kInvalid = 0x03BFBFEF;			   // EF BF BF, U+FFFF
};

// Hands the characters of the text at src to sink(value), as the values As gives them, at most
// max_units of them, until the NUL byte or until sink returns false. A byte that starts no valid
// pair is the unit 0xFFFF and the next byte is tried as the start of a character; as the last
// byte of the input it is dropped.
template <class As, class Sink>
void for_each_gb2312_char(const unsigned char *src, long inlen, int max_units, Sink &&sink)
{
	for (long at = 0; max_units > 0; max_units--) {
		const unsigned char c = src[at];
		if (c == 0)
			return;
		typename As::Value value;
		if (c < 0x80) {
			value = As::ascii(c);
			at++;
		} else if (const unsigned index = gb2312_cell_index(c, src[at + 1]);
			   index != kNoCell && (value = As::cell(index)) != 0) {
			at += 2;
		} else if (inlen - at < 2) {
			return;
		} else {
			value = As::kInvalid;
			at++;
		}
		if (!sink(value))
			return;
	}
}

// The same as Unicode units.
template <class Sink>
void for_each_gb2312_unit(const unsigned char *src, long inlen, int max_units, Sink &&sink)
{
	for_each_gb2312_char<Gb2312AsUnits>(src, inlen, max_units, sink);
}

// Appends the GB2312 form of a unit (not 0) at dst + *pos when it fits in room bytes (the
// terminator's byte not counted); false when it did not fit or the output is now full. A
// character outside the set becomes FF FF.
inline bool put_gb2312(unsigned char *dst, int *pos, int room, uint16_t unit)
{
	if (unit < 0x80) {
		if (*pos + 1 > room)
			return false;
		dst[(*pos)++] = static_cast<unsigned char>(unit);
	} else {
		if (*pos + 2 > room)
			return false;
		const uint16_t code = gb2312_code_of(unit);
		dst[(*pos)++] = code ? static_cast<unsigned char>(code >> 8) : 0xFF;
		dst[(*pos)++] = code ? static_cast<unsigned char>(code) : 0xFF;
	}
	return *pos < room;
}

} // namespace cambase::charset
