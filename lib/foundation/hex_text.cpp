// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// MAC addresses and byte strings to and from hex text.
#include <cambase/bytes.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

constexpr unsigned int kMacBytes = 6;
constexpr unsigned int kMacTextSize = 18; // "00-1A-2B-3C-4D-5E" and its terminator

// Value of one hex digit, or -1.
int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

} // namespace

extern "C" {

// Takes at most one dash before each pair, so 001A2BC3D4FF and 00-1A-2B-C3-D4-FF both parse; text
// after the sixth pair is ignored. On -1 the pairs before the bad one are already written.
int mac_to_hex(const char *text, void *out_bytes)
{
	if (!text || !out_bytes)
		return -1;
	auto *out = static_cast<unsigned char *>(out_bytes);
	for (unsigned int i = 0; i < kMacBytes; i++) {
		if (*text == '-')
			text++;
		int hi = hex_digit(text[0]);
		if (hi < 0)
			return -1;
		// Read only once text[0] is known to be a digit, so a terminator there is never stepped
		// over.
		int lo = hex_digit(text[1]);
		if (lo < 0)
			return -1;
		out[i] = static_cast<unsigned char>(hi << 4 | lo);
		text += 2;
	}
	return 0;
}

int hex_to_mac(char *out, unsigned int size, const void *mac_bytes)
{
	if (!out || !mac_bytes || size < kMacTextSize)
		return -1;
	const auto *mac = static_cast<const unsigned char *>(mac_bytes);
	snprintf(out, size, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
		 mac[5]);
	return 0;
}

int bytes_to_hex_str(const void *bytes, unsigned int count, char *out, unsigned int size)
{
	// In 32 bits a count of 0x80000000 would wrap the needed size to 1 and pass.
	if (!out || !bytes || uint64_t{size} < 2 * uint64_t{count} + 1)
		return -1;
	const auto *data = static_cast<const unsigned char *>(bytes);
	static const char digits[] = "0123456789ABCDEF";
	for (unsigned int i = 0; i < count; i++) {
		out[2 * i] = digits[data[i] >> 4];
		out[2 * i + 1] = digits[data[i] & 0x0F];
	}
	out[2 * uint64_t{count}] = '\0';
	return 0;
}

int hex_str_to_bytes(void *out_bytes, const char *text, unsigned int count)
{
	if (!out_bytes || !text)
		return -1;
	// Doubled in 64 bits: on a 32-bit target 2 * count can exceed size_t, and no text that
	// long can exist.
	uint64_t need = 2 * uint64_t{count};
	if (need > SIZE_MAX || strnlen(text, static_cast<size_t>(need)) < need)
		return -1;
	auto *out = static_cast<unsigned char *>(out_bytes);
	memset(out, 0, count);
	for (size_t i = 0; i < count; i++) {
		// In size_t: 2 * i in unsigned int would wrap at 2^31 on a 64-bit host.
		int hi = hex_digit(text[2 * i]);
		if (hi < 0)
			return -1;
		out[i] = static_cast<unsigned char>(hi << 4);
		int lo = hex_digit(text[2 * i + 1]);
		if (lo < 0)
			return -1;
		out[i] |= static_cast<unsigned char>(lo);
	}
	return 0;
}

} // extern "C"
