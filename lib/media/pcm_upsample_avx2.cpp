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
// either. The first samples of a block fill the lanes and the last ones drain them, section by
// section in scalar code.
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
		// c where a negative difference adds one unit to f (c * ((d >> 14) + 1)); the first
		// section instead rounds by adding half a unit to the difference.
		const __m256i c_sign = _mm256_setr_epi32(0, kEvenCoef[1], kEvenCoef[2], 0, 0,
							 kOddCoef[1], kOddCoef[2], 0);
		const __m256i half = _mm256_setr_epi32(8192, 0, 0, 0, 8192, 0, 0, 0);
		const __m256i p = _mm256_mullo_epi32(c, _mm256_srai_epi32(d, 14));
		const __m256i m = _mm256_and_si256(_mm256_srai_epi32(d, 31), c_sign);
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

// One branch's words around the lanes while they fill or drain: u[s][n - base] is the input
// of section s at sample n (u[3]: the last section's output).
struct branch_words {
	int32_t u[4][kFill + 3];
};

// Moves the words of both branches at the start of step k into the lanes or out of them.
void load_lanes(lanes &l, const branch_words b[2], int base, int k)
{
	alignas(32) int32_t y[8] = {}, at[8] = {}, before[8] = {};
	for (int br = 0; br < 2; br++) {
		for (int s = 0; s < 3; s++) {
			const int n = k - kSkew * s - base;
			y[4 * br + s] = b[br].u[s + 1][n - 1];
			at[4 * br + s] = b[br].u[s][n];
			before[4 * br + s] = b[br].u[s][n - 1];
		}
	}
	l.y = _mm256_load_si256(reinterpret_cast<const __m256i *>(y));
	l.u_at = _mm256_load_si256(reinterpret_cast<const __m256i *>(at));
	l.u_before = _mm256_load_si256(reinterpret_cast<const __m256i *>(before));
	l.d = _mm256_add_epi32(_mm256_sub_epi32(l.u_at, l.y),
			       _mm256_setr_epi32(8192, 0, 0, 0, 8192, 0, 0, 0));
}

void store_lanes(const lanes &l, branch_words b[2], int base, int k)
{
	alignas(32) int32_t y[8], at[8], before[8];
	_mm256_store_si256(reinterpret_cast<__m256i *>(y), l.y);
	_mm256_store_si256(reinterpret_cast<__m256i *>(at), l.u_at);
	_mm256_store_si256(reinterpret_cast<__m256i *>(before), l.u_before);
	for (int br = 0; br < 2; br++) {
		for (int s = 0; s < 3; s++) {
			const int n = k - kSkew * s - base;
			b[br].u[s + 1][n - 1] = y[4 * br + s];
			b[br].u[s][n] = at[4 * br + s];
			b[br].u[s][n - 1] = before[4 * br + s];
		}
	}
}

// Section s of a branch from sample `from` to `to` (exclusive), in scalar code.
void run_section(branch_words &b, const int32_t *coef, int s, int base, int from, int to)
{
	for (int n = from; n < to; n++)
		b.u[s + 1][n - base] = section_output(s, coef[s], b.u[s][n - 1 - base],
						      b.u[s][n - base], b.u[s + 1][n - 1 - base]);
}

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
	// Short blocks do not pay for filling and draining the lanes.
	if (samples < 4 * kFill) {
		upsample_block_sse2(out, in, samples, w);
		return;
	}
	const int32_t *coef[2] = {kEvenCoef, kOddCoef};
	int32_t *state[2] = {w + 4, w};

	// Fill: section s up to sample kFill - kSkew * s, where its lane starts.
	branch_words head[2];
	for (int br = 0; br < 2; br++) {
		for (int s = 0; s < 4; s++)
			head[br].u[s][0] = state[br][s];
		for (int n = 0; n <= kFill; n++)
			head[br].u[0][n + 1] = scaled_input(in, n);
		for (int s = 0; s < 3; s++)
			run_section(head[br], coef[br], s, -1, 0, kFill - kSkew * s);
	}
	lanes l;
	load_lanes(l, head, -1, kFill);

	int k = kFill;
	for (; k + 4 < samples; k += 4) {
		const __m256i x = four_inputs(in + 2 * (k + 1));
		const __m256i a = l.step(_mm256_bslli_epi128(x, 12));
		const __m256i b = l.step(_mm256_bslli_epi128(x, 8));
		const __m256i c = l.step(_mm256_bslli_epi128(x, 4));
		const __m256i d = l.step(x);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * (k - kFill)),
				 four_outputs(a, b, c, d));
	}
	for (; k < samples; k++) {
		const int32_t x = k + 1 < samples ? scaled_input(in, k + 1) : 0;
		alignas(32) int32_t y[8];
		_mm256_store_si256(reinterpret_cast<__m256i *>(y), l.step(_mm256_set1_epi32(x)));
		store_sample(out + 4 * (k - kFill), output_sample(y[2]));
		store_sample(out + 4 * (k - kFill) + 2, output_sample(y[6]));
	}

	// Drain: sections 1 and 2 from where their lanes stopped to the block's end.
	const int base = samples - kFill - 2;
	branch_words tail[2];
	store_lanes(l, tail, base, samples);
	// The compiler leaves the wide registers' upper halves dirty here, which slows the
	// caller's SSE code down severalfold.
	_mm256_zeroupper();
	for (int br = 0; br < 2; br++) {
		for (int s = 1; s < 3; s++)
			run_section(tail[br], coef[br], s, base, samples - kSkew * s, samples);
		for (int n = samples - kFill; n < samples; n++)
			store_sample(out + 4 * n + 2 * br, output_sample(tail[br].u[3][n - base]));
		for (int s = 0; s < 4; s++)
			state[br][s] = tail[br].u[s][samples - 1 - base];
	}
}

} // namespace cambase::media
