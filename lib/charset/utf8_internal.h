/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Pieces of the UTF-8 code shared by the UTF-8 and GB2312 converters.
#pragma once

#include <cstdint>

namespace cambase::charset
{

constexpr uint16_t kInvalidUnit = 0xFFFF;

// Sequence length by the lead byte's high four bits; 0 for a byte that cannot lead.
constexpr uint8_t kUtf8SequenceLength[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4};

inline unsigned utf8_sequence_length(unsigned char lead)
{
	return kUtf8SequenceLength[lead >> 4];
}

inline bool has_utf8_bom(const unsigned char *p)
{
	// Short-circuits at the first mismatch, so a NUL-terminated string is never read past.
	return p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// Steps over a byte order mark at the start of the len bytes at p.
template <typename Length> void skip_utf8_bom(const unsigned char *&p, Length &len)
{
	if (len >= 3 && has_utf8_bom(p)) {
		p += 3;
		len -= 3;
	}
}

// One decoded sequence: the unit (kInvalidUnit when it cannot be decoded) and the bytes it
// consumes. Only the lead byte decides the length; continuation bytes are not checked for form.
struct Utf8Sequence {
	uint16_t unit;
	uint8_t length;
};

inline Utf8Sequence decode_utf8(const unsigned char *p)
{
	const unsigned b0 = p[0];
	switch (utf8_sequence_length(p[0])) {
	case 1:
		return {static_cast<uint16_t>(b0), 1};
	case 2:
		if (p[1] == 0)
			return {kInvalidUnit, 2};
		return {static_cast<uint16_t>(((b0 << 6) & 0x7C0) | (p[1] ^ 0x80u)), 2};
	case 3:
		// The third byte is not read when the second is the terminator.
		if (p[1] == 0 || p[2] == 0)
			return {kInvalidUnit, 3};
		return {static_cast<uint16_t>((b0 << 12) | ((p[1] ^ 0x80u) << 6) | (p[2] ^ 0x80u)),
			3};
	case 4:
		return {kInvalidUnit, 4}; // consumed, not decoded, not read
	default:
		return {kInvalidUnit, 1}; // a continuation byte in lead position
	}
}

// Whether the sequence of `length` bytes at p contains the string's NUL byte. Reads stop at the
// first NUL, so this is safe on any NUL-terminated string.
inline bool runs_into_nul(const unsigned char *p, unsigned length)
{
	for (unsigned i = 1; i < length; i++)
		if (p[i] == 0)
			return true;
	return false;
}

inline void store_unit(unsigned char *out, uint16_t unit)
{
	out[0] = static_cast<unsigned char>(unit);
	out[1] = static_cast<unsigned char>(unit >> 8);
}

inline uint16_t load_unit(const unsigned char *in)
{
	return static_cast<uint16_t>(in[0] | in[1] << 8);
}

inline unsigned utf8_encoded_length(uint16_t unit)
{
	return unit <= 0x7F ? 1 : unit < 0x800 ? 2 : 3;
}

// Standard UTF-8 form of one unit, surrogates included; returns the bytes written.
inline unsigned encode_utf8(unsigned char *out, uint16_t unit)
{
	const unsigned u = unit;
	if (u <= 0x7F) {
		out[0] = static_cast<unsigned char>(u);
		return 1;
	}
	if (u < 0x800) {
		out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
		out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
		return 2;
	}
	out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
	out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
	out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
	return 3;
}

} // namespace cambase::charset
