/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Shared by the fuzz targets: reading an input as a stream of values, and the check that ends
// the run (libFuzzer reports the crash; the line says which invariant broke).
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#define FUZZ_REQUIRE(ok)                                                                           \
	do {                                                                                       \
		if (!(ok)) {                                                                       \
			fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #ok); \
			abort();                                                                   \
		}                                                                                  \
	} while (0)

// The input's bytes in order; past the end every value reads as zero.
struct fuzz_reader {
	const uint8_t *data;
	size_t size;
	size_t at = 0;

	bool more() const { return at < size; }
	uint8_t byte() { return at < size ? data[at++] : 0; }
	uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
	int32_t i32() { return static_cast<int32_t>(u16() | static_cast<uint32_t>(u16()) << 16); }
	unsigned below(unsigned limit) { return static_cast<uint32_t>(i32()) % limit; }
	// Mostly one of low .. low + range - 1, any value now and then.
	int small(int range, int low = 0)
	{
		uint8_t b = byte();
		return b & 0x80 ? i32() : low + b % range;
	}
	// Up to n of the next bytes.
	std::vector<uint8_t> bytes(size_t n)
	{
		n = std::min(n, size - at);
		std::vector<uint8_t> v(data + at, data + at + n);
		at += n;
		return v;
	}
};
