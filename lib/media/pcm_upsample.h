// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The 2x upsampler's filter over a block: two branches of three first-order allpass sections
// (Q14 coefficients), one output sample each per input sample. The branches have the same
// structure with different constants, so where the target has a SIMD unit they run as the two
// lanes of one register (upsample_block); upsample_block_scalar is the plain statement of the
// arithmetic, used where there is no SIMD unit and as the reference the lanes must match.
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
inline int32_t scaled_input(const unsigned char *in, int k)
{
	int16_t x;
	memcpy(&x, in + 2 * k, sizeof x);
	return static_cast<int32_t>(x) * 16384 + 16384;
}

// Output samples 2k and 2k + 1 of `samples` input samples into out + 4k (any alignment); w is
// the state's eight words, updated. Input sample k is read before output k is written, so the
// output may run into the input behind the sample being read (the in-place layout).
void upsample_block(unsigned char *out, const unsigned char *in, int samples, int32_t w[8]);
void upsample_block_scalar(unsigned char *out, const unsigned char *in, int samples, int32_t w[8]);

} // namespace cambase::media

#endif
