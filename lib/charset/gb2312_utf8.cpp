// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// GB2312 to and from UTF-8 directly, unit by unit, with the results of the two-step conversions
// through a 256-byte UCS-2 buffer: 127 characters at most, and each step's rules.
#include "gb2312_units.h"
#include "utf8_form.h"
#include "utf8_units.h"

#include <cambase/charset.h>

using namespace cambase::charset;

namespace
{

// The units a 256-byte UCS-2 buffer holds beside its terminator.
constexpr int kStepUnits = 127;

} // namespace

// Each conversion starts on a cache line: where unrelated code before it left its loop, the
// loop's speed moved by 5 to 10 %.
#define CAMBASE_CACHE_LINE_ALIGNED __attribute__((aligned(64)))

extern "C" {

CAMBASE_CACHE_LINE_ALIGNED int charsetUTF8ToGB2312String(void *out, int outsize, const void *in,
							 int inlen)
{
	if (!in || !out || outsize <= 1)
		return 0;
	auto *dst = static_cast<unsigned char *>(out);
	auto *src = static_cast<const unsigned char *>(in);
	skip_utf8_bom(src, inlen);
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

CAMBASE_CACHE_LINE_ALIGNED int charsetGB2312ToUTF8String(void *out, int outsize, const void *in,
							 int inlen)
{
	if (!in || inlen <= 0 || !out || outsize <= 0)
		return 0;
	auto *dst = static_cast<unsigned char *>(out);
	const auto *src = static_cast<const unsigned char *>(in);
	int pos = 0;
	// The cells' UTF-8 forms are looked up, not encoded from their units; GB2312 gives no
	// unit 0 before its NUL byte.
	if (outsize > 3 * kStepUnits + 1) {
		// Every character the step carries, three bytes each at most, and the terminator
		// fit.
		for_each_gb2312_char<Gb2312AsUtf8Forms>(src, inlen, kStepUnits, [&](uint32_t form) {
			pos += static_cast<int>(store_utf8_form(dst + pos, form));
			return true;
		});
	} else {
		for_each_gb2312_char<Gb2312AsUtf8Forms>(src, inlen, kStepUnits, [&](uint32_t form) {
			if (pos + static_cast<int>(utf8_form_length(form)) >= outsize)
				return false; // the character and the terminator would not both fit
			pos += static_cast<int>(store_utf8_form(dst + pos, form));
			return pos < outsize - 1;
		});
	}
	dst[pos] = 0;
	return pos + 1;
}

} // extern "C"
