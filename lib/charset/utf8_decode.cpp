// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// One UTF-8 character to UCS-2 and back.
#include "utf8_internal.h"

#include <cambase/charset.h>

using namespace cambase::charset;

extern "C" {

int charsetUTF8ToUCS2(void *ucs2, const void *utf8)
{
	if (!ucs2 || !utf8)
		return 0;
	const Utf8Sequence seq = decode_utf8(static_cast<const unsigned char *>(utf8));
	// The low byte goes first. A sequence that cannot be decoded still stores 0xFFFF and returns
	// its length, so the return value alone does not show failure.
	store_unit(static_cast<unsigned char *>(ucs2), seq.unit);
	return seq.length;
}

int charsetUCS2ToUTF8(void *utf8, unsigned short unit)
{
	if (!utf8)
		return 0;
	return static_cast<int>(encode_utf8(static_cast<unsigned char *>(utf8), unit));
}

} // extern "C"
