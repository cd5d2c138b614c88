/*
 * Converts one mixed Chinese and ASCII text from UTF-8 to GB2312, then from those GB2312 bytes to
 * UCS-2 and back to UTF-8, printing each stage. The returned lengths include the terminator, so it
 * is subtracted before bytes are printed or converted further. Only the round trip and the
 * replacement of an unmappable character decide the result.
 */
#include "demo.h"

#include <cambase/charset.h>

#include <stdio.h>
#include <string.h>

static void print_hex(const char *label, const unsigned char *p, int len)
{
	int i;

	printf("%s", label);
	for (i = 0; i < len; i++)
		printf(" %02X", p[i]);
	printf("\n");
}

int demo_charset(void)
{
	/* "云台摄像机 PTZ" (pan/tilt camera) in UTF-8 */
	static const char utf8[] = "\xe4\xba\x91\xe5\x8f\xb0\xe6\x91\x84\xe5\x83\x8f"
				   "\xe6\x9c\xba PTZ";
	unsigned char gb[64], back[64], ucs2[64];
	int gb_len, back_len, ucs2_len;
	int ok = 1;

	printf("UTF-8 text of %d characters, looks like UTF-8: %d, like GB2312: %d\n",
	       charsetUTF8StringLen(utf8), isUTF8Bytes(utf8, (int)strlen(utf8)),
	       isGB2312Bytes(utf8, (int)strlen(utf8)));

	gb_len = charsetUTF8ToGB2312String(gb, sizeof(gb), utf8, (int)strlen(utf8));
	print_hex("as GB2312:", gb, gb_len - 1);
	printf("GB2312 bytes: isGB2312Bytes %d, isUTF8Bytes %d (its ASCII counts as UTF-8)\n",
	       isGB2312Bytes(gb, gb_len - 1), isUTF8Bytes(gb, gb_len - 1));

	ucs2_len = charsetGB2312ToUCS2String(ucs2, sizeof(ucs2), gb, gb_len - 1);
	/* The UCS-2 terminator takes two bytes, hence minus 2. */
	print_hex("as UCS-2 (little-endian):", ucs2, ucs2_len - 2);

	back_len = charsetGB2312ToUTF8String(back, sizeof(back), gb, gb_len - 1);
	printf("back to UTF-8: \"%s\" (%d bytes with the terminator)\n", (const char *)back,
	       back_len);
	/* 15 bytes of Chinese, 4 of " PTZ" and the terminator make 20, which back_len must equal. */
	ok &= back_len == (int)sizeof(utf8) && memcmp(back, utf8, sizeof(utf8)) == 0;

	/* A character outside GB2312 (the euro sign) becomes FF FF. */
	gb_len = charsetUTF8ToGB2312String(gb, sizeof(gb), "\xe2\x82\xac" "5", 4);
	print_hex("\"\xe2\x82\xac" "5\" as GB2312:", gb, gb_len - 1);
	ok &= gb_len == 4 && gb[0] == 0xFF && gb[1] == 0xFF && gb[2] == '5';
	return ok ? 0 : 1;
}
