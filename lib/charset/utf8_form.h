// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// A character's UTF-8 form as one word, looked up instead of encoded: its bytes from the low one
// up, its length (1 to 3) in the top byte.
#pragma once

#include <cstdint>
#include <cstring>

namespace cambase::charset
{

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a form's bytes are stored as a word");

inline unsigned utf8_form_length(uint32_t form)
{
	return form >> 24;
}

// Writes a form at out and returns its length. A three-byte form goes as one four-byte store:
// the fourth byte is where the next character or the terminator is written after it, inside
// the room a three-byte character needs beside the terminator.
inline unsigned store_utf8_form(unsigned char *out, uint32_t form)
{
	const unsigned length = utf8_form_length(form);
	if (length == 3) [[likely]] {
		memcpy(out, &form, 4);
	} else {
		out[0] = static_cast<unsigned char>(form);
		if (length == 2)
			out[1] = static_cast<unsigned char>(form >> 8);
	}
	return length;
}

} // namespace cambase::charset
