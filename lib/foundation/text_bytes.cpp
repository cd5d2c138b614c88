// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// UTF-8-safe truncation and 64-bit byte order.
#include <cambase/bytes.h>

#include <cstring>

namespace
{

constexpr unsigned int kMaxLookBack = 6; // the longest (historic) UTF-8 sequence

bool is_continuation(unsigned char c)
{
	return (c & 0xC0) == 0x80;
}

} // namespace

extern "C" {

unsigned int utf8_truncate(char *text, unsigned int max)
{
	if (!text)
		return 0;
	// Reads at most max + 1 bytes (without computing max + 1, which wraps on 32-bit targets).
	size_t len = strnlen(text, max);
	if (len < max || text[max] == '\0')
		return static_cast<unsigned int>(len);
	auto *bytes = reinterpret_cast<unsigned char *>(text);
	unsigned int cut = max;
	for (unsigned int back = 0; back < kMaxLookBack && back <= max; back++) {
		unsigned int at = max - back;
		if (!is_continuation(bytes[at])) {
			if (bytes[at] != 0xFE && bytes[at] != 0xFF)
				cut = at;
			break;
		}
	}
	text[cut] = '\0';
	return cut;
}

uint64_t htonll(uint64_t value)
{
	return __builtin_bswap64(value);
}

uint64_t ntohll(uint64_t value)
{
	return __builtin_bswap64(value);
}

} // extern "C"
