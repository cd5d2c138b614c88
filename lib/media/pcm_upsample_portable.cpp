// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// Targets without a SIMD unit the build knows: the branches one after the other.
#include "pcm_upsample.h"

namespace cambase::media
{

const upsample_variant *upsample_variants(int *count)
{
	static const upsample_variant all[] = {{"scalar", upsample_block_scalar}};
	*count = 1;
	return all;
}

} // namespace cambase::media
