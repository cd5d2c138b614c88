/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Names of parameterised GoogleTest cases from the words that describe them, so that test
// lists and ctest show "Cases/Reservation.GrantsTheDocumentedRegion/OneByteMoreWrapsToZero"
// rather than an index or the parameter's bytes.
#pragma once

#include <cctype>
#include <string>

namespace cambase_testing
{

// "one byte more wraps to zero" -> "OneByteMoreWrapsToZero": letters and digits kept, each
// word capitalised, everything else dropped (GoogleTest takes only [A-Za-z0-9_]).
inline std::string case_name(const char *words)
{
	std::string name;
	bool word_start = true;
	for (const char *p = words; *p; p++) {
		unsigned char c = static_cast<unsigned char>(*p);
		if (c == '\'') // "unit's" stays one word
			continue;
		if (!std::isalnum(c)) {
			word_start = true;
			continue;
		}
		name += word_start ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
		word_start = false;
	}
	return name.empty() ? "Unnamed" : name;
}

// The name generator for a parameter with a `name` member that describes the case.
struct NameOfCase {
	template <class Info> std::string operator()(const Info &info) const
	{
		return case_name(info.param.name);
	}
};

} // namespace cambase_testing
