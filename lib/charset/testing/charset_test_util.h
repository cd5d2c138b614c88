/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Helpers of the charset tests: byte vectors and UCS-2 text built from units.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace charset_test
{

using Bytes = std::vector<unsigned char>;

// A NUL-terminated input held in a buffer of exactly its size (so ASan sees any over-read).
inline Bytes cstr(const Bytes &b)
{
	Bytes out = b;
	out.push_back(0);
	return out;
}

// A copy in a heap block of exactly its size (plus `extra` bytes), so ASan sees any over-read.
inline std::unique_ptr<unsigned char[]> exact_copy(const Bytes &b, size_t extra = 0)
{
	auto p = std::make_unique<unsigned char[]>(b.size() + extra);
	if (!b.empty())
		memcpy(p.get(), b.data(), b.size());
	return p;
}

// UCS-2 text (little-endian units) ended by the unit 0x0000.
inline Bytes ucs2(const std::vector<uint16_t> &units)
{
	Bytes out;
	for (uint16_t u : units) {
		out.push_back(static_cast<unsigned char>(u));
		out.push_back(static_cast<unsigned char>(u >> 8));
	}
	out.push_back(0);
	out.push_back(0);
	return out;
}

inline std::string hex(const Bytes &b)
{
	std::string s;
	char buf[4];
	for (unsigned char c : b) {
		snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", c);
		s += buf;
	}
	return s;
}

// Fill byte of output buffers: bytes a converter did not write keep it.
constexpr unsigned char kFill = 0xA5;

} // namespace charset_test
