// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// upsample_block: the first of the variants this CPU can run, chosen at the first call.
#include "pcm_upsample.h"

#include <atomic>

namespace cambase::media
{

void upsample_block(unsigned char *out, const unsigned char *in, int samples, int32_t w[8])
{
	// Racing first calls pick the same variant, so a plain atomic store is enough; a
	// function-local static would need the C++ runtime's guards, which the uClibc-ng
	// build does not link.
	static std::atomic<upsample_fn> chosen{nullptr};
	upsample_fn best = chosen.load(std::memory_order_relaxed);
	if (!best) {
		int count = 0;
		best = upsample_variants(&count)[0].run;
		chosen.store(best, std::memory_order_relaxed);
	}
	best(out, in, samples, w);
}

} // namespace cambase::media
