// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The byte helpers on buffers of every size, each allocated to exactly that size so that ASan
// sees any access past it: MAC and hex formatting with output buffers from 0 bytes up, hex
// parsing of short texts, the Internet checksum of odd lengths (the last byte pads with a zero
// byte), and the hex dump of arbitrary lengths and alignments.
#include "testing/fuzz_input.h"
#include <cambase/bytes.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

template <typename T> T *exact(size_t n)
{
	return static_cast<T *>(malloc(n ? n : 1));
}

void check_mac_sizes(const uint8_t *mac)
{
	for (unsigned size = 0; size <= 20; size++) {
		char *out = exact<char>(size);
		int rc = hex_to_mac(out, size, mac);
		FUZZ_REQUIRE(rc == (size >= 18 ? 0 : -1));
		if (rc == 0) {
			FUZZ_REQUIRE(strlen(out) == 17);
			uint8_t back[6];
			FUZZ_REQUIRE(mac_to_hex(out, back) == 0 && memcmp(back, mac, 6) == 0);
		}
		free(out);
	}
}

void check_hex_sizes(const uint8_t *data, unsigned count)
{
	for (unsigned size = 0; size <= 2 * count + 2; size++) {
		char *out = exact<char>(size);
		int rc = bytes_to_hex_str(data, count, out, size);
		FUZZ_REQUIRE(rc == (size >= 2 * count + 1 ? 0 : -1));
		if (rc == 0) {
			FUZZ_REQUIRE(strlen(out) == 2 * count);
			uint8_t *back = exact<uint8_t>(count);
			FUZZ_REQUIRE(hex_str_to_bytes(back, out, count) == 0);
			FUZZ_REQUIRE(memcmp(back, data, count) == 0);
			free(back);
		}
		free(out);
	}
}

// Parsing a text of exactly its length for counts around and beyond what it holds.
void check_hex_parse(const uint8_t *data, size_t n)
{
	char *text = exact<char>(n + 1);
	memcpy(text, data, n);
	text[n] = '\0';
	size_t len = strlen(text);
	for (unsigned count = 0; count <= len / 2 + 2; count++) {
		uint8_t *out = exact<uint8_t>(count);
		int rc = hex_str_to_bytes(out, text, count);
		FUZZ_REQUIRE(rc == 0 || rc == -1);
		FUZZ_REQUIRE(rc == -1 || 2 * count <= len);
		free(out);
	}
	uint8_t mac[6];
	int rc = mac_to_hex(text, mac);
	FUZZ_REQUIRE(rc == 0 || rc == -1);
	free(text);
}

void check_odd_checksum(const uint8_t *data, size_t n)
{
	uint8_t *block = exact<uint8_t>(n);
	memcpy(block, data, n);
	std::vector<uint8_t> padded(data, data + n);
	padded.push_back(0);
	int sum = checksum(block, static_cast<unsigned>(n));
	FUZZ_REQUIRE(sum >= 0 && sum <= 0xFFFF);
	if (n % 2 == 1)
		FUZZ_REQUIRE(sum == checksum(padded.data(), static_cast<unsigned>(padded.size())));
	free(block);
}

void check_dump(const uint8_t *data, size_t n, bool large)
{
	// Offsets 0..15 into the block move the dump's first line against the 16-byte grid.
	size_t shift = n ? data[0] % 16 : 0;
	size_t len = n > shift ? n - shift : 0;
	if (large)
		len += 16 * 1024 + 1; // above the limit: only the first 4 KiB are shown
	uint8_t *block = exact<uint8_t>(shift + len);
	memset(block, 0x5A, shift + len);
	memcpy(block, data, n);
	FUZZ_REQUIRE(mem_dump(block + shift, static_cast<unsigned>(len)) >= 0);
	free(block);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// The dump goes to standard output; libFuzzer reports on standard error.
	FUZZ_REQUIRE(freopen("/dev/null", "w", stdout) != nullptr);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 4096)
		return 0;
	uint8_t mac[6] = {};
	memcpy(mac, data, size < 6 ? size : 6);
	check_mac_sizes(mac);
	check_hex_sizes(data, static_cast<unsigned>(size < 40 ? size : 40));
	check_hex_parse(data, size);
	check_odd_checksum(data, size);
	check_dump(data, size, size > 0 && data[size - 1] == 0xFF);
	FUZZ_REQUIRE(mem_dump(nullptr, static_cast<unsigned>(size + 1)) == -1);
	return 0;
}
