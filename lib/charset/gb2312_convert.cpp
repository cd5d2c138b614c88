// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// GB2312 text to UCS-2 and back.
#include "gb2312_units.h"

#include <cambase/charset.h>

using namespace cambase::charset;

extern "C" {

int charsetGB2312ToUCS2String(void *out, int outsize, const void *in, int inlen)
{
	if (!out || !in || inlen <= 0)
		return 0;
	const int size = outsize - outsize % 2;
	if (size < 2)
		return 0;
	auto *dst = static_cast<unsigned char *>(out);
	auto *src = static_cast<const unsigned char *>(in);
	int pos = 0;
	// (size - 2) / 2 units: an output of 2 bytes gets only the terminator.
	for_each_gb2312_unit(src, inlen, (size - 2) / 2, [&](uint16_t unit) {
		store_unit(dst + pos, unit);
		pos += 2;
		return true;
	});
	store_unit(dst + pos, 0);
	return pos + 2;
}

int charsetUCS2ToGB2312String(void *out, int outsize, const void *in)
{
	if (!out || !in || outsize <= 1)
		return 0;
	auto *dst = static_cast<unsigned char *>(out);
	auto *src = static_cast<const unsigned char *>(in);
	const int room = outsize - 1; // the last byte is kept for the terminator
	int pos = 0;
	for (const unsigned char *p = src;; p += 2) {
		const uint16_t unit = load_unit(p);
		if (unit == 0 || !put_gb2312(dst, &pos, room, unit))
			break;
	}
	dst[pos] = 0;
	return pos + 1;
}

} // extern "C"
