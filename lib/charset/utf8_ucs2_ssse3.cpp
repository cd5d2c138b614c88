// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// Hanzi text mixes one- and three-byte characters, so a per-character decoder mispredicts the
// length branch. Here 16 bytes are classified at once instead (ASCII 01..7F, lead E0..EF,
// continuation 80..BF), every byte position is decoded as if a character started there, and
// the units at the real starts are packed together by pshufb. Runs of such text go in fixed
// blocks of 16 bytes whatever the characters' bounds (a character may straddle two blocks), so
// the next block's loads never wait for this one's decoding; where a block holds another form,
// a window takes the characters before it, and the per-character reader the rest.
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

// Byte classes of 16 bytes as bit masks (bit i: byte i).
struct Classes {
	__m128i lead_bytes; // FF where a byte is E0..EF
	unsigned ascii;	    // 01..7F
	unsigned lead;	    // E0..EF
	unsigned cont;	    // 80..BF
};

__attribute__((target("ssse3,popcnt"))) inline Classes classify(__m128i v)
{
	const __m128i lead =
	    _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(char(0xE0)));
	return {
	    lead, static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_setzero_si128()))),
	    static_cast<unsigned>(_mm_movemask_epi8(lead)),
	    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(char(0xC0)))))};
}

// Writes at out the units of the characters starting at the positions `starts` of v (v1 and v2:
// the bytes one and two places further on), ASCII or led by the bytes FF in `lead`; returns
// the bytes written. Every position is decoded as a start, then the real ones are packed together;
// byte masks undo what the 16-bit shifts carry over.
__attribute__((target("ssse3,popcnt"))) inline int
store_units(__m128i v, __m128i v1, __m128i v2, __m128i lead, unsigned starts, unsigned char *out)
{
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
	const int first_bytes = 2 * __builtin_popcount(low_starts);
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out), first);
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + first_bytes), second);
	return first_bytes + 2 * __builtin_popcount(high_starts);
}

struct Window {
	int bytes; // input bytes taken
	int units; // units written
};

// Decodes the characters the 16 bytes at p begin with, at most max_units of them, up to the
// first byte out of place, writing their units at out (room for 16 units and 8 more bytes).
// 0 units when the first byte is out of place.
__attribute__((target("ssse3,popcnt"))) Window decode_window(const unsigned char *p,
							     unsigned char *out, int max_units)
{
	const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
	const Classes k = classify(v);
	// The first byte out of place: not of the three forms, or a continuation where none is
	// due, or none where one is (bit 16: the window's end).
	const unsigned due = ((k.lead << 1) | (k.lead << 2)) & 0xFFFF;
	const unsigned bad = (~(k.ascii | k.lead | k.cont) & 0xFFFF) | (k.cont ^ due) | 0x10000;
	const unsigned end = static_cast<unsigned>(__builtin_ctz(bad));
	// A lead one or two bytes before it has no whole character.
	const unsigned cut = ((k.lead << 2) >> end) & 3; // bit 0: lead at end - 2, bit 1: end - 1
	unsigned bytes = end - 2 * (cut & 1) - (cut >> 1);
	unsigned starts = (k.ascii | k.lead) & ((1u << bytes) - 1);
	int units = __builtin_popcount(starts);
	if (units > max_units) {
		// Only at the end of a conversion: drop the last starts.
		do
			starts &= ~(0x80000000u >> __builtin_clz(starts));
		while (--units > max_units);
		const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(starts));
		bytes = last + ((k.lead >> last) & 1 ? 3 : 1);
	}
	store_units(v, _mm_srli_si128(v, 1), _mm_srli_si128(v, 2), k.lead_bytes, starts, out);
	return {static_cast<int>(bytes), units};
}

bool has_ssse3_and_popcnt()
{
	unsigned eax, ebx, ecx, edx;
	return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) && (ecx & bit_POPCNT);
}

} // namespace

const bool kHasUtf8ToUcs2Ssse3 = has_ssse3_and_popcnt();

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
	auto load = [&](long at) {
		return _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at));
	};
	long refused_until = 0; // after a run that took nothing, those 16 bytes go singly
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
		    long at = *offset;
		    if (at < refused_until)
			    return 0;
		    int taken = 0;
		    // Whole blocks of 16 bytes, wherever the characters' bounds fall, each
		    // checked with the two bytes after it: no block waits for the previous
		    // one's length. `carry`: continuations due at a block's first two bytes.
		    unsigned carry = 0;
		    while (at + kWindow + 2 <= clean) {
			    const __m128i v = load(at);
			    const __m128i v2 = load(at + 2);
			    const Classes k = classify(v);
			    const unsigned due = (k.lead << 1) | (k.lead << 2) | carry;
			    const unsigned due_after = due >> 16;
			    const unsigned cont_after =
				static_cast<unsigned>(_mm_movemask_epi8(
				    _mm_cmplt_epi8(v2, _mm_set1_epi8(char(0xC0))))) >>
				14;
			    const unsigned starts = k.ascii | k.lead;
			    const int units = __builtin_popcount(starts);
			    if ((starts | k.cont) != 0xFFFF || k.cont != (due & 0xFFFF) ||
				(cont_after & due_after) != due_after || units > units_left - taken)
				    break;
			    staged += store_units(v, load(at + 1), v2, k.lead_bytes, starts,
						  stage + staged);
			    taken += units;
			    at += kWindow;
			    carry = due_after;
			    if (staged >= kStage)
				    flush();
		    }
		    at += __builtin_popcount(carry); // the last character's own continuations
		    // Then the characters up to the first byte out of place.
		    if (at + kWindow <= clean && taken < units_left) {
			    const Window w =
				decode_window(src + at, stage + staged, units_left - taken);
			    at += w.bytes;
			    staged += 2 * w.units;
			    taken += w.units;
			    if (staged >= kStage)
				    flush();
		    }
		    if (taken == 0)
			    refused_until = at + kWindow;
		    *offset = at;
		    return taken;
	    });
	flush();
	return written / 2;
}

} // namespace cambase::charset

#endif
