// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// upsample_block: the first of the variants this CPU can run, chosen at the first call.
#include "pcm_upsample.h"

namespace cambase::media
{

void upsample_block(unsigned char *out, const unsigned char *in, int samples, int32_t w[8])
{
	// A function-local static is initialised once, also when threads race to the first call.
	static const upsample_fn best = [] {
		int count = 0;
		return upsample_variants(&count)[0].run;
	}();
	best(out, in, samples, w);
}

} // namespace cambase::media
