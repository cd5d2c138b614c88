// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Random texts through the parsers and the truncation, each text in a buffer of exactly its
// size so ASan catches any read past the terminator; results are checked against the
// formatting functions and the rules of each helper.
#include <cambase/bytes.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

void require(bool ok)
{
	if (!ok)
		abort();
}

char *copy_cstr(const uint8_t *data, size_t n)
{
	auto *p = static_cast<char *>(malloc(n + 1));
	memcpy(p, data, n);
	p[n] = '\0';
	return p;
}

void check_truncate(const char *original, unsigned int max)
{
	size_t len = strlen(original);
	char *text = strdup(original);
	unsigned int got = utf8_truncate(text, max);
	require(strlen(text) == got);
	require(memcmp(text, original, got) == 0);
	if (len <= max) {
		require(got == len);
	} else {
		// Cut at max, or at most five bytes earlier on the lead byte of the split
		// character.
		require(got <= max && got + 5 >= max);
		auto at = static_cast<unsigned char>(original[got]);
		require(got == max || ((at & 0xC0) != 0x80 && at != 0xFE && at != 0xFF));
	}
	free(text);
}

void check_mac(const char *text)
{
	unsigned char mac[6];
	if (mac_to_hex(text, mac) != 0)
		return;
	char formatted[18];
	require(hex_to_mac(formatted, sizeof formatted, mac) == 0);
	unsigned char again[6];
	require(mac_to_hex(formatted, again) == 0);
	require(memcmp(mac, again, 6) == 0);
}

void check_hex(const char *text, unsigned int count)
{
	std::vector<unsigned char> bytes(count + 1, 0xA5);
	if (hex_str_to_bytes(bytes.data(), text, count) != 0) {
		require(bytes[count] == 0xA5);
		return;
	}
	require(bytes[count] == 0xA5);
	std::vector<char> formatted(2 * count + 1);
	require(bytes_to_hex_str(bytes.data(), count, formatted.data(), 2 * count + 1) == 0);
	for (unsigned int i = 0; i < 2 * count; i++)
		require(formatted[i] == toupper(static_cast<unsigned char>(text[i])));
}

void check_sums(const uint8_t *data, size_t n)
{
	std::vector<uint8_t> even(data, data + (n & ~size_t{1}));
	uint16_t field = static_cast<uint16_t>(checksum(even.data(), even.size()));
	even.resize(even.size() + 2);
	memcpy(&even[even.size() - 2], &field, 2);
	require(checksum(even.data(), even.size()) == 0);

	if (n >= 2) {
		int split = 1 + data[0] % static_cast<int>(n - 1);
		require(crc16_second(data, split, data + split, static_cast<int>(n) - split) ==
			crc16(data, static_cast<int>(n)));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 4096)
		return 0;
	unsigned int max = data[0];
	char *text = copy_cstr(data + 1, size - 1);
	check_truncate(text, max);
	check_mac(text);
	check_hex(text, max % 16);
	check_sums(data, size);
	free(text);
	return 0;
}
