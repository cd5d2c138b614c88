// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The 2x PCM upsampler beside speexdsp's resampler (8 kHz to 16 kHz, quality 3 and 10), in
// blocks of 20 ms of mono 16-bit audio. Figures are input samples per second.
#include <cambase/audio_pcm.h>

#ifdef HAVE_SPEEXDSP
#include <speex/speex_resampler.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;
constexpr int kBlock = 160; // 20 ms at 8 kHz
constexpr auto kRunFor = std::chrono::milliseconds(500);

std::vector<int16_t> test_signal()
{
	// Fifty whole blocks, 8000 samples, or one second at 8 kHz.
	std::vector<int16_t> s(kBlock * 50);
	uint32_t noise = 1;
	for (size_t i = 0; i < s.size(); i++) {
		noise = noise * 1103515245u + 12345u;
		// The noise term lies between 0 and 1999, so the sum stays within -18000 and 19999 and the
		// cast to 16 bits cannot overflow.
		double v = 12000.0 * std::sin(i * 0.31) + 6000.0 * std::sin(i * 1.7) +
			   static_cast<double>(static_cast<int>(noise >> 16) % 2000);
		s[i] = static_cast<int16_t>(v);
	}
	return s;
}

// Volatile, so that the compiler must store a sample of each result and cannot drop the conversion
// as unused.
volatile int16_t sink;

// Runs convert over whole passes of the signal and reads the clock only between passes. The last
// pass may end after kRunFor, so the rate is divided by the time really elapsed.
template <class F> double samples_per_second(const std::vector<int16_t> &in, F &&convert)
{
	long samples = 0;
	auto start = clock_type::now();
	auto until = start + kRunFor;
	while (clock_type::now() < until) {
		for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
			convert(&in[at]);
			samples += kBlock;
		}
	}
	return samples / std::chrono::duration<double>(clock_type::now() - start).count();
}

} // namespace

int main()
{
	const std::vector<int16_t> in = test_signal();
	int16_t buf[2 * kBlock];
	pcm_upsample_state st;
	audio_pcm_double_upsample_init(&st, sizeof st);
	double ours = samples_per_second(in, [&](const int16_t *block) {
		// The upsampler works in place and overwrites its input, so each block is copied in
		// afresh; the copy counts towards the measured time.
		memcpy(buf, block, sizeof(int16_t) * kBlock);
		audio_pcm_double_upsample(buf, kBlock * 2, &st);
		sink = buf[kBlock];
	});
	std::printf("audio_pcm_double_upsample    %14.0f samples/s\n", ours);
#ifdef HAVE_SPEEXDSP
	for (int quality : {3, 10}) {
		int err = 0;
		SpeexResamplerState *rs = speex_resampler_init(1, 8000, 16000, quality, &err);
		if (!rs || err != 0) {
			std::printf("speex_resampler_init failed\n");
			return 1;
		}
		int16_t out[2 * kBlock + 16];
		double speex = samples_per_second(in, [&](const int16_t *block) {
			// Both lengths are set again for each block because speex overwrites them with the
			// samples consumed and produced.
			spx_uint32_t in_len = kBlock, out_len = sizeof out / sizeof out[0];
			speex_resampler_process_int(rs, 0, block, &in_len, out, &out_len);
			sink = out[0];
		});
		speex_resampler_destroy(rs);
		// The last figure is a ratio of rates: 200 against 100 samples/s would print 2.00x, so
		// above 1 means ours is faster.
		std::printf("speexdsp quality %-2d          %14.0f samples/s   ours %.2fx\n",
			    quality, speex, ours / speex);
	}
#else
	std::printf("speexdsp not available: no comparison\n");
#endif
	return 0;
}
