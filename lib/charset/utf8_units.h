// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// UTF-8 text as the converters read and write it, one place for the rules: shared by the
// conversions from and to UCS-2 text and the direct ones from and to GB2312.
#pragma once

#include "utf8_internal.h"

#include <type_traits>

namespace cambase::charset
{

inline bool is_real_ffff(const unsigned char *p)
{
	return p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBF;
}

// A run taker for for_each_utf8_unit that takes nothing.
struct NoUtf8Run {
	int operator()(long *, int) const { return 0; }
};

// Hands the units of the text at src (the mark already skipped; src[0] is not NUL) to
// sink(unit), at most max_units (at least 1) of them, and stops after a unit when the next byte
// is NUL or when sink returns false. A broken last character (it reaches inlen, or the NUL
// byte, and cannot be decoded) is dropped; one in the middle is the unit 0xFFFF.
// Before each character, take_run(&offset, units_left) may take a run of characters at once,
// none of them NUL, the last one or a stop: it delivers their units itself, moves offset past
// them and returns their count (0: nothing taken).
template <class Sink, class Run = NoUtf8Run>
void for_each_utf8_unit(const unsigned char *src, long inlen, int max_units, Sink &&sink,
			Run &&take_run = {})
{
	long offset = 0; // input bytes consumed so far
	int count = 0;
	for (;;) {
		if constexpr (!std::is_same_v<std::decay_t<Run>, NoUtf8Run>) {
			if (const int taken = take_run(&offset, max_units - count); taken > 0) {
				count += taken;
				if (count == max_units || src[offset] == 0)
					return;
				continue;
			}
		}
		const unsigned char *seq_start = src + offset;
		const unsigned b0 = seq_start[0];
		// The two common forms first, tested without a jump table: a three-byte
		// character with both following bytes present (never the last-character case
		// before inlen), and ASCII.
		if (b0 - 0xE0u < 0x10u && seq_start[1] != 0 && seq_start[2] != 0 &&
		    offset + 3 < inlen) {
			const unsigned unit =
			    ((b0 << 12) | ((seq_start[1] ^ 0x80u) << 6) | (seq_start[2] ^ 0x80u)) &
			    0xFFFF;
			offset += 3;
			if (!sink(static_cast<uint16_t>(unit)) || ++count == max_units ||
			    src[offset] == 0)
				return;
			continue;
		}
		if (b0 < 0x80) {
			offset++;
			if (!sink(static_cast<uint16_t>(b0)) || ++count == max_units ||
			    src[offset] == 0)
				return;
			continue;
		}
		const Utf8Sequence seq = decode_utf8(seq_start);
		offset += seq.length;
		// A sequence cut by the NUL byte (always an invalid unit) ends the input as surely
		// as inlen does: stepping over it would read past the string.
		if (seq.unit == kInvalidUnit &&
		    (offset >= inlen || runs_into_nul(seq_start, seq.length)) &&
		    !is_real_ffff(seq_start))
			return;
		if (!sink(seq.unit) || ++count == max_units || src[offset] == 0)
			return;
	}
}

// Appends the UTF-8 form of a unit at dst + *pos when it and the terminator fit in outsize
// bytes (a character is never cut); false when it did not fit or the output is now full.
inline bool put_utf8(unsigned char *dst, int *pos, int outsize, uint16_t unit)
{
	if (*pos + static_cast<int>(utf8_encoded_length(unit)) >= outsize)
		return false;
	*pos += static_cast<int>(encode_utf8(dst + *pos, unit));
	return *pos < outsize - 1;
}

} // namespace cambase::charset
