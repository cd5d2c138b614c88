// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Differential fuzz target: valid_domain against a character-by-character reading of the same
// rules, on any text (cut at its first zero byte).
#include <cambase/netaddr.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

namespace
{

bool name_character(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
	       c == '_' || c == '.' || c == '-';
}

bool white_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int reference(const char *s)
{
	size_t length = strlen(s);
	if (length > 255)
		return 0;
	size_t run = 0;
	while (run < length && run < 254 && name_character(s[run]))
		run++;
	if (run == 0)
		return 0;
	for (size_t i = run; i < length; i++)
		if (!white_space(s[i]))
			return 0;
	for (size_t offset = 0;;) {
		size_t label = 0;
		while (offset + label < length && s[offset + label] != '.' && label < 254)
			label++;
		if (label == 0 || label > 63)
			return 0;
		offset += label + 1;
		if (offset == length)
			return 0;
		if (offset > length)
			return 1;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	if (valid_domain(text.c_str()) != reference(text.c_str()))
		__builtin_trap();
	return 0;
}
