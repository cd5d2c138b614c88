// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Does a run of bytes look like GB2312 rather than UTF-8?
#include "gb2312_lookup.h"
#include "utf8_internal.h"

#include <cambase/charset.h>

using namespace cambase::charset;

extern "C" {

int isGB2312Byte(const void *p, int following)
{
	if (!p || following <= 0)
		return 0;
	auto *b = static_cast<const unsigned char *>(p);
	// Byte ranges only: an unassigned cell such as A2A1 still looks like GB2312.
	return is_gb2312_lead_range(b[0]) && is_gb2312_trail_range(b[1]) ? 2 : 0;
}

int isGB2312Bytes(const void *p, int len)
{
	if (!p || len <= 1)
		return 0;
	auto *b = static_cast<const unsigned char *>(p);
	if (len > 3 && has_utf8_bom(b))
		return 0;
	bool pair_seen = false;
	for (int a = 0; a < len;) {
		if (b[a] <= 0x7E) {
			a++;
			continue;
		}
		// One valid three-byte UTF-8 character rules GB2312 out, wherever it stands.
		if (len - a > 2 && isUTF8Byte(b + a, len - 1 - a) == 3)
			return 0;
		if (isGB2312Byte(b + a, len - 1 - a) == 2) {
			pair_seen = true;
			a += 2;
		} else {
			a++;
		}
	}
	return pair_seen ? 1 : 0;
}

} // extern "C"
