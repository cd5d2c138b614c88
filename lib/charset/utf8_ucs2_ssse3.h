// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The UTF-8 to UCS-2 string conversion with 16-byte windows of ASCII and three-byte characters
// decoded by SSSE3 byte shuffles (x86-64 only, chosen at run time: SSE2 is all x86-64
// guarantees).
#pragma once

#if defined(__x86_64__)
#define CAMBASE_UTF8_UCS2_SSSE3 1

namespace cambase::charset
{

// Whether this CPU has what utf8_to_ucs2_ssse3 uses (SSSE3 and POPCNT), found at load time.
extern const bool kHasUtf8ToUcs2Ssse3;

// The units of the text at src (the mark skipped, src[0] not NUL) as for_each_utf8_unit gives
// them, written to dst (room for max_units units, no terminator); returns their count.
int utf8_to_ucs2_ssse3(unsigned char *dst, const unsigned char *src, long inlen, int max_units);

} // namespace cambase::charset

#endif
