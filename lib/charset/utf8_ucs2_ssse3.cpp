// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// Hanzi text mixes one- and three-byte characters, so a per-character decoder mispredicts the
// length branch; a 16-byte window is classified at once instead, every byte position decoded
// as if a character started there, and the units at the real starts packed together by pshufb.
// A window takes the characters up to its first byte that is not ASCII (1..7F), a lead E0..EF
// or a continuation 80..BF at its place; the rest goes through the per-character reader.
// Compiled with GCC's target attribute, not per-file flags, so that the inline helpers this
// file shares with the rest of the library are not built with instructions the CPU may lack.
#include "utf8_ucs2_ssse3.h"

#ifdef CAMBASE_UTF8_UCS2_SSSE3

#include "utf8_units.h"

#include <array>
#include <cpuid.h>
#include <cstring>
#include <tmmintrin.h>

namespace cambase::charset
{
namespace
{

constexpr int kWindow = 16;

// For each set of the 8 unit lanes of a register: the pshufb control moving those lanes, in
// order, to the front.
constexpr std::array<std::array<unsigned char, 16>, 256> make_pack_table()
{
	std::array<std::array<unsigned char, 16>, 256> table{};
	for (unsigned mask = 0; mask < 256; mask++) {
		unsigned to = 0;
		for (unsigned lane = 0; lane < 8; lane++) {
			if (mask & (1u << lane)) {
				table[mask][to++] = static_cast<unsigned char>(2 * lane);
				table[mask][to++] = static_cast<unsigned char>(2 * lane + 1);
			}
		}
		while (to < 16)
			table[mask][to++] = 0x80;
	}
	return table;
}

alignas(16) constexpr auto kPackLanes = make_pack_table();

struct Window {
	int bytes; // input bytes taken
	int units; // units written
};

// Decodes the characters the 16 bytes at p begin with, at most max_units of them, writing their
// units at out (which has room for 16 units and 8 more bytes). 0 units when the first byte is
// not in the window's forms.
__attribute__((target("ssse3,popcnt"))) Window decode_window(const unsigned char *p,
							     unsigned char *out, int max_units)
{
	const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
	const __m128i ascii = _mm_cmpgt_epi8(v, _mm_setzero_si128());
	const __m128i lead =
	    _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(char(0xE0)));
	const __m128i cont = _mm_cmplt_epi8(v, _mm_set1_epi8(char(0xC0)));
	const unsigned a = static_cast<unsigned>(_mm_movemask_epi8(ascii));
	const unsigned l = static_cast<unsigned>(_mm_movemask_epi8(lead));
	const unsigned c = static_cast<unsigned>(_mm_movemask_epi8(cont));

	// The first byte out of place: not of the three forms, or a continuation where none is
	// due, or none where one is (bit 16: the window's end).
	const unsigned due = ((l << 1) | (l << 2)) & 0xFFFF;
	const unsigned bad = (~(a | l | c) & 0xFFFF) | (c ^ due) | 0x10000;
	const unsigned end = static_cast<unsigned>(__builtin_ctz(bad));
	// A lead one or two bytes before it has no whole character.
	const unsigned cut = ((l << 2) >> end) & 3; // bit 0: lead at end - 2, bit 1: at end - 1
	unsigned bytes = end - 2 * (cut & 1) - (cut >> 1);
	unsigned starts = (a | l) & ((1u << bytes) - 1);
	int units = __builtin_popcount(starts);
	if (units > max_units) {
		// Only at the end of a conversion: drop the last starts.
		do
			starts &= ~(0x80000000u >> __builtin_clz(starts));
		while (--units > max_units);
		const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(starts));
		bytes = last + ((l >> last) & 1 ? 3 : 1);
	}

	// Each position decoded as the start of a character: a lead's unit from it and the next
	// two bytes, an ASCII byte as it is. Byte masks undo what the 16-bit shifts carry over.
	const __m128i v1 = _mm_srli_si128(v, 1);
	const __m128i v2 = _mm_srli_si128(v, 2);
	const __m128i hi3 =
	    _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 4), _mm_set1_epi8(char(0xF0))),
			 _mm_and_si128(_mm_srli_epi16(v1, 2), _mm_set1_epi8(0x0F)));
	const __m128i lo3 =
	    _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v1, 6), _mm_set1_epi8(char(0xC0))),
			 _mm_and_si128(v2, _mm_set1_epi8(0x3F)));
	const __m128i hi = _mm_and_si128(hi3, lead);
	const __m128i lo = _mm_or_si128(_mm_and_si128(lo3, lead), _mm_andnot_si128(lead, v));
	const unsigned low_starts = starts & 0xFF, high_starts = starts >> 8;
	const __m128i first = _mm_shuffle_epi8(
	    _mm_unpacklo_epi8(lo, hi),
	    _mm_load_si128(reinterpret_cast<const __m128i *>(kPackLanes[low_starts].data())));
	const __m128i second = _mm_shuffle_epi8(
	    _mm_unpackhi_epi8(lo, hi),
	    _mm_load_si128(reinterpret_cast<const __m128i *>(kPackLanes[high_starts].data())));
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out), first);
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * __builtin_popcount(low_starts)),
			 second);
	return {static_cast<int>(bytes), units};
}

} // namespace

bool has_utf8_to_ucs2_ssse3()
{
	unsigned eax, ebx, ecx, edx;
	return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) && (ecx & bit_POPCNT);
}

__attribute__((target("ssse3,popcnt"))) int
utf8_to_ucs2_ssse3(unsigned char *dst, const unsigned char *src, long inlen, int max_units)
{
	// Windows stay inside the bytes before the NUL: inlen may pass it.
	const long clean = inlen >= kWindow
			       ? static_cast<long>(strnlen(reinterpret_cast<const char *>(src),
							   static_cast<size_t>(inlen)))
			       : 0;
	// Units are gathered here and copied out in whole runs, since a window's stores reach
	// past its units and nothing beyond the result may change in the caller's buffer.
	constexpr int kStage = 128; // bytes
	alignas(16) unsigned char stage[kStage + 2 * kWindow + 8];
	int staged = 0, written = 0;
	auto flush = [&] {
		// Whole 16-byte blocks, the last one ending at the last unit (overlapping the one
		// before it): only staged bytes reach dst.
		unsigned char *to = dst + written;
		if (staged >= 16) {
			for (int at = 0; at + 16 < staged; at += 16)
				_mm_storeu_si128(
				    reinterpret_cast<__m128i *>(to + at),
				    _mm_load_si128(reinterpret_cast<const __m128i *>(stage + at)));
			_mm_storeu_si128(reinterpret_cast<__m128i *>(to + staged - 16),
					 _mm_loadu_si128(reinterpret_cast<const __m128i *>(
					     stage + staged - 16)));
		} else {
			for (int at = 0; at < staged; at++)
				to[at] = stage[at];
		}
		written += staged;
		staged = 0;
	};
	long refused_until = 0; // after a window that took nothing, that window's bytes go singly
	for_each_utf8_unit(
	    src, inlen, max_units,
	    [&](uint16_t unit) {
		    store_unit(stage + staged, unit);
		    staged += 2;
		    if (staged >= kStage)
			    flush();
		    return true;
	    },
	    [&](long *offset, int units_left) {
		    if (*offset + kWindow > clean || *offset < refused_until)
			    return 0;
		    const Window w = decode_window(src + *offset, stage + staged, units_left);
		    if (w.units == 0) {
			    refused_until = *offset + kWindow;
			    return 0;
		    }
		    *offset += w.bytes;
		    staged += 2 * w.units;
		    if (staged >= kStage)
			    flush();
		    return w.units;
	    });
	flush();
	return written / 2;
}

} // namespace cambase::charset

#endif
