// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The text encodings against their C library. The conversions use the library's own tables,
 * so what is checked here is that they come out the same on every C library: a mixed text
 * through every converter, and every GB2312 cell through GB2312 -> UCS-2 -> UTF-8 -> GB2312.
 * The C library's iconv is the reference where it knows the encoding (uClibc-ng's iconv has
 * UCS-2 but no GB2312: that comparison is skipped there).
 */
#include "testing/libc_check/check.h"

#include <cambase/charset.h>

#include <iconv.h>

/* "A", "é", "啊", "€", "中" in UTF-8, and as UCS-2 and GB2312 ("€" is outside GB2312). */
static const char mixed_utf8[] = "A\xc3\xa9\xe5\x95\x8a\xe2\x82\xac\xe4\xb8\xad";
static const unsigned char mixed_ucs2[] = {0x41, 0x00, 0xe9, 0x00, 0x4a, 0x55,
					   0xac, 0x20, 0x2d, 0x4e, 0x00, 0x00};
static const unsigned char mixed_gb2312[] = {0x41, 0xa8, 0xa6, 0xb0, 0xa1,
					     0xff, 0xff, 0xd6, 0xd0, 0x00};

/* iconv of in (n bytes) from one encoding to another; the output length, or -1. */
static long iconv_convert(const char *to, const char *from, const void *in, size_t n, void *out,
			  size_t size)
{
	iconv_t cd = iconv_open(to, from);
	if (cd == (iconv_t)-1)
		return -1;
	char *ip = (char *)in, *op = out;
	size_t il = n, ol = size;
	const size_t rc = iconv(cd, &ip, &il, &op, &ol);
	iconv_close(cd);
	return rc == (size_t)-1 || il != 0 ? -1 : (long)(size - ol);
}

static void a_mixed_text_through_every_converter(void)
{
	unsigned char out[64];
	CHECK_EQ(charsetUTF8StringLen(mixed_utf8), 5);
	CHECK_EQ(charsetUTF8ToUCS2String(out, sizeof(out), mixed_utf8, sizeof(mixed_utf8) - 1),
		 sizeof(mixed_ucs2));
	CHECK_MEM(out, mixed_ucs2, sizeof(mixed_ucs2));
	CHECK_EQ(charsetUCS2ToUTF8String(out, sizeof(out), mixed_ucs2, sizeof(mixed_ucs2)),
		 sizeof(mixed_utf8));
	CHECK_STR((char *)out, mixed_utf8);
	CHECK_EQ(charsetUCS2ToGB2312String(out, sizeof(out), mixed_ucs2), sizeof(mixed_gb2312));
	CHECK_MEM(out, mixed_gb2312, sizeof(mixed_gb2312));
	/* back from GB2312: each byte FF starts no character and becomes 0xFFFF */
	unsigned char units[64];
	CHECK_EQ(
	    charsetGB2312ToUCS2String(units, sizeof(units), mixed_gb2312, sizeof(mixed_gb2312) - 1),
	    14);
	const unsigned char expected[] = {0x41, 0x00, 0xe9, 0x00, 0x4a, 0x55, 0xff,
					  0xff, 0xff, 0xff, 0x2d, 0x4e, 0x00, 0x00};
	CHECK_MEM(units, expected, sizeof(expected));
	CHECK_EQ(isUTF8Bytes(mixed_utf8, sizeof(mixed_utf8) - 1), 1);
	CHECK_EQ(isGB2312Bytes(mixed_gb2312, 5), 1);
	CHECK_EQ(isGB2312Bytes(mixed_utf8, sizeof(mixed_utf8) - 1), 0);

	/* iconv's UCS-2 is the same, where it has it */
	unsigned char ref[64];
	const long n =
	    iconv_convert("UCS-2LE", "UTF-8", mixed_utf8, sizeof(mixed_utf8) - 1, ref, sizeof(ref));
	if (n < 0)
		check_skip("this C library's iconv has no UTF-8 to UCS-2LE");
	CHECK_EQ(n, sizeof(mixed_ucs2) - 2);
	CHECK_MEM(ref, mixed_ucs2, sizeof(mixed_ucs2) - 2);
}

/* Every cell in GB2312 code order: lead byte 0xA1 + row, trail byte 0xA1 + column. */
static void every_gb2312_cell_round_trips(void)
{
	int cells = 0, failures = 0;
	for (unsigned lead = 0xa1; lead <= 0xf7 && failures < 5; lead++) {
		for (unsigned trail = 0xa1; trail <= 0xfe && failures < 5; trail++) {
			const unsigned char pair[3] = {(unsigned char)lead, (unsigned char)trail,
						       0};
			unsigned char ucs2[8], utf8[16], back[8];
			if (charsetGB2312ToUCS2String(ucs2, sizeof(ucs2), pair, 2) != 4)
				continue;
			const unsigned unit = ucs2[0] | ucs2[1] << 8;
			if (unit == 0xffff)
				continue; /* no character there */
			cells++;
			const int n = charsetGB2312ToUTF8String(utf8, sizeof(utf8), pair, 2);
			const int m = charsetUTF8ToGB2312String(back, sizeof(back), utf8, n - 1);
			if (m != 3 || memcmp(back, pair, 3) != 0) {
				printf("    %02X%02X (U+%04X) came back as %02X%02X\n", lead, trail,
				       unit, back[0], back[1]);
				failures++;
			}
		}
	}
	CHECK_EQ(failures, 0);
	if (failures == 0)
		CHECK_EQ(cells, GB2312_TABLE_SIZE);
}

/* The C library's GB2312 converter, where it has a real one, agrees on every cell. */
static void every_gb2312_cell_matches_iconv(void)
{
	unsigned char probe[8];
	const unsigned char ah[2] = {0xb0, 0xa1}; /* 啊 */
	iconv_t cd = iconv_open("UCS-2LE", "GB2312");
	if (cd == (iconv_t)-1)
		check_skip("iconv cannot open GB2312 here (%s)", strerror(errno));
	iconv_close(cd);
	if (iconv_convert("UCS-2LE", "GB2312", ah, 2, probe, sizeof(probe)) != 2 ||
	    probe[0] != 0x4a || probe[1] != 0x55)
		check_skip(
		    "this C library's iconv has no GB2312 (it does not read B0A1 as U+554A)");
	int compared = 0, failures = 0;
	for (unsigned lead = 0xa1; lead <= 0xf7; lead++) {
		for (unsigned trail = 0xa1; trail <= 0xfe; trail++) {
			const unsigned char pair[3] = {(unsigned char)lead, (unsigned char)trail,
						       0};
			unsigned char ours[8], ref[8];
			charsetGB2312ToUCS2String(ours, sizeof(ours), pair, 2);
			const long n =
			    iconv_convert("UCS-2LE", "GB2312", pair, 2, ref, sizeof(ref));
			const unsigned unit = ours[0] | ours[1] << 8;
			const int ref_has = n == 2;
			if (ref_has != (unit != 0xffff) || (ref_has && memcmp(ours, ref, 2) != 0)) {
				if (failures++ < 5)
					printf("    %02X%02X: ours U+%04X, iconv %s\n", lead, trail,
					       unit, ref_has ? "a character" : "none");
			}
			compared++;
		}
	}
	CHECK_EQ(compared, 87 * 94);
	CHECK_EQ(failures, 0);
}

CHECK_CASES({"a_mixed_text_through_every_converter", a_mixed_text_through_every_converter},
	    {"every_gb2312_cell_round_trips", every_gb2312_cell_round_trips},
	    {"every_gb2312_cell_matches_iconv", every_gb2312_cell_matches_iconv})
