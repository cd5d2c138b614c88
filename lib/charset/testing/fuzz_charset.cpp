// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Random bytes and random output sizes through every converter. The output buffer sits between
// guard bytes; each result is checked against the terminator rules and against what was written.
#include <cambase/charset.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t kGuard = 32;
constexpr unsigned char kFill = 0xA5;

void require(bool ok)
{
	if (!ok)
		abort();
}

// An output buffer of exactly `size` usable bytes with guards on both sides.
class Output
{
public:
	explicit Output(int size)
	    : size_(size > 0 ? static_cast<size_t>(size) : 0), bytes_(size_ + 2 * kGuard, kFill)
	{
	}
	unsigned char *data() { return bytes_.data() + kGuard; }
	// Nothing outside [0, written) changed.
	void check_untouched_beyond(int written) const
	{
		require(written >= 0 && static_cast<size_t>(written) <= size_);
		for (size_t i = 0; i < bytes_.size(); i++)
			if (i < kGuard || i >= kGuard + static_cast<size_t>(written))
				require(bytes_[i] == kFill);
	}
	const unsigned char *at(int i) const { return bytes_.data() + kGuard + i; }

private:
	size_t size_;
	std::vector<unsigned char> bytes_;
};

// Byte text of exactly its size plus the NUL, so ASan catches any read past it.
unsigned char *copy_cstr(const uint8_t *data, size_t n)
{
	auto *p = static_cast<unsigned char *>(malloc(n + 1));
	memcpy(p, data, n);
	p[n] = 0;
	return p;
}

// UCS-2 text: the even part of the data and the unit 0x0000.
unsigned char *copy_ucs2(const uint8_t *data, size_t n)
{
	n &= ~size_t{1};
	auto *p = static_cast<unsigned char *>(malloc(n + 2));
	memcpy(p, data, n);
	p[n] = p[n + 1] = 0;
	return p;
}

struct Params {
	int outsize[6];
	int inlen_slack[3];
};

int take(const uint8_t *&data, size_t &size)
{
	if (size == 0)
		return 0;
	size--;
	return *data++;
}

// Output sizes around the interesting small values, sometimes negative, up to a few hundred.
int pick_size(int r)
{
	return r < 16 ? r - 4 : r < 128 ? r - 16 : (r - 128) * 5;
}

void check_ucs2_result(const Output &out, int outsize, int r)
{
	const int even = outsize - outsize % 2;
	if (even < 2) {
		require(r == 0);
		out.check_untouched_beyond(0);
		return;
	}
	require(r >= 2 && r <= even && r % 2 == 0);
	require(*out.at(r - 2) == 0 && *out.at(r - 1) == 0);
	out.check_untouched_beyond(r);
}

// Byte output: r bytes written, the last the only NUL, and (optionally) only whole UTF-8 sequences.
void check_byte_result(const Output &out, int r, bool utf8, int max_chars)
{
	out.check_untouched_beyond(r);
	if (r == 0)
		return;
	require(*out.at(r - 1) == 0);
	require(strlen(reinterpret_cast<const char *>(out.at(0))) == static_cast<size_t>(r - 1));
	int chars = 0;
	for (int i = 0; i < r - 1; chars++) {
		const unsigned char c = *out.at(i);
		int n = 1;
		if (utf8)
			n = c < 0x80 ? 1 : c >= 0xE0 ? 3 : 2;
		else if (c >= 0x80)
			n = 2;
		require(i + n <= r - 1);
		i += n;
	}
	require(chars <= max_chars);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Params p;
	for (int &s : p.outsize)
		s = pick_size(take(data, size));
	for (int &s : p.inlen_slack)
		s = take(data, size) % 12 - 4; // inlen from len - 4 to len + 7
	const int len = static_cast<int>(size);

	unsigned char *text = copy_cstr(data, size);
	unsigned char *units = copy_ucs2(data, size);
	const int ucs2_len = static_cast<int>(size & ~size_t{1});

	{
		Output out(p.outsize[0]);
		const int r =
		    charsetUTF8ToUCS2String(out.data(), p.outsize[0], text, len + p.inlen_slack[0]);
		check_ucs2_result(out, p.outsize[0], r);
	}
	{
		Output out(p.outsize[1]);
		const int r = charsetUCS2ToUTF8String(out.data(), p.outsize[1], units,
						      ucs2_len + p.inlen_slack[1]);
		require(p.outsize[1] > 0 ? r >= 1 : r == 0);
		check_byte_result(out, r, true, 1 << 20);
	}
	{
		Output out(p.outsize[2]);
		const int inlen = len + p.inlen_slack[2];
		const int r = charsetGB2312ToUCS2String(out.data(), p.outsize[2], text, inlen);
		if (inlen <= 0) {
			require(r == 0);
			out.check_untouched_beyond(0);
		} else {
			check_ucs2_result(out, p.outsize[2], r);
		}
	}
	{
		Output out(p.outsize[3]);
		const int r = charsetUCS2ToGB2312String(out.data(), p.outsize[3], units);
		require(p.outsize[3] > 1 ? r >= 1 : r == 0);
		check_byte_result(out, r, false, 1 << 20);
	}
	{
		Output out(p.outsize[4]);
		const int r = charsetUTF8ToGB2312String(out.data(), p.outsize[4], text, len);
		check_byte_result(out, r, false, 127);
	}
	{
		Output out(p.outsize[5]);
		const int r = charsetGB2312ToUTF8String(out.data(), p.outsize[5], text, len);
		check_byte_result(out, r, true, 127);
	}

	// Counting and detection read only inside the text.
	require(charsetUTF8StringLen(text) <= len);
	unsigned char unit[2];
	const int consumed = charsetUTF8ToUCS2(unit, text);
	require(consumed >= 1 && consumed <= 4);
	free(text);
	free(units);

	auto *run = static_cast<unsigned char *>(malloc(size ? size : 1));
	if (size)
		memcpy(run, data, size);
	require((isUTF8Bytes(run, len) | isGB2312Bytes(run, len)) <= 1);
	for (int a = 0; a < len; a++) {
		const int u = isUTF8Byte(run + a, len - 1 - a);
		const int g = isGB2312Byte(run + a, len - 1 - a);
		require(u >= 0 && u <= 3 && a + u <= len && (g == 0 || g == 2) && a + g <= len);
	}
	free(run);
	return 0;
}
