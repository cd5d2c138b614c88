// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The 2x upsampler's filter over a block: two branches of three first-order allpass sections
// (Q14 coefficients), one output sample each per input sample. upsample_block_scalar is the
// plain statement of the arithmetic, used where there is no SIMD unit and as the reference
// every SIMD variant must match bit for bit; upsample_block runs the fastest variant the CPU
// has.
//
// The helpers here have internal linkage: some files that include this are compiled for
// instruction sets the CPU may lack, so no copy of a helper may be shared between files.
#ifndef CAMBASE_MEDIA_PCM_UPSAMPLE_H
#define CAMBASE_MEDIA_PCM_UPSAMPLE_H

#include <stdint.h>
#include <string.h>

namespace cambase::media
{

// Coefficients of the sections, first-output (even samples) and second-output (odd) branch.
constexpr int32_t kEvenCoef[3] = {821, 6110, 12382};
constexpr int32_t kOddCoef[3] = {3050, 9368, 15063};

// Input sample k at in + 2k (any alignment) scaled to 14 fraction bits plus one unit.
static inline int32_t scaled_input(const unsigned char *in, int k)
{
	int16_t x;
	memcpy(&x, in + 2 * k, sizeof x);
	return static_cast<int32_t>(x) * 16384 + 16384;
}

// Section `section` (0, 1, 2) of a branch with coefficient c: its output at a sample from its
// input there (in) and one sample before (in_before) and its own output one sample before.
// The filter is specified on 32-bit two's-complement words, so the sums wrap.
static inline int32_t section_output(int section, int32_t c, int32_t in_before, int32_t in,
				     int32_t out_before)
{
	const int32_t d =
	    static_cast<int32_t>(static_cast<uint32_t>(in) - static_cast<uint32_t>(out_before));
	// The first section rounds to nearest; the others drop the fraction bits, rounding
	// negative differences one unit up.
	const int32_t q = section == 0 ? static_cast<int32_t>(static_cast<uint32_t>(d) + 8192) >> 14
				       : (d >> 14) + (d < 0);
	return static_cast<int32_t>(static_cast<uint32_t>(in_before) +
				    static_cast<uint32_t>(c) * static_cast<uint32_t>(q));
}

// A section's output in Q14 as an output sample, saturated to 16 bits.
static inline int16_t output_sample(int32_t v)
{
	v >>= 14;
	return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Output samples 2k and 2k + 1 of `samples` input samples into out + 4k (any alignment); w is
// the state's eight words (the odd branch's, then the even branch's: the previous scaled input
// and the previous outputs of the three sections), updated. Input sample k is read before
// output k is written, so the output may run into the input behind the sample being read (the
// in-place layout).
using upsample_fn = void (*)(unsigned char *out, const unsigned char *in, int samples,
			     int32_t w[8]);
void upsample_block(unsigned char *out, const unsigned char *in, int samples, int32_t w[8]);
void upsample_block_scalar(unsigned char *out, const unsigned char *in, int samples, int32_t w[8]);

// The variants this CPU can run, the one upsample_block uses first (the scalar statement is
// not among them unless it is that one); *count is set to their number.
struct upsample_variant {
	const char *name;
	upsample_fn run;
};
const upsample_variant *upsample_variants(int *count);

#if defined(__x86_64__)
void upsample_block_sse2(unsigned char *out, const unsigned char *in, int samples, int32_t w[8]);
void upsample_block_avx2(unsigned char *out, const unsigned char *in, int samples, int32_t w[8]);
#elif defined(__arm__)
void upsample_block_neon(unsigned char *out, const unsigned char *in, int samples, int32_t w[8]);
#endif

} // namespace cambase::media

#endif
