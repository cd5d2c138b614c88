// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The upsampler's filter one branch after the other, on plain 32-bit integers.
#include "pcm_upsample.h"

namespace cambase::media
{
namespace
{

// One branch: s[0] is the previous scaled input, s[1..3] the previous outputs of the sections.
int16_t step(const int32_t *c, int32_t *s, int32_t in)
{
	const int32_t t1 = section_output(0, c[0], s[0], in, s[1]);
	const int32_t t2 = section_output(1, c[1], s[1], t1, s[2]);
	s[3] = section_output(2, c[2], s[2], t2, s[3]);
	s[0] = in;
	s[1] = t1;
	s[2] = t2;
	return output_sample(s[3]);
}

void store(unsigned char *p, int16_t v)
{
	memcpy(p, &v, sizeof v);
}

} // namespace

void upsample_block_scalar(unsigned char *out, const unsigned char *in, int samples, int32_t w[8])
{
	for (int k = 0; k < samples; k++) {
		const int32_t x = scaled_input(in, k);
		store(out + 4 * k, step(kEvenCoef, w + 4, x));
		store(out + 4 * k + 2, step(kOddCoef, w, x));
	}
}

} // namespace cambase::media
