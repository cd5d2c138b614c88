// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Text section: a camera name kept in GB2312 (an older configuration or a GB2312 client) is
 * shown as UTF-8, and UTF-8 goes back to GB2312 for the on-screen display.
 */
#include "camd.h"

#include <cambase/charset.h>

#include <stdio.h>
#include <string.h>

static void print_bytes(const char *label, const unsigned char *p, int len)
{
	int i;

	printf("%s", label);
	for (i = 0; i < len; i++)
		printf(" %02X", p[i]);
	printf("\n");
}

int camd_text(void)
{
	/*
	 * "云台摄像机 PTZ" (pan/tilt camera) in GB2312. The converters read their input up to its
	 * NUL byte: pass a NUL-terminated text and its length.
	 */
	static const char gb2312[] = "\xD4\xC6\xCC\xA8\xC9\xE3\xCF\xF1\xBB\xFA PTZ";
	const int gb2312_len = (int)sizeof(gb2312) - 1;
	static const char expected_utf8[] = "\xe4\xba\x91\xe5\x8f\xb0\xe6\x91\x84\xe5\x83\x8f"
					    "\xe6\x9c\xba PTZ";
	unsigned char utf8[64], back[64], euro[8];
	int utf8_len, back_len, euro_len, ok;

	camd_section("Text: a camera name from a GB2312 source shown as UTF-8, and back");
	print_bytes("GB2312 bytes:", (const unsigned char *)gb2312, gb2312_len);
	printf("isGB2312Bytes: %s (ask it first: isUTF8Bytes says %s, as ASCII counts as UTF-8)\n",
	       isGB2312Bytes(gb2312, gb2312_len) ? "yes" : "no",
	       isUTF8Bytes(gb2312, gb2312_len) ? "yes too" : "no");

	/* Results count the terminator. */
	utf8_len = charsetGB2312ToUTF8String(utf8, sizeof(utf8), gb2312, gb2312_len);
	printf("as UTF-8: \"%s\", %d characters in %d bytes\n", (const char *)utf8,
	       charsetUTF8StringLen(utf8), utf8_len - 1);

	back_len = charsetUTF8ToGB2312String(back, sizeof(back), utf8, utf8_len - 1);
	printf("back to GB2312 for the on-screen display: %s\n",
	       back_len - 1 == gb2312_len && memcmp(back, gb2312, (size_t)gb2312_len) == 0
		   ? "the same bytes"
		   : "DIFFERENT BYTES");

	euro_len = charsetUTF8ToGB2312String(euro, sizeof(euro), "\xe2\x82\xac", 3);
	print_bytes("the euro sign has no GB2312 code and becomes:", euro, euro_len - 1);

	ok = utf8_len == (int)sizeof(expected_utf8) && strcmp((char *)utf8, expected_utf8) == 0 &&
	     back_len - 1 == gb2312_len && memcmp(back, gb2312, (size_t)gb2312_len) == 0 &&
	     euro_len == 3 && euro[0] == 0xFF && euro[1] == 0xFF;
	return ok ? 0 : -1;
}
