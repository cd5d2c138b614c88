// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include <cambase/bytes.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string dump(const void *start, unsigned int len)
{
	::testing::internal::CaptureStdout();
	mem_dump(start, len);
	fflush(stdout);
	return ::testing::internal::GetCapturedStdout();
}

std::string address_text(const void *p)
{
	char buf[16];
	snprintf(buf, sizeof buf,
		 "%08X:  ", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p)));
	return buf;
}

size_t count_lines(const std::string &s)
{
	size_t n = 0;
	for (char c : s)
		n += c == '\n';
	return n;
}

struct alignas(16) Aligned {
	unsigned char bytes[16384 + 64];
};

TEST(MemDumpTest, OneAlignedLineIsByteExact)
{
	static Aligned buf;
	memcpy(buf.bytes, "0123456789ABCDEF", 16);
	std::string expected =
	    address_text(buf.bytes) +
	    "30 31 32 33 34 35 36 37 - 38 39 41 42 43 44 45 46 \t  01234567 89ABCDEF\n";
	EXPECT_EQ(dump(buf.bytes, 16), expected);
}

TEST(MemDumpTest, PartialLinesAndTextColumn)
{
	static Aligned buf;
	const unsigned char data[] = {0x41, 0x1F, 0x7F, 0x80};
	memcpy(buf.bytes + 3, data, sizeof data);
	// 3 blank positions, 4 bytes, 1 blank before the separator, 8 blank positions after it.
	std::string line = address_text(buf.bytes) + std::string(9, ' ') + "41 1F 7F 80 " +
			   std::string(3, ' ') + "- " + std::string(24, ' ') + "\t  " +
			   "   A.\x7F." + std::string(10, ' ') + "\n";
	EXPECT_EQ(dump(buf.bytes + 3, 4), line);

	std::string empty = address_text(buf.bytes) + std::string(24, ' ') + "- " +
			    std::string(24, ' ') + "\t  " + std::string(17, ' ') + "\n";
	EXPECT_EQ(dump(buf.bytes + 3, 0), empty);
	EXPECT_EQ(count_lines(dump(buf.bytes + 3, 20)), 2u);
	// The second line starts 16 bytes on and holds the remaining 7 bytes.
	memcpy(buf.bytes + 3, "abcdefghijklmnopqrstuvwxyz", 20);
	std::string second = address_text(buf.bytes + 16) + "6E 6F 70 71 72 73 74 " +
			     std::string(3, ' ') + "- " + std::string(24, ' ') + "\t  nopqrst" +
			     std::string(10, ' ') + "\n";
	std::string both = dump(buf.bytes + 3, 20);
	ASSERT_GE(both.size(), second.size());
	EXPECT_EQ(both.substr(both.size() - second.size()), second);
	EXPECT_EQ(count_lines(dump(buf.bytes + 3, 13)), 1u);
	EXPECT_EQ(count_lines(dump(buf.bytes + 3, 14)), 2u);
}

TEST(MemDumpTest, LargeDumpsAreCutToFourKilobytes)
{
	static Aligned buf;
	std::string big = dump(buf.bytes, 16385);
	const std::string warning = "\r\nWarning:max segment is 16K, show only first 4K.\r\n";
	ASSERT_EQ(big.compare(0, warning.size(), warning), 0);
	EXPECT_EQ(count_lines(big.substr(warning.size())), 256u);
	EXPECT_EQ(big.compare(warning.size(), 11, address_text(buf.bytes)), 0);
	EXPECT_NE(big.find(address_text(buf.bytes + 4080)), std::string::npos);
	EXPECT_EQ(big.find(address_text(buf.bytes + 4096)), std::string::npos);

	std::string whole = dump(buf.bytes, 16384);
	EXPECT_EQ(whole.find("Warning"), std::string::npos);
	EXPECT_EQ(count_lines(whole), 1024u);
}

TEST(MemDumpTest, NullStart)
{
	EXPECT_EQ(dump(nullptr, 16), "");
	EXPECT_EQ(mem_dump(nullptr, 16), -1);
	// Nothing is read for a length of 0: one blank line at address 0.
	EXPECT_EQ(dump(nullptr, 0), "00000000:  " + std::string(24, ' ') + "- " +
					std::string(24, ' ') + "\t  " + std::string(17, ' ') +
					"\n");
}

TEST(ChecksumTest, KnownValues)
{
	const unsigned char two[] = {0x45, 0x00};
	uint16_t le_word = 0x0045;
	uint16_t expected = static_cast<uint16_t>(~le_word); // host order: 0xFFBA on little endian
	EXPECT_EQ(checksum(two, 2), expected);
	EXPECT_EQ(checksum(two, 0), 0xFFFF);
	const unsigned char odd[] = {0x01, 0x02, 0x03};
	uint16_t w1, w2;
	memcpy(&w1, odd, 2);
	const unsigned char last[2] = {0x03, 0x00};
	memcpy(&w2, last, 2);
	EXPECT_EQ(checksum(odd, 3), static_cast<uint16_t>(~(w1 + w2)));
	EXPECT_EQ(checksum(nullptr, 4), -1);
}

TEST(ChecksumTest, RealIpv4HeaderVerifiesToZero)
{
	// 20-byte IPv4 header (192.168.0.1 -> 192.168.0.199, TTL 64, UDP) with its checksum field.
	unsigned char header[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
				    0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
	uint16_t sum = static_cast<uint16_t>(checksum(header, sizeof header));
	memcpy(header + 10, &sum, 2);
	EXPECT_EQ(header[10], 0xb8); // the well-known field value of this header: 0xB861
	EXPECT_EQ(header[11], 0x61);
	EXPECT_EQ(checksum(header, sizeof header), 0);
}

uint16_t crc16_reference(const std::vector<unsigned char> &data)
{
	uint16_t crc = 0;
	for (unsigned char byte : data) {
		crc ^= byte;
		for (int bit = 0; bit < 8; bit++)
			crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
	}
	return crc;
}

TEST(Crc16Test, CatalogueCheckValueAndSplits)
{
	const char *text = "123456789";
	EXPECT_EQ(crc16(text, 9), 0xBB3D);
	EXPECT_EQ(crc16_second(text, 5, text + 5, 4), 0xBB3D);
	EXPECT_EQ(crc16_second(text, 5, text + 5, 0), 0);
	EXPECT_EQ(crc16_second(nullptr, 5, text, 4), 0);
	EXPECT_EQ(crc16(text, 0), 0);
	EXPECT_EQ(crc16(text, -1), 0);
	EXPECT_EQ(crc16(nullptr, 9), 0);
}

TEST(Crc16Test, MatchesBitwiseReferenceOnRandomBuffers)
{
	std::mt19937 rng(7);
	for (int round = 0; round < 200; round++) {
		std::vector<unsigned char> data(1 + rng() % 600);
		for (auto &b : data)
			b = static_cast<unsigned char>(rng());
		uint16_t ref = crc16_reference(data);
		ASSERT_EQ(crc16(data.data(), static_cast<int>(data.size())), ref);
		if (data.size() > 1) {
			int split = 1 + static_cast<int>(rng() % (data.size() - 1));
			ASSERT_EQ(crc16_second(data.data(), split, data.data() + split,
					       static_cast<int>(data.size()) - split),
				  ref);
		}
	}
}

TEST(MacTextTest, Parsing)
{
	const unsigned char want[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
	for (const char *text : {"00-1A-2b-3C-4d-5E", "001A2B3C4D5E", "-00-1A-2B-3C-4D-5E",
				 "00-1A-2B-3C-4D-5E-FF trailing"}) {
		unsigned char out[6] = {};
		EXPECT_EQ(mac_to_hex(text, out), 0) << text;
		EXPECT_EQ(memcmp(out, want, 6), 0) << text;
	}
	unsigned char out[6] = {};
	EXPECT_EQ(mac_to_hex("00:1A:2B:3C:4D:5E", out), -1);
	EXPECT_EQ(mac_to_hex("00-1A-2B", out), -1); // ends early: the terminator is no digit
	EXPECT_EQ(out[0], 0x00);
	EXPECT_EQ(out[1], 0x1A);
	EXPECT_EQ(out[2], 0x2B);
	EXPECT_EQ(mac_to_hex("00--1A-2B-3C-4D-5E", out), -1);
	EXPECT_EQ(mac_to_hex(nullptr, out), -1);
	EXPECT_EQ(mac_to_hex("001A2B3C4D5E", nullptr), -1);
}

TEST(MacTextTest, Formatting)
{
	const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
	char out[32];
	memset(out, 'x', sizeof out);
	EXPECT_EQ(hex_to_mac(out, 18, mac), 0);
	EXPECT_STREQ(out, "00-1A-2B-3C-4D-5E");
	EXPECT_EQ(out[18], 'x');
	EXPECT_EQ(hex_to_mac(out, 17, mac), -1);
	EXPECT_EQ(hex_to_mac(nullptr, 18, mac), -1);
	EXPECT_EQ(hex_to_mac(out, 18, nullptr), -1);
}

TEST(HexTextTest, BytesToText)
{
	const unsigned char data[] = {0xDE, 0xAD};
	char out[8];
	memset(out, 'x', sizeof out);
	EXPECT_EQ(bytes_to_hex_str(data, 2, out, 5), 0);
	EXPECT_STREQ(out, "DEAD");
	EXPECT_EQ(out[5], 'x');
	EXPECT_EQ(bytes_to_hex_str(data, 2, out, 4), -1);
	EXPECT_EQ(bytes_to_hex_str(data, 0, out, 1), 0);
	EXPECT_STREQ(out, "");
	EXPECT_EQ(bytes_to_hex_str(nullptr, 2, out, 5), -1);
	EXPECT_EQ(bytes_to_hex_str(data, 2, nullptr, 5), -1);
	// A count whose doubled size wraps a 32-bit value is still refused.
	EXPECT_EQ(bytes_to_hex_str(data, 0x80000000u, out, 1), -1);
	// Any byte type is accepted: plain char data with the top bit set still gives 2 digits.
	const char signed_data[] = "\x80\xFF";
	EXPECT_EQ(bytes_to_hex_str(signed_data, 2, out, 5), 0);
	EXPECT_STREQ(out, "80FF");
}

#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// `length` bytes of address space over one shared `chunk` of memory mapped again and again,
// so that gigabytes of text and output cost a few megabytes; `first` (if given) fills the
// first chunk instead.
struct repeated_mapping {
	char *base = nullptr;
	size_t length = 0;
	repeated_mapping(size_t length_, size_t chunk, char fill, const char *first = nullptr)
	    : length((length_ + chunk - 1) / chunk * chunk)
	{
		void *area = mmap(nullptr, length, PROT_NONE,
				  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
		if (area == MAP_FAILED)
			return;
		base = static_cast<char *>(area);
		int shared = memfd_create("hex-chunk", 0), head = memfd_create("hex-head", 0);
		bool ok = shared >= 0 && head >= 0 &&
			  ftruncate(shared, static_cast<off_t>(chunk)) == 0 &&
			  ftruncate(head, static_cast<off_t>(chunk)) == 0;
		for (size_t at = 0; ok && at < length; at += chunk)
			ok = mmap(base + at, chunk, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
				  at == 0 && first != nullptr ? head : shared, 0) != MAP_FAILED;
		if (ok) {
			memset(base + chunk, fill, chunk);
			memset(base, fill, chunk);
			if (first != nullptr)
				memcpy(base, first, strlen(first));
		}
		if (shared >= 0)
			close(shared);
		if (head >= 0)
			close(head);
		if (!ok) {
			munmap(base, length);
			base = nullptr;
		}
	}
	~repeated_mapping()
	{
		if (base != nullptr)
			munmap(base, length);
	}
};

TEST(HexTextTest, CountsPastTwoToThe31ReadTheirOwnDigits)
{
	// Byte 2^31 comes from text[2^32]: a doubled index wrapping at 2^32 reads text[0] ("FF").
	constexpr size_t chunk = 1 << 20;
	constexpr size_t count = (size_t{1} << 31) + 1;
	repeated_mapping text(2 * count - 2 + chunk, chunk, '0', "FF");
	repeated_mapping out(count + chunk, chunk, 0x55);
	if (text.base == nullptr || out.base == nullptr)
		GTEST_SKIP() << "cannot map 6 GiB of address space here";
	// No terminator: strnlen reads no further than the 2 * count digits asked for.
	ASSERT_EQ(hex_str_to_bytes(out.base, text.base, static_cast<unsigned int>(count)), 0);
	EXPECT_EQ(static_cast<unsigned char>(out.base[count - 1]), 0x00);
}
#endif

TEST(HexTextTest, TextToBytes)
{
	unsigned char out[4];
	memset(out, 0x55, sizeof out);
	EXPECT_EQ(hex_str_to_bytes(out, "dEaD", 2), 0);
	EXPECT_EQ(out[0], 0xDE);
	EXPECT_EQ(out[1], 0xAD);
	EXPECT_EQ(out[2], 0x55);
	EXPECT_EQ(hex_str_to_bytes(out, "DEA", 2), -1);
	EXPECT_EQ(hex_str_to_bytes(out, "DEADBEEF", 2), 0);
	EXPECT_EQ(out[1], 0xAD);
	EXPECT_EQ(hex_str_to_bytes(out, "DEzz", 2), -1);
	EXPECT_EQ(out[0], 0xDE); // bytes before the bad pair stay converted
	EXPECT_EQ(out[1], 0x00);
	EXPECT_EQ(hex_str_to_bytes(out, "DEAz", 2), -1);
	EXPECT_EQ(out[1], 0xA0); // the failing byte's high nibble is written
	// A count whose doubled length wraps a 32-bit size is refused before anything is written.
	out[0] = 0x55;
	EXPECT_EQ(hex_str_to_bytes(out, "DEAD", 0x80000000u), -1);
	EXPECT_EQ(out[0], 0x55);
	// Characters next to the digit ranges are no digits.
	for (char bad : {'/', ':', '@', 'G', '`', 'g', ' '}) {
		const char text[3] = {'0', bad, '\0'};
		EXPECT_EQ(hex_str_to_bytes(out, text, 1), -1) << bad;
	}
	EXPECT_EQ(hex_str_to_bytes(out, "09afAF", 3), 0);
	EXPECT_EQ(memcmp(out, "\x09\xAF\xAF", 3), 0);
	char chars[2];
	EXPECT_EQ(hex_str_to_bytes(chars, "7F80", 2), 0);
	EXPECT_EQ(static_cast<unsigned char>(chars[1]), 0x80);
	EXPECT_EQ(hex_str_to_bytes(nullptr, "DEAD", 2), -1);
	EXPECT_EQ(hex_str_to_bytes(out, nullptr, 2), -1);
}

TEST(Utf8TruncateTest, Cases)
{
	struct Case {
		const char *text;
		unsigned int max;
		unsigned int result;
	} cases[] = {
	    {"a\xC3\xA9", 2, 1},		// e-acute would be split: removed whole
	    {"a\xC3\xA9", 3, 3},		// fits
	    {"a\xC3\xA9", 1, 1},		// cut at a lead byte
	    {"ab", 0, 0},			// cut at the start
	    {"\xE4\xB8\xAD\xE6\x96\x87", 4, 3}, // two CJK characters, second split
	    {"\xE4\xB8\xAD\xE6\x96\x87", 5, 3},
	    {"\xE4\xB8\xAD\xE6\x96\x87", 6, 6},
	    {"a\xFE\x80\x80", 2, 2},		     // 0xFE where the walk stops: cut at max
	    {"a\x80\x80\x80\x80\x80\x80\x80", 7, 7}, // six continuation bytes looked at: cut at max
	    {"a\x80\x80\x80\x80\x80\x80", 5, 0},     // five steps back reach the 'a'
	    {"\x80\x80\x80", 2, 2},		     // the start reached on continuation bytes
	    {"\xC3\xA9\xFF", 2, 2},		     // 0xFF at max itself: cut at max
	};
	for (const auto &c : cases) {
		std::string s = c.text;
		std::vector<char> buf(s.begin(), s.end());
		buf.push_back('\0');
		unsigned int got = utf8_truncate(buf.data(), c.max);
		EXPECT_EQ(got, c.result) << "max " << c.max;
		EXPECT_EQ(strlen(buf.data()), got);
		EXPECT_EQ(memcmp(buf.data(), c.text, got), 0);
	}
	EXPECT_EQ(utf8_truncate(nullptr, 3), 0u);

	// The largest limit leaves any text whole (max + 1 must not wrap on 32-bit targets).
	char text[] = "a\xC3\xA9";
	EXPECT_EQ(utf8_truncate(text, UINT_MAX), 3u);
	EXPECT_STREQ(text, "a\xC3\xA9");
}

TEST(ByteOrderTest, SixtyFourBits)
{
	EXPECT_EQ(htonll(0x0102030405060708ull), 0x0807060504030201ull);
	EXPECT_EQ(ntohll(htonll(0x1122334455667788ull)), 0x1122334455667788ull);
	uint64_t v = htonll(0x0102030405060708ull);
	unsigned char bytes[8];
	memcpy(bytes, &v, 8);
	EXPECT_EQ(bytes[0], 0x01); // network order in memory on the little-endian targets
	EXPECT_EQ(bytes[7], 0x08);
}

} // namespace
