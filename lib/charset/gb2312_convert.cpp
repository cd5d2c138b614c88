// GB2312 text to UCS-2 and back.
#include "gb2312_lookup.h"
#include "utf8_internal.h"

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
	// Checked before each character, so that an output of 2 bytes gets only the terminator.
	for (long at = 0; pos < size - 2;) {
		const unsigned char c = src[at];
		if (c == 0)
			break;
		uint16_t unit;
		if (c < 0x80) {
			unit = c;
			at++;
		} else if (const int cell = gb2312_cell_index(c, src[at + 1]); cell != kNoCell) {
			unit = gUCS2Table[cell];
			at += 2;
		} else if (inlen - at < 2) {
			break; // a broken last byte is dropped
		} else {
			unit = kInvalidUnit;
			at++; // the next byte may start a character
		}
		store_unit(dst + pos, unit);
		pos += 2;
	}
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
		if (unit == 0)
			break;
		if (unit < 0x80) {
			if (pos + 1 > room)
				break;
			dst[pos++] = static_cast<unsigned char>(unit);
		} else {
			if (pos + 2 > room)
				break;
			const uint16_t code = gb2312_code_of(unit);
			// A character outside the set becomes FF FF.
			dst[pos++] = code ? static_cast<unsigned char>(code >> 8) : 0xFF;
			dst[pos++] = code ? static_cast<unsigned char>(code) : 0xFF;
		}
		if (pos >= room)
			break;
	}
	dst[pos] = 0;
	return pos + 1;
}

} // extern "C"
