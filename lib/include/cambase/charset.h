/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Text encodings: UTF-8, UCS-2 and GB2312 (EUC form).
 *
 * UCS-2 text is a sequence of 16-bit units stored little-endian and ended by the unit 0x0000; the
 * unit 0xFFFF stands for a character that could not be converted. Only characters up to U+FFFF
 * exist: four-byte UTF-8 sequences are consumed but not decoded.
 *
 * String converters take the output buffer and its size in bytes first and return the number of
 * bytes written including the terminator, or 0 when nothing was written. A full output ends the
 * conversion with the terminator in place. UTF-8 and GB2312 input is read up to its NUL byte (the
 * input length only decides whether a broken character is the last one); UCS-2 input up to its
 * 0x0000 unit. Nothing allocates, keeps state or prints: every function may be called from any
 * thread.
 */
#ifndef CAMBASE_CHARSET_H
#define CAMBASE_CHARSET_H

#include <cambase/export.h>

#include <stdint.h>

CAMBASE_BEGIN_DECLS

/* ---- UTF-8 and UCS-2 ---- */

/* Characters in a NUL-terminated UTF-8 string (a leading EF BB BF is skipped); NULL gives 0.
 * Counting ends at a byte that cannot start a character or at a truncated last character. */
CAMBASE_API int charsetUTF8StringLen(const void *utf8);
/* Decodes the one- to three-byte sequence at utf8 into two bytes at ucs2 (0xFFFF when it cannot);
 * returns the bytes consumed, 1 to 4 (0 for a NULL pointer). */
CAMBASE_API int charsetUTF8ToUCS2(void *ucs2, const void *utf8);
/* Encodes one unit as UTF-8 at utf8 (no terminator); returns the bytes written, 1 to 3 (0 for a
 * NULL pointer). */
CAMBASE_API int charsetUCS2ToUTF8(void *utf8, unsigned short unit);
/* UTF-8 to UCS-2. outsize is rounded down to an even number; the output holds at most
 * (outsize - 2) / 2 units and the two-byte terminator. A leading EF BB BF is not copied; an
 * undecodable character becomes 0xFFFF, except the last one of the input, which is dropped. */
CAMBASE_API int charsetUTF8ToUCS2String(void *out, int outsize, const void *in, int inlen);
/* UCS-2 to UTF-8, up to the unit 0x0000 or inlen bytes (the first unit is always read). Only whole
 * characters are written, then the one-byte terminator; outsize of 0 or less gives 0. */
CAMBASE_API int charsetUCS2ToUTF8String(void *out, int outsize, const void *in, int inlen);
/* Length (1 to 3) of the well-formed, non-overlong character at p, given the number of bytes of
 * the run that follow p[0]; 0 when there is none (and always for the last byte of a run). */
CAMBASE_API int isUTF8Byte(const void *p, int following);
/* 1 when the run of len bytes looks like UTF-8 (begins with EF BB BF, or more than a quarter of
 * its bytes belong to valid characters), else 0. */
CAMBASE_API int isUTF8Bytes(const void *p, int len);

/* ---- GB2312 ---- */

#define GB2312_TABLE_SIZE 7445 /* assigned cells */
#define GB2312_ROWS 87	       /* lead bytes 0xA1 to 0xF7 */

/* One row of the GB2312 set: the gUCS2Table indices of its first and last assigned cell;
 * rows without a cell (AA to AF) have first 0xFFFF and last -1. */
typedef struct GB2312Section {
	uint16_t first;
	int16_t last;
} GB2312Section;

/* Unicode value of every assigned cell, in GB2312 code order (entry 0 is A1A1). */
CAMBASE_API extern const uint16_t gUCS2Table[GB2312_TABLE_SIZE];
/* Entry r describes the row of lead byte 0xA1 + r. */
CAMBASE_API extern const GB2312Section gSectionTable[GB2312_ROWS];

/* 2 when p[0], p[1] have the byte ranges of a GB2312 pair (assigned or not), else 0; following is
 * the number of bytes of the run after p[0]. */
CAMBASE_API int isGB2312Byte(const void *p, int following);
/* 1 when the run holds at least one GB2312-looking pair and no valid three-byte UTF-8 character
 * (and does not begin with EF BB BF), else 0. */
CAMBASE_API int isGB2312Bytes(const void *p, int len);
/* GB2312 to UCS-2: at most (outsize - 2) / 2 units and the terminator. A byte that starts no valid
 * character becomes 0xFFFF, or is dropped when it is the last byte of the input. */
CAMBASE_API int charsetGB2312ToUCS2String(void *out, int outsize, const void *in, int inlen);
/* UCS-2 (ended by 0x0000) to GB2312; a character outside the set becomes the bytes FF FF. */
CAMBASE_API int charsetUCS2ToGB2312String(void *out, int outsize, const void *in);
/* UTF-8 to GB2312 through UCS-2: converts at most the first 127 characters of the input. */
CAMBASE_API int charsetUTF8ToGB2312String(void *out, int outsize, const void *in, int inlen);
/* GB2312 to UTF-8 through UCS-2: converts at most the first 127 characters of the input. */
CAMBASE_API int charsetGB2312ToUTF8String(void *out, int outsize, const void *in, int inlen);

CAMBASE_END_DECLS

#endif
