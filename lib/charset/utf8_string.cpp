// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// UTF-8 strings: character count and conversion to and from UCS-2 text.
#include "utf8_ucs2_ssse3.h"
#include "utf8_units.h"

#include <cambase/charset.h>

#include <cstring>

using namespace cambase::charset;

extern "C" {

int charsetUTF8StringLen(const void *utf8)
{
	if (!utf8)
		return 0;
	auto *p = static_cast<const unsigned char *>(utf8);
	size_t left = strlen(reinterpret_cast<const char *>(p));
	skip_utf8_bom(p, left);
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
	skip_utf8_bom(src, inlen);
	const int size = outsize - outsize % 2;
	if (size < 2)
		return 0;
	if (src[0] == 0 || size == 2) {
		store_unit(dst, 0);
		return 2;
	}
	const int max_units = (size - 2) / 2;
	int pos = 0;
#ifdef CAMBASE_UTF8_UCS2_SSSE3
	if (kHasUtf8ToUcs2Ssse3)
		pos = 2 * utf8_to_ucs2_ssse3(dst, src, inlen, max_units);
	else
#endif
		for_each_utf8_unit(src, inlen, max_units, [&](uint16_t unit) {
			store_unit(dst + pos, unit);
			pos += 2;
			return true;
		});
	store_unit(dst + pos, 0);
	return pos + 2;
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
		if (unit == 0 || !put_utf8(dst, &pos, outsize, unit))
			break;
		at += 2;
		if (at >= inlen)
			break;
	}
	dst[pos] = 0;
	return pos + 1;
}

} // extern "C"
