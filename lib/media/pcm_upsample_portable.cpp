// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// Targets without a SIMD unit the build knows: the branches one after the other.
#include "pcm_upsample.h"

namespace cambase::media
{

void upsample_block(unsigned char *out, const unsigned char *in, int samples, int32_t w[8])
{
	upsample_block_scalar(out, in, samples, w);
}

} // namespace cambase::media
