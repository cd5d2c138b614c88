// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The upsampler's six sections as six lanes of one AVX2 register (this file alone is compiled
// for AVX2; upsample_block picks it only on a CPU that has it). Lanes 0-2 are the even
// branch's sections, lanes 4-6 the odd branch's, lanes 3 and 7 idle; each section runs two
// samples behind the section feeding it: at step k the lanes hold samples k, k - 2, k - 4.
//
// A section computes y[n] = u[n-1] + c * f(u[n] - y[n-1]) from its input u. The loop carries
// the difference d[n] = u[n] - y[n-1] instead of y:
//     d[n+1] = (u[n+1] - u[n-1]) - c * f(d[n]),
// the same word modulo 2^32, so the recurrence is a shift, a multiply and a subtraction; y (the
// next section's input) is formed beside it. The two-sample skew has a section's input u[n+1]
// ready a step before the lane needs it, so moving it across lanes is not on the recurrence
// either. A block starts with every lane at the state and runs kFill more steps than it has
// samples: a lane (re)starts from the state at the step where its section reaches the block's
// first sample, and the state is taken from it when its section has passed the last one; what
// a lane computes before or after that is never used.
#include "pcm_upsample.h"

#include <immintrin.h>

namespace cambase::media
{
namespace
{

constexpr int kSkew = 2;	 // samples between a section and the next one
constexpr int kFill = 2 * kSkew; // the last section's delay behind the first

// Section s (0..2) of branch b (0 even, 1 odd) is lane 4b + s.
__m256i per_lane(const int32_t even[3], const int32_t odd[3])
{
	return _mm256_setr_epi32(even[0], even[1], even[2], 0, odd[0], odd[1], odd[2], 0);
}

// The first section rounds by adding half a unit to the difference: that half in its lanes.
__m256i half_in_first()
{
	return _mm256_setr_epi32(8192, 0, 0, 0, 8192, 0, 0, 0);
}

// v as it is: the compiler re-associates sums of vectors, and its order puts more operations
// between a step's multiply and sign test and the next step's difference.
__m256i opaque(__m256i v)
{
	asm("" : "+x"(v));
	return v;
}

// The lanes at the start of a step: section s at sample n.
struct lanes {
	__m256i d;	  // the difference d[n]
	__m256i y;	  // the output y[n-1]
	__m256i u_at;	  // the input u[n]
	__m256i u_before; // the input u[n-1]

	// Computes the outputs y[n] and moves to n + 1; x_next holds the scaled input sample
	// after the first section's in lanes 3 and 7.
	__m256i step(__m256i x_next)
	{
		const __m256i c = per_lane(kEvenCoef, kOddCoef);
		// c where a negative difference adds one unit to f (c * ((d >> 14) + 1)): the
		// second and third sections; the first one rounds instead.
		const __m256i c_sign = _mm256_setr_epi32(0, kEvenCoef[1], kEvenCoef[2], 0, 0,
							 kOddCoef[1], kOddCoef[2], 0);
		const __m256i half = half_in_first();
		const __m256i p = _mm256_mullo_epi32(c, _mm256_srai_epi32(d, 14));
		const __m256i m =
		    _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), d), c_sign);
		const __m256i out = _mm256_add_epi32(opaque(_mm256_add_epi32(u_before, m)), p);
		// u[n+1]: the previous outputs one lane up, the input sample into lanes 0 and 4.
		const __m256i u = _mm256_alignr_epi8(y, x_next, 12);
		// d[n+1] = ((u[n+1] - (u[n-1] - half)) - m) - p, in this order: the sign term and
		// the product come last, each as soon as it is there, and the path from the
		// previous outputs through u is two operations long.
		const __m256i e =
		    opaque(_mm256_sub_epi32(u, opaque(_mm256_sub_epi32(u_before, half))));
		d = _mm256_sub_epi32(opaque(_mm256_sub_epi32(e, m)), p);
		y = out;
		u_before = u_at;
		u_at = u;
		return out;
	}
};

// Four scaled input samples from in (any alignment), in lanes 0-3 and again in 4-7.
__m256i four_inputs(const unsigned char *in)
{
	const __m128i x16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
	const __m128i x =
	    _mm_add_epi32(_mm_slli_epi32(_mm_cvtepi16_epi32(x16), 14), _mm_set1_epi32(16384));
	return _mm256_broadcastsi128_si256(x);
}

// The last sections' outputs of four steps as output samples: even, odd, even, odd, ...
__m128i four_outputs(__m256i a, __m256i b, __m256i c, __m256i d)
{
	const __m256i ab = _mm256_unpackhi_epi32(a, b); // lanes 2 and 6 in lanes 0, 1 and 4, 5
	const __m256i cd = _mm256_unpackhi_epi32(c, d);
	const __m256i q = _mm256_srai_epi32(_mm256_unpacklo_epi64(ab, cd), 14);
	const __m256i s = _mm256_packs_epi32(q, q);
	return _mm_unpacklo_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
}

void store_sample(unsigned char *p, int16_t v)
{
	memcpy(p, &v, sizeof v);
}

} // namespace

void upsample_block_avx2(unsigned char *out, const unsigned char *in, int samples, int32_t w[8])
{
	if (samples <= 0)
		return;
	// The state words as lanes: w holds the odd branch's four words, then the even
	// branch's, each the last scaled input and the sections' last outputs. Loaded and stored
	// in halves, as the caller copies them, so that the loads are forwarded from its stores.
	const __m256i words = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(w),
						  reinterpret_cast<const __m128i *>(w + 4));
	const __m256i start_u = words;			       // inputs at sample -1
	const __m256i start_y = _mm256_bsrli_epi128(words, 4); // outputs at sample -1
	const __m256i half = half_in_first();
	lanes l;
	l.y = start_y;
	l.u_before = start_u;
	l.u_at = _mm256_set1_epi32(scaled_input(in, 0));
	l.d = _mm256_add_epi32(_mm256_sub_epi32(l.u_at, l.y), half);
	// The lanes of `mask` start at sample 0, their section's input there being in u_at.
	auto restart = [&](__m256i mask) {
		l.y = _mm256_blendv_epi8(l.y, start_y, mask);
		l.u_before = _mm256_blendv_epi8(l.u_before, start_u, mask);
		l.d = _mm256_blendv_epi8(l.d, _mm256_add_epi32(_mm256_sub_epi32(l.u_at, l.y), half),
					 mask);
	};
	// The lanes when the first, second and third sections have passed the last sample.
	__m256i end_first_u = start_u, end_first_y = start_y, end_second = start_y,
		end_third = start_y;
	// What is due at the start of step k.
	auto at_step = [&](int k) {
		if (k == kSkew)
			restart(_mm256_setr_epi32(0, -1, 0, 0, 0, -1, 0, 0));
		else if (k == 2 * kSkew)
			restart(_mm256_setr_epi32(0, 0, -1, 0, 0, 0, -1, 0));
		if (k == samples)
			end_first_u = l.u_before, end_first_y = l.y;
		else if (k == samples + kSkew)
			end_second = l.y;
		else if (k == samples + 2 * kSkew)
			end_third = l.y;
	};

	int k = 0;
	for (;;) {
		at_step(k);
		if (k == samples + kFill)
			break;
		if (k >= kFill && k + 4 < samples) {
			// Four steps at a time while they have their input samples and nothing is
			// due between them.
			do {
				const __m256i x = four_inputs(in + 2 * (k + 1));
				const __m256i a = l.step(_mm256_bslli_epi128(x, 12));
				const __m256i b = l.step(_mm256_bslli_epi128(x, 8));
				const __m256i c = l.step(_mm256_bslli_epi128(x, 4));
				const __m256i d = l.step(x);
				_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * (k - kFill)),
						 four_outputs(a, b, c, d));
				k += 4;
			} while (k + 4 < samples);
			continue;
		}
		const __m256i y =
		    l.step(_mm256_set1_epi32(k + 1 < samples ? scaled_input(in, k + 1) : 0));
		if (k >= kFill) {
			store_sample(out + 4 * (k - kFill),
				     output_sample(_mm256_extract_epi32(y, 2)));
			store_sample(out + 4 * (k - kFill) + 2,
				     output_sample(_mm256_extract_epi32(y, 6)));
		}
		k++;
	}
	// The state words back from the lanes: the last input and the three outputs.
	const __m256i outputs =
	    _mm256_blend_epi32(_mm256_blend_epi32(end_first_y, end_second, 0x22), end_third, 0x44);
	const __m256i ends = _mm256_blend_epi32(_mm256_bslli_epi128(outputs, 4), end_first_u, 0x11);
	_mm256_storeu2_m128i(reinterpret_cast<__m128i *>(w), reinterpret_cast<__m128i *>(w + 4),
			     ends);
	// The compiler leaves the wide registers' upper halves dirty here, which slows the
	// caller's SSE code down severalfold.
	_mm256_zeroupper();
}

} // namespace cambase::media
