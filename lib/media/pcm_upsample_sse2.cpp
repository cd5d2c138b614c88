// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The upsampler's two branches as lanes 0 (even outputs) and 2 (odd outputs) of SSE2
// registers. Lanes 0 and 2, because SSE2's only 32-bit multiply (pmuludq) takes those; the
// low half of its 64-bit product is the wrapped 32-bit product whatever the signs, and the
// other lanes are never read.
#include "pcm_upsample.h"

#include <emmintrin.h>

namespace cambase::media
{
namespace
{

__m128i pair(int32_t even, int32_t odd)
{
	return _mm_set_epi32(0, odd, 0, even);
}

// c * r(d) in lanes 0 and 2, where r(d) = (d >> 14) + 1 for negative d, else d >> 14: as
// c * (d >> 14) plus c where d is negative, so that the sign's share is not on the multiply's
// path. Both forms are the same product modulo 2^32.
__m128i times_dropped(__m128i c, __m128i d)
{
	return _mm_add_epi32(_mm_mul_epu32(c, _mm_srai_epi32(d, 14)),
			     _mm_and_si128(_mm_srai_epi32(d, 31), c));
}

int32_t lane(__m128i v, int which)
{
	return _mm_cvtsi128_si32(which == 0 ? v : _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 1, 2)));
}

// Four input samples from in (any alignment), scaled to 14 fraction bits plus one unit, plus
// the rounding half of the first section.
__m128i four_inputs(const unsigned char *in)
{
	const __m128i x16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
	const __m128i x32 = _mm_srai_epi32(_mm_unpacklo_epi16(x16, x16), 16);
	return _mm_add_epi32(_mm_slli_epi32(x32, 14), _mm_set1_epi32(16384 + 8192));
}

// Lanes 0 and 2 of a, then lanes 0 and 2 of b.
__m128i even_lanes(__m128i a, __m128i b)
{
	return _mm_castps_si128(
	    _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// The filter state as lane pairs.
struct lanes {
	__m128i s0, s1, s2, s3;

	// One input sample; xh is the scaled input plus the rounding half, in every lane.
	// Returns the sections' last outputs (lanes 0 and 2).
	__m128i step(__m128i xh)
	{
		const __m128i c1 = pair(kEvenCoef[0], kOddCoef[0]);
		const __m128i c2 = pair(kEvenCoef[1], kOddCoef[1]);
		const __m128i c3 = pair(kEvenCoef[2], kOddCoef[2]);
		const __m128i d1 = _mm_srai_epi32(_mm_sub_epi32(xh, s1), 14);
		const __m128i t1 = _mm_add_epi32(s0, _mm_mul_epu32(c1, d1));
		const __m128i t2 = _mm_add_epi32(s1, times_dropped(c2, _mm_sub_epi32(t1, s2)));
		s3 = _mm_add_epi32(s2, times_dropped(c3, _mm_sub_epi32(t2, s3)));
		s0 = _mm_sub_epi32(xh, _mm_set1_epi32(8192));
		s1 = t1;
		s2 = t2;
		return s3;
	}
};

// Output pairs of two steps, saturated to 16 bits: even, odd, even, odd.
__m128i outputs(__m128i a, __m128i b)
{
	const __m128i o = _mm_srai_epi32(even_lanes(a, b), 14);
	return _mm_packs_epi32(o, o);
}

} // namespace

void upsample_block_sse2(unsigned char *out, const unsigned char *in, int samples, int32_t w[8])
{
	lanes f{pair(w[4], w[0]), pair(w[5], w[1]), pair(w[6], w[2]), pair(w[7], w[3])};
	int k = 0;
	for (; k + 4 <= samples; k += 4) {
		const __m128i x = four_inputs(in + 2 * k);
		const __m128i a = f.step(_mm_shuffle_epi32(x, _MM_SHUFFLE(0, 0, 0, 0)));
		const __m128i b = f.step(_mm_shuffle_epi32(x, _MM_SHUFFLE(1, 1, 1, 1)));
		const __m128i c = f.step(_mm_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 2, 2)));
		const __m128i d = f.step(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3)));
		const __m128i o = _mm_srai_epi32(even_lanes(a, b), 14);
		const __m128i p = _mm_srai_epi32(even_lanes(c, d), 14);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k), _mm_packs_epi32(o, p));
	}
	for (; k < samples; k++) {
		const __m128i s3 = f.step(_mm_set1_epi32(scaled_input(in, k) + 8192));
		const int32_t both = _mm_cvtsi128_si32(outputs(s3, s3));
		memcpy(out + 4 * k, &both, sizeof both);
	}
	w[4] = lane(f.s0, 0), w[5] = lane(f.s1, 0), w[6] = lane(f.s2, 0), w[7] = lane(f.s3, 0);
	w[0] = lane(f.s0, 2), w[1] = lane(f.s1, 2), w[2] = lane(f.s2, 2), w[3] = lane(f.s3, 2);
}

} // namespace cambase::media
