// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Day texts of any bytes: the day parser must stay inside its NUL-terminated text, and the
// whole-record parse inside its seven slots even when none of them holds a NUL.
#include "schedule/arming_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// The parse error message would flood the fuzzer's output.
	if (!std::freopen("/dev/null", "w", stdout))
		std::abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Exactly sized heap copy, so a read past the terminator is caught.
	auto text = std::make_unique<char[]>(size + 1);
	std::memcpy(text.get(), data, size);
	text[size] = '\0';
	rec_plan_section day[ARMING_SECTIONS_PER_DAY] = {};
	const int ok = parse_rec_plan_section(text.get(), day);
	if (ok != 0 && ok != 1)
		std::abort();
	if (std::memchr(text.get(), '"', size) == nullptr) {
		for (const auto &s : day) {
			if (s.start != 0 || s.end != 0)
				std::abort();
		}
	}

	// The same bytes repeated over the text form, without terminators.
	auto schedule = std::make_unique<ppd_arming_schedule>();
	auto *bytes = reinterpret_cast<char *>(schedule.get());
	for (size_t i = 0; i < sizeof(*schedule); i++)
		bytes[i] = size ? static_cast<char>(data[i % size]) : '"';
	rec_plan plan;
	const int result = transform_arming_schedule(schedule.get(), &plan);
	if (result != 0 && result != -1)
		std::abort();
	if (plan.reserved != 0)
		std::abort();
	const int armed = check_arming_schedule(&plan);
	if (armed != 0 && armed != 1)
		std::abort();
	return 0;
}
