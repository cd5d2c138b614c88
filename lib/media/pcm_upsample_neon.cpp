// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The upsampler's two branches as the two lanes of NEON D registers: lane 0 the even outputs,
// lane 1 the odd ones. NEON's 32-bit multiply-accumulate wraps like the scalar code's arithmetic.
#include "pcm_upsample.h"

#include <arm_neon.h>

namespace cambase::media
{
namespace
{

int32x2_t pair(int32_t even, int32_t odd)
{
	const int32_t v[2] = {even, odd};
	return vld1_s32(v);
}

// s + c * r(d), where r(d) = (d >> 14) + 1 for negative d, else d >> 14: as c * (d >> 14)
// accumulated onto s plus c where d is negative, so that the sign's share is not on the
// multiply's path. Both forms are the same sum modulo 2^32.
int32x2_t plus_times_dropped(int32x2_t s, int32x2_t c, int32x2_t d)
{
	return vmla_s32(vadd_s32(s, vand_s32(vshr_n_s32(d, 31), c)), c, vshr_n_s32(d, 14));
}

} // namespace

void upsample_block_neon(unsigned char *out, const unsigned char *in, int samples, int32_t w[8])
{
	const int32x2_t c1 = pair(kEvenCoef[0], kOddCoef[0]);
	const int32x2_t c2 = pair(kEvenCoef[1], kOddCoef[1]);
	const int32x2_t c3 = pair(kEvenCoef[2], kOddCoef[2]);
	const int32x2_t half = vdup_n_s32(8192);
	int32x2_t s0 = pair(w[4], w[0]), s1 = pair(w[5], w[1]);
	int32x2_t s2 = pair(w[6], w[2]), s3 = pair(w[7], w[3]);
	for (int k = 0; k < samples; k++) {
		const int32x2_t x = vdup_n_s32(scaled_input(in, k));
		const int32x2_t d1 = vshr_n_s32(vadd_s32(vsub_s32(x, s1), half), 14);
		const int32x2_t t1 = vmla_s32(s0, c1, d1);
		const int32x2_t t2 = plus_times_dropped(s1, c2, vsub_s32(t1, s2));
		s3 = plus_times_dropped(s2, c3, vsub_s32(t2, s3));
		s0 = x;
		s1 = t1;
		s2 = t2;
		// Both lanes saturated to 16 bits: the even sample, then the odd.
		const int32x2_t o = vshr_n_s32(s3, 14);
		const int16x4_t o16 = vqmovn_s32(vcombine_s32(o, o));
		const int32_t both = vget_lane_s32(vreinterpret_s32_s16(o16), 0);
		memcpy(out + 4 * k, &both, sizeof both);
	}
	w[4] = vget_lane_s32(s0, 0), w[5] = vget_lane_s32(s1, 0);
	w[6] = vget_lane_s32(s2, 0), w[7] = vget_lane_s32(s3, 0);
	w[0] = vget_lane_s32(s0, 1), w[1] = vget_lane_s32(s1, 1);
	w[2] = vget_lane_s32(s2, 1), w[3] = vget_lane_s32(s3, 1);
}

const upsample_variant *upsample_variants(int *count)
{
	static const upsample_variant all[] = {{"neon", upsample_block_neon}};
	*count = 1;
	return all;
}

} // namespace cambase::media
