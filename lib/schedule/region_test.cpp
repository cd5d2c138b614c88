// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include <cambase/region.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <string>
#include <vector>

namespace
{

// Checks the region functions against a coordinate space of 0..10000, both ends included. Tables
// of worked numbers pin the range checks, the two quarter turns (codes 0 and 1, each undoing the
// other), the half turn (code 2) and the codes that turn nothing. Refused calls must return -1,
// print their message and leave the caller's values alone. RegionProperty then compares the
// functions with one another on random input, through helpers that turn a copy and return it, so
// that calls can be nested.
TEST(Region, IntegerInRange)
{
	// Both ends belong to the range, so 0 lies in 0..0. A low above its high makes an empty range:
	// the ends are not swapped.
	const struct {
		int value, low, high, want;
	} cases[] = {
	    {5, 10, 0, 0},
	    {0, 0, 0, 1},
	    {10000, 0, 10000, 1},
	    {10001, 0, 10000, 0},
	    {-1, 0, 10000, 0},
	    {0, 0, 10000, 1},
	    {INT_MIN, INT_MIN, INT_MAX, 1},
	    {INT_MAX, 0, INT_MAX, 1},
	    {-5, -10, -1, 1},
	    {0, 1, 0, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(integer_in_range(c.value, c.low, c.high), c.want)
		    << c.value << " in " << c.low << ".." << c.high;
}

int quadrangle(const std::array<int, 8> &v)
{
	return is_valid_quadrangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

TEST(Region, QuadrangleChecksEveryValue)
{
	EXPECT_EQ(quadrangle({0, 0, 0, 0, 0, 0, 0, 0}), 1);
	EXPECT_EQ(quadrangle({10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000}), 1);
	// Shape does not matter: a bow tie and a degenerate point are both fine.
	EXPECT_EQ(quadrangle({0, 0, 10000, 10000, 10000, 0, 0, 10000}), 1);
	// One bad value at a time among seven good ones, 32 calls in all, so a position left out of
	// the check cannot hide behind another.
	for (int i = 0; i < 8; i++) {
		for (int bad : {-1, 10001, INT_MIN, INT_MAX}) {
			std::array<int, 8> v = {100, 200, 300, 400, 500, 600, 700, 800};
			v[i] = bad;
			EXPECT_EQ(quadrangle(v), 0) << "value " << i << " = " << bad;
		}
	}
}

struct rect {
	int x, y, w, h;
	bool operator==(const rect &) const = default;
};

std::ostream &operator<<(std::ostream &os, const rect &r)
{
	return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

rect turned_rect(int code, rect r, int inverse)
{
	EXPECT_EQ(rotate_xy_width_height(code, &r.x, &r.y, &r.w, &r.h, inverse), 0);
	return r;
}

TEST(Region, RectangleWorkedValues)
{
	const rect r{1000, 2000, 3000, 4000};
	// For code 0 the new x is 10000 - (2000 + 4000) = 4000, the new y is the old x, and the sides
	// swap. Code 1 gives y = 10000 - (1000 + 3000) = 6000. The inverse flag only has to be
	// nonzero, as -7 shows. Codes outside 0..2 return 0 and leave the rectangle as it is.
	const struct {
		int code, inverse;
		rect want;
	} cases[] = {
	    {0, 0, {4000, 1000, 4000, 3000}},
	    {1, 0, {2000, 6000, 4000, 3000}},
	    {2, 0, {6000, 4000, 3000, 4000}},
	    {0, 1, {2000, 6000, 4000, 3000}},
	    {1, 1, {4000, 1000, 4000, 3000}},
	    {2, 1, {6000, 4000, 3000, 4000}},
	    {0, -7, {2000, 6000, 4000, 3000}},
	    {3, 0, r},
	    {-1, 0, r},
	    {3, 1, r},
	    {INT_MIN, 0, r},
	};
	for (const auto &c : cases)
		EXPECT_EQ(turned_rect(c.code, r, c.inverse), c.want)
		    << "code " << c.code << " inverse " << c.inverse;
}

TEST(Region, RectangleNullPointersAreRefused)
{
	int x = 1, y = 2, w = 3, h = 4;
	int *args[4] = {&x, &y, &w, &h};
	for (int missing = 0; missing < 4; missing++) {
		int *p[4] = {args[0], args[1], args[2], args[3]};
		p[missing] = nullptr;
		// Code 3 turns nothing, yet a null pointer must still be refused.
		for (int code : {0, 3}) {
			testing::internal::CaptureStdout();
			EXPECT_EQ(rotate_xy_width_height(code, p[0], p[1], p[2], p[3], 0), -1);
			EXPECT_EQ(testing::internal::GetCapturedStdout(),
				  "rotate_xy_width_height: x or y or width or height is NULL\n");
		}
	}
	EXPECT_EQ(rect({x, y, w, h}), rect({1, 2, 3, 4}));
}

struct points {
	std::vector<int> xs, ys;
	bool operator==(const points &) const = default;
};

TEST(Region, PointWorkedValues)
{
	// Code 0 maps (x, y) to (10000 - y, x), so (1000, 2000) becomes (8000, 1000); code 1 maps it
	// to (y, 10000 - x) = (2000, 9000), and code 2 takes both from 10000.
	const struct {
		int code, inverse, x, y;
	} cases[] = {
	    {0, 0, 8000, 1000}, {1, 0, 2000, 9000}, {2, 0, 9000, 8000}, {0, 1, 2000, 9000},
	    {1, 1, 8000, 1000}, {2, 1, 9000, 8000}, {3, 0, 1000, 2000}, {-1, 1, 1000, 2000},
	};
	for (const auto &c : cases) {
		int x = 1000, y = 2000;
		EXPECT_EQ(rotate_points(c.code, &x, &y, 1, 1, c.inverse), 0);
		EXPECT_EQ(x, c.x) << "code " << c.code << " inverse " << c.inverse;
		EXPECT_EQ(y, c.y) << "code " << c.code << " inverse " << c.inverse;
	}
}

TEST(Region, PointArgumentsAreCheckedBeforeAnythingChanges)
{
	// The same text answers a null array, an n outside 1..16 and a length below 1; size_msg is
	// left for a valid n with a positive length smaller than n.
	const std::string null_msg = "rotate_points: x or y is NULL\n";
	const std::string size_msg = "rotate_points: the points size is too small!";
	const struct {
		bool null_x, null_y;
		int length, n, code;
		const std::string &msg;
	} cases[] = {
	    {false, false, 20, 17, 0, null_msg}, {false, false, 20, 0, 0, null_msg},
	    {false, false, 20, -1, 0, null_msg}, {false, false, 0, 1, 0, null_msg},
	    {false, false, -3, 1, 0, null_msg},	 {true, false, 20, 4, 0, null_msg},
	    {false, true, 20, 4, 0, null_msg},	 {true, true, 20, 4, 3, null_msg},
	    {false, false, 3, 4, 0, size_msg},	 {false, false, 15, 16, 2, size_msg},
	    {false, false, 3, 4, 3, size_msg},	 {false, false, 0, 17, 0, null_msg},
	};
	for (const auto &c : cases) {
		std::vector<int> xs(20, 1234), ys(20, 4321);
		testing::internal::CaptureStdout();
		EXPECT_EQ(rotate_points(c.code, c.null_x ? nullptr : xs.data(),
					c.null_y ? nullptr : ys.data(), c.length, c.n, 0),
			  -1);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), c.msg)
		    << "length " << c.length << " n " << c.n;
		EXPECT_EQ(xs, std::vector<int>(20, 1234));
		EXPECT_EQ(ys, std::vector<int>(20, 4321));
	}
}

TEST(Region, OnlyTheFirstNPointsTurn)
{
	for (int n : {1, 5, 16}) {
		points p{std::vector<int>(20), std::vector<int>(20)};
		for (int i = 0; i < 20; i++) {
			p.xs[i] = 100 * i;
			p.ys[i] = 7 * i;
		}
		const points before = p;
		// With n 16 the stated length is 16 as well, the tightest that is accepted; the arrays
		// still hold 20 entries, so a write past the end shows in the loop below.
		ASSERT_EQ(rotate_points(2, p.xs.data(), p.ys.data(), n == 16 ? 16 : 20, n, 0), 0);
		for (int i = 0; i < 20; i++) {
			const bool turns = i < n;
			EXPECT_EQ(p.xs[i], turns ? 10000 - before.xs[i] : before.xs[i])
			    << n << "/" << i;
			EXPECT_EQ(p.ys[i], turns ? 10000 - before.ys[i] : before.ys[i])
			    << n << "/" << i;
		}
	}
}

TEST(Region, SameArrayForXsAndYs)
{
	// Each value v is both x and y; the new x is written first, then the new y over it.
	const struct {
		int code, inverse;
		// For code 0 the new y is the old x, so v survives. This holds only if both old values are
		// read before the first write: otherwise 2500 would end as 7500.
		int (*want)(int);
	} cases[] = {
	    {0, 0, [](int v) { return v; }},	   {1, 0, [](int v) { return 10000 - v; }},
	    {2, 0, [](int v) { return 10000 - v; }}, {0, 1, [](int v) { return 10000 - v; }},
	    {1, 1, [](int v) { return v; }},
	};
	for (const auto &c : cases) {
		std::vector<int> v = {0, 1, 2500, 9999, 10000, 42};
		const std::vector<int> old = v;
		ASSERT_EQ(rotate_points(c.code, v.data(), v.data(), 6, 6, c.inverse), 0);
		for (size_t i = 0; i < v.size(); i++)
			EXPECT_EQ(v[i], c.want(old[i])) << "code " << c.code << " value " << old[i];
	}
}

// Random rectangles and point lists, most inside the coordinate space, some far outside.
class RegionProperty : public ::testing::Test
{
protected:
	// A fixed seed, and a new fixture for each test, make a failing round come back on the next
	// run.
	std::mt19937 rng{20240607};
	int coord()
	{
		// One draw in ten takes any int, so sums such as x + w can pass the range of int; the
		// turns must still be undone exactly.
		if (std::uniform_int_distribution<int>(0, 9)(rng) == 0)
			return std::uniform_int_distribution<int>(INT_MIN, INT_MAX)(rng);
		return std::uniform_int_distribution<int>(-200, 10200)(rng);
	}
	rect any_rect() { return {coord(), coord(), coord(), coord()}; }
	points any_points(int n)
	{
		points p;
		for (int i = 0; i < n; i++) {
			p.xs.push_back(coord());
			p.ys.push_back(coord());
		}
		return p;
	}
	rect turned(int code, rect r, int inverse) { return turned_rect(code, r, inverse); }
	points turned(int code, points p, int inverse)
	{
		EXPECT_EQ(rotate_points(code, p.xs.data(), p.ys.data(),
					static_cast<int>(p.xs.size()),
					static_cast<int>(p.xs.size()), inverse),
			  0);
		return p;
	}
};

TEST_F(RegionProperty, InverseFlagUndoesEveryTurn)
{
	for (int round = 0; round < 2000; round++) {
		const rect r = any_rect();
		const int n = std::uniform_int_distribution<int>(1, 16)(rng);
		const points p = any_points(n);
		const int flag = std::uniform_int_distribution<int>(1, 1000)(rng);
		for (int code = -1; code <= 3; code++) {
			EXPECT_EQ(turned(code, turned(code, r, 0), flag), r) << "code " << code;
			EXPECT_EQ(turned(code, turned(code, r, flag), 0), r) << "code " << code;
			EXPECT_EQ(turned(code, turned(code, p, 0), flag), p) << "code " << code;
			EXPECT_EQ(turned(code, turned(code, p, flag), 0), p) << "code " << code;
		}
		// Undoing one quarter turn is the other quarter turn, and a half turn undoes itself.
		EXPECT_EQ(turned(0, r, flag), turned(1, r, 0));
		EXPECT_EQ(turned(1, r, flag), turned(0, r, 0));
		EXPECT_EQ(turned(2, r, flag), turned(2, r, 0));
		EXPECT_EQ(turned(0, p, flag), turned(1, p, 0));
		EXPECT_EQ(turned(1, p, flag), turned(0, p, 0));
		EXPECT_EQ(turned(2, p, flag), turned(2, p, 0));
		// Two quarter turns make a half turn; four make none.
		EXPECT_EQ(turned(0, turned(0, p, 0), 0), turned(2, p, 0));
		EXPECT_EQ(turned(0, turned(0, turned(0, turned(0, r, 0), 0), 0), 0), r);
		if (testing::Test::HasFailure())
			return;
	}
}

TEST_F(RegionProperty, RectangleTurnsLikeItsCorners)
{
	// The turned rectangle is the box spanned by the turned corner points.
	for (int round = 0; round < 2000; round++) {
		const int x = std::uniform_int_distribution<int>(0, 10000)(rng);
		const int y = std::uniform_int_distribution<int>(0, 10000)(rng);
		// Bounded by what x leaves, so that x + w stays at 10000 or below; h follows y the same
		// way. Zero sides are drawn too.
		const int w = std::uniform_int_distribution<int>(0, 10000 - x)(rng);
		const int h = std::uniform_int_distribution<int>(0, 10000 - y)(rng);
		for (int code = 0; code <= 2; code++) {
			// For the rectangle 1000, 2000, 3000, 4000 and code 0 the corners land on x 8000 and
			// 4000 and on y 1000 and 4000: the box starts at (4000, 1000) and measures 4000 by
			// 3000, as in the worked table.
			const points corners =
			    turned(code, points{{x, x + w, x, x + w}, {y, y, y + h, y + h}}, 0);
			const auto [min_x, max_x] =
			    std::minmax_element(corners.xs.begin(), corners.xs.end());
			const auto [min_y, max_y] =
			    std::minmax_element(corners.ys.begin(), corners.ys.end());
			const rect r = turned(code, rect{x, y, w, h}, 0);
			ASSERT_EQ(r, (rect{*min_x, *min_y, *max_x - *min_x, *max_y - *min_y}))
			    << "code " << code << " rect " << rect{x, y, w, h};
			EXPECT_EQ(integer_in_range(r.x, 0, 10000) &&
				      integer_in_range(r.x + r.w, 0, 10000),
				  1);
		}
	}
}

} // namespace
