// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The upsampler's filter one branch after the other, on plain 32-bit integers.
#include "pcm_upsample.h"

namespace cambase::media
{
namespace
{

// The filter is specified on 32-bit two's-complement words; these keep that meaning (wrap
// instead of undefined behaviour) should a sum ever leave the range.
int32_t add(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t mul(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Drops the 14 fraction bits, rounding negative differences one unit up.
int32_t r(int32_t d)
{
	return d < 0 ? (d >> 14) + 1 : d >> 14;
}

int16_t saturate(int32_t v)
{
	return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// One branch: s[0] is the previous scaled input, s[1..3] the previous outputs of the sections.
int16_t step(const int32_t *c, int32_t *s, int32_t in)
{
	int32_t t1 = add(s[0], mul(c[0], (add(sub(in, s[1]), 8192)) >> 14));
	int32_t t2 = add(s[1], mul(c[1], r(sub(t1, s[2]))));
	s[3] = add(s[2], mul(c[2], r(sub(t2, s[3]))));
	s[0] = in;
	s[1] = t1;
	s[2] = t2;
	return saturate(s[3] >> 14);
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
