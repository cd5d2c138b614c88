// 2:1 and 1:2 sample-rate conversion of mono 16-bit PCM in place.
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

// One branch of the polyphase filter: three first-order allpass sections in a chain. s[0] is
// the previous scaled input, s[1..3] the previous outputs of the sections.
struct allpass_chain {
	int32_t c1, c2, c3;

	int16_t step(int32_t *s, int32_t in) const
	{
		int32_t t1 = add(s[0], mul(c1, (add(sub(in, s[1]), 8192)) >> 14));
		int32_t t2 = add(s[1], mul(c2, r(sub(t1, s[2]))));
		s[3] = add(s[2], mul(c3, r(sub(t2, s[3]))));
		s[0] = in;
		s[1] = t1;
		s[2] = t2;
		return saturate(s[3] >> 14);
	}
};

constexpr allpass_chain even_branch{821, 6110, 12382};
constexpr allpass_chain odd_branch{3050, 9368, 15063};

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
	for (int k = 0; k < len / 2; k++) {
		int32_t x = add(mul(load(in + 2 * k), 16384), 16384);
		store(p + 4 * k, even_branch.step(w + 4, x));
		store(p + 4 * k + 2, odd_branch.step(w, x));
	}
	memcpy(state->word, w, sizeof w);
	return 2 * len;
}

} // extern "C"
