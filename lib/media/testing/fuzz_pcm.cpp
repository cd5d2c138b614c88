// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// PCM resampling on arbitrary bytes, lengths and block splits. Upsampling a stream in blocks
// of whole samples with the carried state gives the same output as one call over all of it;
// any length (odd ones too) stays inside its 2 * len buffer; halving matches its formula.
#include "testing/fuzz_input.h"
#include <cambase/audio_pcm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// The input in the first len bytes of an exactly 2 * len byte block.
std::vector<uint8_t> upsample(const uint8_t *in, int len, pcm_upsample_state *state)
{
	auto *block = static_cast<uint8_t *>(malloc(2 * static_cast<size_t>(len)));
	memcpy(block, in, static_cast<size_t>(len));
	FUZZ_REQUIRE(audio_pcm_double_upsample(block, len, state) == 2 * len);
	std::vector<uint8_t> out(block, block + 2 * len);
	free(block);
	return out;
}

void check_upsample(const uint8_t *pcm, size_t n, const uint8_t *cuts, size_t ncuts)
{
	pcm_upsample_state whole_state;
	FUZZ_REQUIRE(audio_pcm_double_upsample_init(&whole_state, sizeof(whole_state)) == 0);
	int whole_len = static_cast<int>(n & ~size_t{1});
	if (whole_len == 0) {
		FUZZ_REQUIRE(audio_pcm_double_upsample(nullptr, 0, &whole_state) == -1);
		return;
	}
	std::vector<uint8_t> whole = upsample(pcm, whole_len, &whole_state);

	// The same stream in blocks whose sizes (in samples) come from the cut bytes.
	pcm_upsample_state state;
	FUZZ_REQUIRE(audio_pcm_double_upsample_init(&state, sizeof(state)) == 0);
	std::vector<uint8_t> joined;
	int done = 0;
	for (size_t i = 0; done < whole_len; i++) {
		int samples = ncuts ? 1 + cuts[i % ncuts] % 64 : whole_len / 2;
		int len = std::min(2 * samples, whole_len - done);
		std::vector<uint8_t> part = upsample(pcm + done, len, &state);
		joined.insert(joined.end(), part.begin(), part.end());
		done += len;
	}
	FUZZ_REQUIRE(joined == whole);
	FUZZ_REQUIRE(memcmp(state.word, whole_state.word, sizeof(state.word)) == 0);

	// An odd length: the extra byte rides along unfiltered, nothing is written outside.
	if (n % 2 == 1) {
		pcm_upsample_state odd;
		audio_pcm_double_upsample_init(&odd, sizeof(odd));
		upsample(pcm, static_cast<int>(n), &odd);
	}
}

void check_downsample(const uint8_t *pcm, size_t n)
{
	auto *block = static_cast<uint8_t *>(malloc(n ? n : 1));
	memcpy(block, pcm, n);
	int len = static_cast<int>(n);
	int got = audio_pcm_half_downsample(block, len);
	if (len == 0) {
		FUZZ_REQUIRE(got == -1);
		free(block);
		return;
	}
	FUZZ_REQUIRE(got == len / 2);
	size_t samples = n / 2;
	for (size_t k = 0; 2 * k + 1 < samples; k++) {
		int16_t a, b, out;
		memcpy(&a, pcm + 4 * k, 2);
		memcpy(&b, pcm + 4 * k + 2, 2);
		memcpy(&out, block + 2 * k, 2);
		FUZZ_REQUIRE(out == (a + b) / 2);
	}
	if (samples % 2 == 1)
		FUZZ_REQUIRE(memcmp(block + 2 * (samples / 2), pcm + 2 * (samples - 1), 2) == 0);
	free(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 8192)
		return 0;
	// First byte: how many of the following bytes are block sizes.
	size_t ncuts = std::min<size_t>(data[0] % 8, size - 1);
	const uint8_t *cuts = data + 1;
	const uint8_t *pcm = data + 1 + ncuts;
	size_t n = size - 1 - ncuts;
	check_upsample(pcm, n, cuts, ncuts);
	check_downsample(pcm, n);
	return 0;
}
