// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// PCM rate halving and doubling: the documented sample values, saturation, block invariance
// and argument handling.
#include "pcm_upsample.h"

#include <cambase/audio_pcm.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace
{

// Drives the in-place halving and doubling functions through fixed sample tables, full-scale
// steps, random block splits and rejected arguments. The doubler's filter memory lives in a
// caller-owned state, so the helpers either carry one state from call to call or start from a
// freshly cleared one. That state must be initialised before its first block, and blocks must be
// fed in order. The assertion pins it to 32 bytes, the size the tests below pass as a literal.
static_assert(sizeof(pcm_upsample_state) == 32 && alignof(pcm_upsample_state) == 4);

int bytes(const std::vector<int16_t> &v)
{
	return static_cast<int>(v.size() * sizeof(int16_t));
}

// Upsamples `in` in one call with the given state; returns the output samples.
std::vector<int16_t> upsample(const std::vector<int16_t> &in, pcm_upsample_state *state)
{
	// The doubler returns 2 * len bytes in the same buffer and uses the upper half for its copy of
	// the input, so the room must be there before the call.
	std::vector<int16_t> buf(in.size() * 2);
	std::copy(in.begin(), in.end(), buf.begin());
	EXPECT_EQ(audio_pcm_double_upsample(buf.data(), bytes(in), state), 2 * bytes(in));
	return buf;
}

std::vector<int16_t> upsample_fresh(const std::vector<int16_t> &in)
{
	pcm_upsample_state st;
	// Filling the state with junk first proves that init clears it: any word left over would feed
	// into the first outputs.
	memset(&st, 0x5a, sizeof st);
	EXPECT_EQ(audio_pcm_double_upsample_init(&st, sizeof st), 0);
	return upsample(in, &st);
}

struct downsample_case {
	std::vector<int16_t> in;
	int len; // bytes handed over
	// May reach past the samples produced, to check that later ones stay as they were.
	std::vector<int16_t> out_prefix;
	int result;
};

TEST(PcmDownsample, AveragesPairsRoundingTowardZero)
{
	// The sum is divided, not shifted: -3 + -4 = -7 gives -3, where a shift would give -4. 32767 +
	// -32768 = -1 gives 0.
	const downsample_case cases[] = {
	    {{3, 4, -3, -4}, 8, {3, -3}, 4},
	    {{-1, 0, 1, 0}, 8, {0, 0}, 4},
	    {{32767, 32767, -32768, -32768, 32767, -32768}, 12, {32767, -32768, 0}, 6},
	    {{10, 20, 30}, 6, {15, 30}, 3},	// a lone last sample stands for itself
	    {{10, 20, 99}, 5, {15, 20, 99}, 2}, // the odd byte is ignored, the rest untouched
	    {{7}, 2, {7}, 1},
	};
	for (const auto &c : cases) {
		std::vector<int16_t> buf = c.in;
		EXPECT_EQ(audio_pcm_half_downsample(buf.data(), c.len), c.result);
		for (size_t i = 0; i < c.out_prefix.size(); i++)
			EXPECT_EQ(buf[i], c.out_prefix[i]) << "len " << c.len << " sample " << i;
	}
}

TEST(PcmDownsample, LenOneAndBadArguments)
{
	unsigned char buf[4] = {1, 2, 3, 4};
	// One byte holds no whole sample, so nothing is written and 1 / 2 = 0 is returned; this is not
	// an error.
	EXPECT_EQ(audio_pcm_half_downsample(buf, 1), 0);
	EXPECT_EQ(memcmp(buf, "\x01\x02\x03\x04", 4), 0);
	EXPECT_EQ(audio_pcm_half_downsample(nullptr, 4), -1);
	EXPECT_EQ(audio_pcm_half_downsample(buf, 0), -1);
	EXPECT_EQ(audio_pcm_half_downsample(buf, -4), -1);
	EXPECT_EQ(memcmp(buf, "\x01\x02\x03\x04", 4), 0);
}

TEST(PcmUpsample, TenSamplesOfAThousand)
{
	// The first value by hand: the scaled input is 1001 * 16384, the even sections yield 821821,
	// 305500 and 222876, and 222876 >> 14 is 13. The odd branch gives 97 from the same input.
	const std::vector<int16_t> want = {13,	 97,   336, 737, 1131, 1265, 1086, 858, 865,  1054,
					   1129, 1000, 894, 972, 1084, 1043, 936,  953, 1049, 1048};
	EXPECT_EQ(upsample_fresh(std::vector<int16_t>(10, 1000)), want);
}

TEST(PcmUpsample, ZeroInputSettlesAtOneBecauseOfTheOffset)
{
	// Silence enters the filter as 16384, which the final >> 14 turns into 1 once the sections
	// have filled; the first two inputs still give 0.
	std::vector<int16_t> want(24, 1);
	std::fill(want.begin(), want.begin() + 4, 0);
	EXPECT_EQ(upsample_fresh(std::vector<int16_t>(12, 0)), want);
}

TEST(PcmUpsample, FullScaleSaturatesInsteadOfWrapping)
{
	std::vector<int16_t> in(4, 0);
	in.insert(in.end(), 20, 32767);
	in.insert(in.end(), 20, -32768);
	std::vector<int16_t> out = upsample_fresh(in);
	int at_max = 0, at_min = 0;
	// Four zeros fill outputs 0 to 7 and the positive step starts at 8, so six outputs are left
	// for the transition; likewise 48 and 54 below.
	for (size_t i = 14; i < 48; i++) { // settled on +full scale
		EXPECT_GT(out[i], 20000) << i;
		at_max += out[i] == 32767;
	}
	for (size_t i = 54; i < 88; i++) { // settled on -full scale
		EXPECT_LT(out[i], -20000) << i;
		at_min += out[i] == -32768;
	}
	// A step overshoots, as 1265 for an input of 1000 shows above, so full scale must reach the
	// clamp. A wrapped value would change sign and fail the bounds in the loops.
	EXPECT_GT(at_max, 5);
	EXPECT_GT(at_min, 5);
}

TEST(PcmUpsample, RandomBlockSplitsGiveTheSameSamples)
{
	std::mt19937 rng(12345);
	for (int round = 0; round < 50; round++) {
		std::uniform_int_distribution<int> sample(-32768, 32767), count(1, 400);
		std::vector<int16_t> in(count(rng));
		// Every fifth round uses only the two extremes, so block splits also fall where outputs
		// are clamped. The state keeps the unclamped sums.
		for (auto &x : in)
			x = static_cast<int16_t>(round % 5 == 0 ? (sample(rng) < 0 ? -32768 : 32767)
								: sample(rng));
		std::vector<int16_t> whole = upsample_fresh(in);

		pcm_upsample_state st;
		ASSERT_EQ(audio_pcm_double_upsample_init(&st, sizeof st), 0);
		std::vector<int16_t> pieces;
		for (size_t at = 0; at < in.size();) {
			size_t n = std::min(
			    in.size() - at,
			    static_cast<size_t>(std::uniform_int_distribution<int>(1, 64)(rng)));
			std::vector<int16_t> block(in.begin() + at, in.begin() + at + n);
			// The shared state carries the filter across the block boundary; a fresh one here
			// would restart the transient.
			std::vector<int16_t> out = upsample(block, &st);
			pieces.insert(pieces.end(), out.begin(), out.end());
			at += n;
		}
		ASSERT_EQ(pieces, whole) << "round " << round;
	}
}

TEST(PcmUpsample, OddLengthFiltersOnlyWholeSamples)
{
	// len 1: the byte is copied, no sample is written, nothing enters the filter.
	pcm_upsample_state st{};
	unsigned char one[2] = {0xab, 0xcd};
	EXPECT_EQ(audio_pcm_double_upsample(one, 1, &st), 2);
	EXPECT_EQ(one[0], 0xab);
	EXPECT_EQ(one[1], 0xab);
	for (int32_t w : st.word)
		EXPECT_EQ(w, 0);

	// len 2k+1 gives the samples of len 2k and stays inside its 2 * len bytes.
	std::vector<int16_t> in = {1000, -2000, 3000};
	std::vector<int16_t> even = upsample_fresh(in);
	// Seven input bytes need 14; the other eight are guard bytes. The input copy starts at offset
	// 7, so its samples are misaligned, and its last byte lands at 13, beyond the 12 bytes of
	// output.
	std::vector<unsigned char> buf(2 * 7 + 8, 0xee);
	memcpy(buf.data(), in.data(), 6);
	buf[6] = 0x77;
	pcm_upsample_state fresh{};
	EXPECT_EQ(audio_pcm_double_upsample(buf.data(), 7, &fresh), 14);
	EXPECT_EQ(memcmp(buf.data(), even.data(), 12), 0);
	EXPECT_EQ(buf[13], 0x77) << "the odd byte is carried, not filtered";
	for (size_t i = 14; i < buf.size(); i++)
		EXPECT_EQ(buf[i], 0xee) << "wrote past 2 * len at " << i;
}

TEST(PcmUpsample, BadArgumentsChangeNothing)
{
	pcm_upsample_state st{};
	st.word[3] = 42;
	int16_t buf[4] = {5, 6, 0, 0};
	EXPECT_EQ(audio_pcm_double_upsample(nullptr, 4, &st), -1);
	EXPECT_EQ(audio_pcm_double_upsample(buf, 4, nullptr), -1);
	EXPECT_EQ(audio_pcm_double_upsample(buf, 0, &st), -1);
	EXPECT_EQ(audio_pcm_double_upsample(buf, -2, &st), -1);
	// 1073741824 doubled is one more than INT_MAX. The check has to come before the copy, since
	// this buffer holds only 8 bytes.
	EXPECT_EQ(audio_pcm_double_upsample(buf, INT_MAX / 2 + 1, &st), -1)
	    << "result would overflow";
	EXPECT_EQ(buf[0], 5);
	// With len 4 the input copy would start here and leave a 5, so the 0 shows that no copy was
	// made.
	EXPECT_EQ(buf[2], 0);
	EXPECT_EQ(st.word[3], 42);

	EXPECT_EQ(audio_pcm_double_upsample_init(nullptr, 32), -1);
	EXPECT_EQ(audio_pcm_double_upsample_init(&st, 0), -1);
	EXPECT_EQ(audio_pcm_double_upsample_init(&st, -1), -1);
	EXPECT_EQ(st.word[3], 42);
	// Exactly size bytes are cleared.
	unsigned char raw[40];
	memset(raw, 0xff, sizeof raw);
	EXPECT_EQ(audio_pcm_double_upsample_init(raw, 32), 0);
	for (size_t i = 0; i < sizeof raw; i++)
		EXPECT_EQ(raw[i], i < 32 ? 0 : 0xff) << i;
}

// Every filter variant this CPU can run (SIMD lanes where the target has them) against the
// scalar statement of the arithmetic: random samples with runs of full-scale values, random
// lengths (the variants work in groups of samples, fill and drain lanes, and hand short blocks
// on), odd addresses, and random state words, so that the wrap-around of the 32-bit sums is
// exercised as well as the saturation.
TEST(PcmUpsample, FilterMatchesTheScalarArithmeticBitForBit)
{
	int count = 0;
	const cambase::media::upsample_variant *variants =
	    cambase::media::upsample_variants(&count);
	ASSERT_GE(count, 1);
	std::mt19937 rng(2027);
	std::uniform_int_distribution<int> sample(-32768, 32767), len(0, 70), pick(0, 7);
	for (int round = 0; round < 3000; round++) {
		const int n = round % 50 == 0 ? 1000 + len(rng) : len(rng);
		std::vector<unsigned char> in(2 * static_cast<size_t>(n) + 1);
		for (int k = 0; k < n; k++) {
			const int kind = pick(rng);
			const int16_t v = static_cast<int16_t>(kind == 0   ? 32767
							       : kind == 1 ? -32768
									   : sample(rng));
			memcpy(&in[1 + 2 * static_cast<size_t>(k)], &v, sizeof v);
		}
		int32_t w_start[8], w_ref[8];
		for (int32_t &x : w_start)
			x = round % 2 ? static_cast<int32_t>(rng()) : sample(rng) * 16384;
		memcpy(w_ref, w_start, sizeof w_ref);
		std::vector<unsigned char> ref(4 * static_cast<size_t>(n) + 1, 0xA5);
		cambase::media::upsample_block_scalar(ref.data() + 1, in.data() + 1, n, w_ref);
		for (int v = 0; v < count; v++) {
			int32_t w[8];
			memcpy(w, w_start, sizeof w);
			std::vector<unsigned char> out(4 * static_cast<size_t>(n) + 1, 0xA5);
			variants[v].run(out.data() + 1, in.data() + 1, n, w);
			ASSERT_EQ(out, ref)
			    << variants[v].name << ", round " << round << ", " << n << " samples";
			ASSERT_EQ(memcmp(w, w_ref, sizeof w), 0)
			    << variants[v].name << ", round " << round;
		}
	}
}

// The filter variant is chosen at the first call; threads racing to make it (each test runs in
// a process of its own, so these are the first calls) must all get a whole choice.
TEST(PcmUpsample, ThreadsRacingToTheFirstCallFilterAlike)
{
	std::mt19937 rng(33);
	std::vector<int16_t> in(400);
	for (auto &x : in)
		x = static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
	std::vector<int16_t> want(2 * in.size());
	int32_t w[8] = {};
	cambase::media::upsample_block_scalar(reinterpret_cast<unsigned char *>(want.data()),
					      reinterpret_cast<const unsigned char *>(in.data()),
					      static_cast<int>(in.size()), w);

	constexpr int kThreads = 8;
	std::vector<std::vector<int16_t>> got(kThreads);
	std::latch start(kThreads);
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&, t] {
			pcm_upsample_state st{};
			std::vector<int16_t> buf(2 * in.size());
			std::copy(in.begin(), in.end(), buf.begin());
			start.arrive_and_wait();
			audio_pcm_double_upsample(buf.data(), bytes(in), &st);
			got[static_cast<size_t>(t)] = buf;
		});
	}
	for (auto &th : threads)
		th.join();
	for (int t = 0; t < kThreads; t++)
		EXPECT_EQ(got[static_cast<size_t>(t)], want) << "thread " << t;
}

} // namespace
