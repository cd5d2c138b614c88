// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Does a run of bytes look like UTF-8?
#include "utf8_internal.h"

#include <cambase/charset.h>

using namespace cambase::charset;

namespace
{

bool is_continuation(unsigned char c)
{
	return (c & 0xC0) == 0x80;
}

} // namespace

extern "C" {

int isUTF8Byte(const void *p, int following)
{
	if (!p || following <= 0)
		return 0; // the last byte of a run never counts
	auto *b = static_cast<const unsigned char *>(p);
	if (b[0] <= 0x7E)
		return 1;
	if (b[0] >= 0xE0 && b[0] <= 0xEF) {
		if (following == 1 || !is_continuation(b[1]) || !is_continuation(b[2]))
			return 0;
		return decode_utf8(b).unit < 0x800 ? 0 : 3; // overlong forms are refused
	}
	if (b[0] >= 0xC0 && b[0] <= 0xDF) {
		if (!is_continuation(b[1]))
			return 0;
		return decode_utf8(b).unit < 0x80 ? 0 : 2;
	}
	return 0;
}

int isUTF8Bytes(const void *p, int len)
{
	if (!p || len <= 1)
		return 0;
	auto *b = static_cast<const unsigned char *>(p);
	if (len > 3 && has_utf8_bom(b))
		return 1;
	int score = 0; // bytes that belong to valid characters
	for (int a = 0; a < len;) {
		const int r = isUTF8Byte(b + a, len - 1 - a);
		if (r > 0) {
			score += r;
			a += r;
		} else {
			a++;
		}
	}
	return score > len / 4 ? 1 : 0;
}

} // extern "C"
