// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Hex dump to standard output, 16 bytes a line on 16-byte aligned addresses.
#include <cambase/bytes.h>

#include <cstdint>
#include <cstdio>

namespace
{

constexpr unsigned int kLine = 16;
constexpr unsigned int kWarnAbove = 16384;
constexpr unsigned int kShownWhenLarge = 4096;

// Prints one line that starts at address base; only [first, end) are bytes of the dump.
int dump_line(uintptr_t base, uintptr_t first, uintptr_t end)
{
	char text[kLine + 2];
	unsigned int t = 0;
	// The line address is printed as eight hex digits: the low 32 bits of the address.
	printf("%08X:  ", static_cast<unsigned int>(base));
	for (unsigned int i = 0; i < kLine; i++) {
		uintptr_t at = base + i;
		if (at >= first && at < end) {
			unsigned char byte = *reinterpret_cast<const unsigned char *>(at);
			printf("%02X ", byte);
			text[t++] = (byte >= 0x20 && byte <= 0x7F) ? static_cast<char>(byte) : '.';
		} else {
			printf("   ");
			text[t++] = ' ';
		}
		if (i == 7) {
			printf("- ");
			text[t++] = ' ';
		}
	}
	text[t] = '\0';
	return printf("\t  %s\n", text);
}

} // namespace

extern "C" int mem_dump(const void *start, unsigned int len)
{
	if (!start && len)
		return -1;
	int result = 0;
	if (len > kWarnAbove) {
		result = printf("\r\nWarning:max segment is 16K, show only first 4K.\r\n");
		len = kShownWhenLarge;
	}
	uintptr_t first = reinterpret_cast<uintptr_t>(start);
	uintptr_t end = first + len;
	uintptr_t last_line = (len == 0 ? first : end - 1) & ~uintptr_t{kLine - 1};
	for (uintptr_t base = first & ~uintptr_t{kLine - 1}; base <= last_line; base += kLine)
		result = dump_line(base, first, end);
	// A dump is read while debugging, often just before a crash: do not leave it buffered.
	fflush(stdout);
	return result;
}
