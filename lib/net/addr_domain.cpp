// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Domain-name check. The two scan patterns define the accepted shapes exactly: a run of name
// characters followed only by white space, then dot-separated labels of 1 to 63 characters.
#include <cambase/netaddr.h>

#include <stdio.h>
#include <string.h>

namespace
{

constexpr size_t max_name = 255;
constexpr size_t max_label = 63;
// Both patterns read at most 254 characters per item, so 255 bytes hold any item.
constexpr size_t item_size = 255;

bool only_name_characters(const char *name)
{
	char run[item_size];
	char rest[item_size];
	return sscanf(name, "%254[A-Za-z0-9_.-]%254s", run, rest) == 1;
}

bool labels_well_formed(const char *name, size_t length)
{
	size_t offset = 0;
	for (;;) {
		char label[item_size];
		char rest[item_size];
		if (sscanf(name + offset, "%254[^.]%254s", label, rest) <= 0)
			return false;
		size_t label_length = strlen(label);
		if (label_length < 1 || label_length > max_label)
			return false;
		offset += label_length + 1;
		if (offset == length)
			return false; // the name ends in '.'
		if (offset > length)
			return true;
	}
}

} // namespace

extern "C" int valid_domain(const char *name)
{
	if (name == nullptr)
		return 0;
	size_t length = strnlen(name, max_name + 1);
	if (length > max_name)
		return 0;
	if (!only_name_characters(name))
		return 0;
	return labels_well_formed(name, length) ? 1 : 0;
}
