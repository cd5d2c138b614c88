// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// 2:1 and 1:2 sample-rate conversion of mono 16-bit PCM in place.
#include "pcm_upsample.h"

#include <cambase/audio_pcm.h>

#include <limits.h>
#include <string.h>

namespace
{

// Samples are read and written through memcpy: with an odd length the input copy is not
// 2-byte aligned.
int16_t load(const unsigned char *p)
{
	int16_t v;
	memcpy(&v, p, sizeof v);
	return v;
}

void store(unsigned char *p, int16_t v)
{
	memcpy(p, &v, sizeof v);
}

} // namespace

extern "C" {

int audio_pcm_half_downsample(void *buf, int len)
{
	if (!buf || len <= 0)
		return -1;
	auto *p = static_cast<unsigned char *>(buf);
	int samples = len / 2;
	int k = 0;
	for (; 2 * k + 1 < samples; k++) {
		int32_t sum = load(p + 4 * k) + load(p + 4 * k + 2);
		store(p + 2 * k, static_cast<int16_t>(sum / 2));
	}
	// An odd sample count leaves one sample without a partner: it stands for itself.
	if (2 * k < samples)
		store(p + 2 * k, load(p + 4 * k));
	return len / 2;
}

int audio_pcm_double_upsample_init(void *state, int size)
{
	if (!state || size <= 0)
		return -1;
	memset(state, 0, static_cast<size_t>(size));
	return 0;
}

int audio_pcm_double_upsample(void *buf, int len, pcm_upsample_state *state)
{
	if (!buf || !state || len <= 0 || len > INT_MAX / 2)
		return -1;
	auto *p = static_cast<unsigned char *>(buf);
	// The output overruns the input from the second sample on, so the input is read from a
	// copy in the second half.
	memcpy(p + len, p, static_cast<size_t>(len));
	const unsigned char *in = p + len;

	int32_t w[8];
	memcpy(w, state->word, sizeof w);
	cambase::media::upsample_block(p, in, len / 2, w);
	memcpy(state->word, w, sizeof w);
	return 2 * len;
}

} // extern "C"
