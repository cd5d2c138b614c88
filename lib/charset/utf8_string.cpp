// UTF-8 strings: character count and conversion to and from UCS-2 text.
#include "utf8_internal.h"

#include <cambase/charset.h>

#include <cstring>

using namespace cambase::charset;

namespace
{

bool is_real_ffff(const unsigned char *p)
{
	return p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBF;
}

} // namespace

extern "C" {

int charsetUTF8StringLen(const void *utf8)
{
	if (!utf8)
		return 0;
	auto *p = static_cast<const unsigned char *>(utf8);
	size_t left = strlen(reinterpret_cast<const char *>(p));
	if (left >= 3 && has_utf8_bom(p)) {
		p += 3;
		left -= 3;
	}
	int count = 0;
	while (left > 0) {
		const unsigned n = utf8_sequence_length(*p);
		if (n == 0 || n > left)
			break; // a bad lead byte or a truncated last character is not counted
		count++;
		p += n;
		left -= n;
	}
	return count;
}

int charsetUTF8ToUCS2String(void *out, int outsize, const void *in, int inlen)
{
	if (!out || !in)
		return 0;
	auto *dst = static_cast<unsigned char *>(out);
	auto *src = static_cast<const unsigned char *>(in);
	if (inlen > 2 && has_utf8_bom(src)) {
		src += 3;
		inlen -= 3;
	}
	const int size = outsize - outsize % 2;
	if (size < 2)
		return 0;
	if (src[0] == 0 || size == 2) {
		store_unit(dst, 0);
		return 2;
	}
	const int last_pos = size - 4; // the last unit position that leaves room for the terminator
	int pos = 0;
	long offset = 0; // input bytes consumed so far
	for (;;) {
		const unsigned char *seq_start = src + offset;
		const Utf8Sequence seq = decode_utf8(seq_start);
		offset += seq.length;
		// A broken last character is dropped. A sequence cut by the NUL byte (always an
		// invalid unit) ends the input as surely as inlen does: stepping over it would
		// read past the string.
		if (seq.unit == kInvalidUnit &&
		    (offset >= inlen || runs_into_nul(seq_start, seq.length)) &&
		    !is_real_ffff(seq_start)) {
			store_unit(dst + pos, 0);
			return pos + 2;
		}
		store_unit(dst + pos, seq.unit);
		if (src[offset] == 0 || pos >= last_pos) {
			store_unit(dst + pos + 2, 0);
			return pos + 4;
		}
		pos += 2;
	}
}

int charsetUCS2ToUTF8String(void *out, int outsize, const void *in, int inlen)
{
	if (!out || !in || outsize <= 0)
		return 0; // no room even for the terminator
	auto *dst = static_cast<unsigned char *>(out);
	auto *src = static_cast<const unsigned char *>(in);
	int pos = 0;
	for (int at = 0;;) {
		const uint16_t unit = load_unit(src + at);
		if (unit == 0)
			break;
		if (pos + static_cast<int>(utf8_encoded_length(unit)) >= outsize)
			break; // the character and the terminator would not both fit
		pos += static_cast<int>(encode_utf8(dst + pos, unit));
		at += 2;
		if (at >= inlen || pos >= outsize - 1)
			break;
	}
	dst[pos] = 0;
	return pos + 1;
}

} // extern "C"
