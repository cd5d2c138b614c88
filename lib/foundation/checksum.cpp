// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Internet checksum and CRC-16/ARC.
#include <cambase/bytes.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace
{

// CRC-16/ARC: polynomial 0x8005 reflected (0xA001), one table entry per byte value.
constexpr std::array<uint16_t, 256> make_crc16_table()
{
	std::array<uint16_t, 256> table{};
	for (unsigned int byte = 0; byte < 256; byte++) {
		// Eight shift steps turn the byte into its entry: 1 goes through 0xA001, 0xF001, 0xD801
		// and so on to 0xC0C1, the value asserted below.
		uint16_t crc = static_cast<uint16_t>(byte);
		for (int bit = 0; bit < 8; bit++)
			crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
					: static_cast<uint16_t>(crc >> 1);
		table[byte] = crc;
	}
	return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = make_crc16_table();
static_assert(kCrc16Table[1] == 0xC0C1 && kCrc16Table[2] == 0xC181 && kCrc16Table[3] == 0x0140 &&
	      kCrc16Table[255] == 0x4040);

// Starts from the crc passed in and applies no final inversion, so the result of one block can
// seed the next.
uint16_t crc16_update(uint16_t crc, const unsigned char *data, int len)
{
	for (int i = 0; i < len; i++)
		crc = static_cast<uint16_t>(kCrc16Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
	return crc;
}

} // namespace

extern "C" {

int checksum(const void *data, unsigned int len)
{
	if (!data && len)
		return -1;
	const auto *bytes = static_cast<const unsigned char *>(data);
	// A 64-bit sum cannot overflow for any buffer a 32-bit length can describe.
	uint64_t sum = 0;
	unsigned int i = 0;
	for (; i + 1 < len; i += 2) {
		uint16_t word;
		// Words are summed in host byte order; memcpy lets the buffer start at any address.
		memcpy(&word, bytes + i, sizeof word);
		sum += word;
	}
	if (i < len) {
		// The zero follows the last byte in memory, so the padding is the same on either byte
		// order.
		const unsigned char odd[2] = {bytes[i], 0};
		uint16_t word;
		memcpy(&word, odd, sizeof word);
		sum += word;
	}
	// One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return static_cast<int>(~sum & 0xFFFF);
}

int crc16(const void *data, int len)
{
	if (!data || len <= 0)
		return 0;
	return crc16_update(0, static_cast<const unsigned char *>(data), len);
}

int crc16_second(const void *data1, int len1, const void *data2, int len2)
{
	// An empty block on either side gives 0, not the CRC of the other block.
	if (!data1 || len1 <= 0 || !data2 || len2 <= 0)
		return 0;
	uint16_t crc = crc16_update(0, static_cast<const unsigned char *>(data1), len1);
	return crc16_update(crc, static_cast<const unsigned char *>(data2), len2);
}

} // extern "C"
