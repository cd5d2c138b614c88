// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The variants on x86-64: AVX2 where the CPU has it, SSE2 (every x86-64) otherwise.
#include "pcm_upsample.h"

namespace cambase::media
{

const upsample_variant *upsample_variants(int *count)
{
	static const upsample_variant all[] = {{"avx2", upsample_block_avx2},
					       {"sse2", upsample_block_sse2}};
	// Also false where the system does not save the AVX registers; the init makes the
	// answer right even if this runs before the compiler's runtime has set it up.
	__builtin_cpu_init();
	const int first = __builtin_cpu_supports("avx2") ? 0 : 1;
	*count = 2 - first;
	return all + first;
}

} // namespace cambase::media
