// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Region coordinates: range checks and the quarter and half turns of rectangles and points.
#include <cambase/region.h>

#include <cstdio>
#include <cstring>

namespace
{

enum class turn { none, quarter, opposite_quarter, half };

// The inverse flag swaps the two quarter turns; the half turn is its own inverse.
turn pick_turn(int code, int inverse)
{
	switch (code) {
	case 0:
		return inverse ? turn::opposite_quarter : turn::quarter;
	case 1:
		return inverse ? turn::quarter : turn::opposite_quarter;
	case 2:
		return turn::half;
	default:
		return turn::none;
	}
}

// Results are not clamped; arithmetic wraps like the machine's instead of overflowing, so
// even values far outside the coordinate space turn back exactly.
int sub(int a, int b)
{
	return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}

int mirror(int v)
{
	return sub(REGION_COORD_MAX, v);
}

struct point {
	int x, y;
};

point turn_point(turn t, point p)
{
	switch (t) {
	case turn::quarter:
		return {mirror(p.y), p.x};
	case turn::opposite_quarter:
		return {p.y, mirror(p.x)};
	case turn::half:
		return {mirror(p.x), mirror(p.y)};
	case turn::none:
		break;
	}
	return p;
}

struct rect {
	int x, y, width, height;
};

rect turn_rect(turn t, rect r)
{
	switch (t) {
	case turn::quarter:
		return {sub(mirror(r.y), r.height), r.x, r.height, r.width};
	case turn::opposite_quarter:
		return {r.y, sub(mirror(r.x), r.width), r.height, r.width};
	case turn::half:
		return {sub(mirror(r.x), r.width), sub(mirror(r.y), r.height), r.width, r.height};
	case turn::none:
		break;
	}
	return r;
}

} // namespace

extern "C" {

int integer_in_range(int value, int low, int high)
{
	return low <= value && value <= high;
}

int is_valid_quadrangle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
	const int values[] = {x1, y1, x2, y2, x3, y3, x4, y4};
	for (int v : values) {
		if (!integer_in_range(v, 0, REGION_COORD_MAX))
			return 0;
	}
	return 1;
}

int rotate_xy_width_height(int code, int *x, int *y, int *width, int *height, int inverse)
{
	if (!x || !y || !width || !height) {
		std::printf("%s: x or y or width or height is NULL\n", "rotate_xy_width_height");
		return -1;
	}
	const turn t = pick_turn(code, inverse);
	if (t == turn::none)
		return 0;
	const rect r = turn_rect(t, {*x, *y, *width, *height});
	*x = r.x;
	*y = r.y;
	*width = r.width;
	*height = r.height;
	return 0;
}

int rotate_points(int code, int *xs, int *ys, int length, int n, int inverse)
{
	if (!xs || !ys || length <= 0 || n < 1 || n > REGION_MAX_POINTS) {
		std::printf("%s: x or y is NULL\n", "rotate_points");
		return -1;
	}
	if (length < n) {
		std::printf("%s: the points size is too small!", "rotate_points");
		return -1;
	}
	const turn t = pick_turn(code, inverse);
	if (t == turn::none)
		return 0;
	// Every new value comes from the old ones only, so xs and ys may be one array.
	int new_xs[REGION_MAX_POINTS];
	int new_ys[REGION_MAX_POINTS];
	for (int i = 0; i < n; i++) {
		const point p = turn_point(t, {xs[i], ys[i]});
		new_xs[i] = p.x;
		new_ys[i] = p.y;
	}
	std::memcpy(xs, new_xs, sizeof(int) * static_cast<unsigned>(n));
	std::memcpy(ys, new_ys, sizeof(int) * static_cast<unsigned>(n));
	return 0;
}

} // extern "C"
