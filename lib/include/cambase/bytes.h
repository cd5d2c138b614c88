/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Byte and text helpers: hex dump, Internet checksum, CRC-16/ARC, MAC and hex text,
 * UTF-8-safe truncation and 64-bit byte order. Stateless; safe from any thread.
 */
#ifndef CAMBASE_BYTES_H
#define CAMBASE_BYTES_H

#include <cambase/export.h>

#include <stdint.h>

CAMBASE_BEGIN_DECLS

/*
 * Prints a hex dump of [start, start + len) to standard output in lines of 16 bytes aligned on
 * multiples of 16. Above 16 KiB only the first 4 KiB are shown, after a warning. A null start
 * with a non-zero length prints nothing and returns -1.
 */
CAMBASE_API int mem_dump(const void *start, unsigned int len);
/* Internet checksum (RFC 1071) in host byte order, 0 to 0xFFFF. */
CAMBASE_API int checksum(const void *data, unsigned int len);
/* CRC-16/ARC of data; 0 when data is null or len is 0 or less. */
CAMBASE_API int crc16(const void *data, int len);
/* CRC-16/ARC of data1 followed by data2; 0 when either part is null or empty. */
CAMBASE_API int crc16_second(const void *data1, int len1, const void *data2, int len2);
/*
 * Byte buffers are untyped (void *) so that char, unsigned char and uint8_t arrays all fit
 * without casts; texts are char.
 */
/* "00-1A-2B-3C-4D-5E" (dashes optional) to 6 bytes: 0 or -1. */
CAMBASE_API int mac_to_hex(const char *text, void *out);
/* 6 bytes to "00-1A-2B-3C-4D-5E": needs size >= 18; 0 or -1. */
CAMBASE_API int hex_to_mac(char *out, unsigned int size, const void *mac);
/* count bytes to upper-case hex text: needs size >= 2 * count + 1; 0 or -1. */
CAMBASE_API int bytes_to_hex_str(const void *data, unsigned int count, char *out,
				 unsigned int size);
/* 2 * count hex digits to count bytes: 0 or -1. */
CAMBASE_API int hex_str_to_bytes(void *out, const char *text, unsigned int count);
/* Cuts text to at most max bytes without splitting a UTF-8 character; returns the new length. */
CAMBASE_API unsigned int utf8_truncate(char *text, unsigned int max);
/* Reverse the 8 bytes of a 64-bit value (host <-> network order on the library's targets). */
CAMBASE_API uint64_t htonll(uint64_t value);
CAMBASE_API uint64_t ntohll(uint64_t value);

CAMBASE_END_DECLS

#endif
