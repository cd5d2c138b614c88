// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// GB2312 to and from UTF-8 directly, unit by unit, with the results of the two-step conversions
// through a 256-byte UCS-2 buffer: 127 characters at most, and each step's rules.
#include "gb2312_units.h"
#include "utf8_units.h"

#include <cambase/charset.h>

using namespace cambase::charset;

namespace
{

// The units a 256-byte UCS-2 buffer holds beside its terminator.
constexpr int kStepUnits = 127;

} // namespace

extern "C" {

int charsetUTF8ToGB2312String(void *out, int outsize, const void *in, int inlen)
{
	if (!in || !out || outsize <= 1)
		return 0;
	auto *dst = static_cast<unsigned char *>(out);
	auto *src = static_cast<const unsigned char *>(in);
	if (inlen > 2 && has_utf8_bom(src)) {
		src += 3;
		inlen -= 3;
	}
	const int room = outsize - 1; // the last byte is kept for the terminator
	int pos = 0;
	if (src[0] != 0) {
		// A unit 0 (an overlong NUL) ends the UCS-2 text of the first step.
		for_each_utf8_unit(src, inlen, kStepUnits, [&](uint16_t unit) {
			return unit != 0 && put_gb2312(dst, &pos, room, unit);
		});
	}
	dst[pos] = 0;
	return pos + 1;
}

int charsetGB2312ToUTF8String(void *out, int outsize, const void *in, int inlen)
{
	if (!in || inlen <= 0 || !out || outsize <= 0)
		return 0;
	auto *dst = static_cast<unsigned char *>(out);
	int pos = 0;
	// GB2312 gives no unit 0 before its NUL byte.
	for_each_gb2312_unit(static_cast<const unsigned char *>(in), inlen, kStepUnits,
			     [&](uint16_t unit) { return put_utf8(dst, &pos, outsize, unit); });
	dst[pos] = 0;
	return pos + 1;
}

} // extern "C"
