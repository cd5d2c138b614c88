// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Region checks and turns on arbitrary coordinates, codes and lengths: the range checks match
// their definitions, a turn followed by the same code with the inverse flag gives back the
// input exactly (arithmetic wraps, nothing is clamped), points past n are never touched, and
// bad arguments change nothing.
#include "testing/fuzz_input.h"
#include <cambase/region.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Small values most of the time, any value now and then.
int coordinate(fuzz_reader &in)
{
	int v = in.i32();
	return (v & 0x100) ? v : v % 20002 - 5000;
}

bool in_space(int v)
{
	return v >= 0 && v <= REGION_COORD_MAX;
}

void check_rect(fuzz_reader &in)
{
	int code = static_cast<int>(in.below(5)) - 1, inverse = in.i32() & 1;
	int r[4] = {coordinate(in), coordinate(in), coordinate(in), coordinate(in)};
	int t[4] = {r[0], r[1], r[2], r[3]};
	FUZZ_REQUIRE(rotate_xy_width_height(code, &t[0], &t[1], &t[2], &t[3], inverse) == 0);
	if (code == 0 || code == 1) // quarter turns swap the sides
		FUZZ_REQUIRE(t[2] == r[3] && t[3] == r[2]);
	if (code < 0 || code > 2) // no turn
		FUZZ_REQUIRE(memcmp(t, r, sizeof(r)) == 0);
	FUZZ_REQUIRE(rotate_xy_width_height(code, &t[0], &t[1], &t[2], &t[3], !inverse) == 0);
	FUZZ_REQUIRE(memcmp(t, r, sizeof(r)) == 0);
	FUZZ_REQUIRE(rotate_xy_width_height(code, nullptr, &t[1], &t[2], &t[3], inverse) == -1);
	FUZZ_REQUIRE(memcmp(t, r, sizeof(r)) == 0);
}

void check_points(fuzz_reader &in)
{
	int code = static_cast<int>(in.below(5)) - 1, inverse = in.i32() & 1;
	int length = static_cast<int>(in.below(20)) - 1, n = static_cast<int>(in.below(20)) - 1;
	bool same = in.i32() & 1;
	size_t entries = length > 0 ? static_cast<size_t>(length) : 0;
	std::vector<int> xs0(entries), ys0(entries);
	for (int i = 0; i < length; i++) {
		xs0[i] = coordinate(in);
		ys0[i] = same ? xs0[i] : coordinate(in);
	}
	// Arrays of exactly length entries on the heap.
	int *xs = static_cast<int *>(malloc(sizeof(int) * (entries ? entries : 1)));
	int *ys = same ? xs : static_cast<int *>(malloc(sizeof(int) * (entries ? entries : 1)));
	for (size_t i = 0; i < entries; i++) {
		xs[i] = xs0[i];
		ys[i] = same ? xs0[i] : ys0[i];
	}
	bool valid = length > 0 && n >= 1 && n <= REGION_MAX_POINTS && length >= n;
	FUZZ_REQUIRE(rotate_points(code, xs, ys, length, n, inverse) == (valid ? 0 : -1));
	for (int i = valid ? n : 0; i < length; i++)
		FUZZ_REQUIRE(xs[i] == xs0[i] && ys[i] == (same ? xs0[i] : ys0[i]));
	if (valid && !same) {
		FUZZ_REQUIRE(rotate_points(code, xs, ys, length, n, !inverse) == 0);
		for (size_t i = 0; i < entries; i++)
			FUZZ_REQUIRE(xs[i] == xs0[i] && ys[i] == ys0[i]);
	}
	if (!same)
		free(ys);
	free(xs);
}

void check_ranges(fuzz_reader &in)
{
	int c[8];
	bool all = true;
	for (int &v : c) {
		v = coordinate(in);
		all = all && in_space(v);
	}
	FUZZ_REQUIRE(is_valid_quadrangle(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]) == all);
	int value = in.i32(), low = in.i32(), high = in.i32();
	FUZZ_REQUIRE(integer_in_range(value, low, high) == (low <= value && value <= high));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// Refusals print a message on standard output; libFuzzer reports on standard error.
	FUZZ_REQUIRE(freopen("/dev/null", "w", stdout) != nullptr);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_reader in{data, size};
	check_rect(in);
	check_points(in);
	check_ranges(in);
	return 0;
}
