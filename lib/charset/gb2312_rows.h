/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The assigned cells of every GB2312 row, as the character set defines them: the tests' own
// statement of the layout, independent of the generated data.
#pragma once

#include <vector>

namespace charset_test
{

struct TrailRange {
	unsigned first, last;
};

inline std::vector<TrailRange> assigned_trails(unsigned lead)
{
	switch (lead) {
	case 0xA2:
		return {{0xB1, 0xE2}, {0xE5, 0xEE}, {0xF1, 0xFC}};
	case 0xA4:
		return {{0xA1, 0xF3}};
	case 0xA5:
		return {{0xA1, 0xF6}};
	case 0xA6:
		return {{0xA1, 0xB8}, {0xC1, 0xD8}};
	case 0xA7:
		return {{0xA1, 0xC1}, {0xD1, 0xF1}};
	case 0xA8:
		return {{0xA1, 0xBA}, {0xC5, 0xE9}};
	case 0xA9:
		return {{0xA4, 0xEF}};
	case 0xD7:
		return {{0xA1, 0xF9}};
	default:
		if (lead >= 0xAA && lead <= 0xAF)
			return {};
		return {{0xA1, 0xFE}};
	}
}

// Position of the trail byte among the assigned cells of its row, or -1 when unassigned.
inline int assigned_position(unsigned lead, unsigned trail)
{
	int before = 0;
	for (const TrailRange &r : assigned_trails(lead)) {
		if (trail >= r.first && trail <= r.last)
			return before + static_cast<int>(trail - r.first);
		before += static_cast<int>(r.last - r.first + 1);
	}
	return -1;
}

// Trail byte of the n-th assigned cell of the row.
inline unsigned trail_at(unsigned lead, int n)
{
	for (const TrailRange &r : assigned_trails(lead)) {
		const int size = static_cast<int>(r.last - r.first + 1);
		if (n < size)
			return r.first + static_cast<unsigned>(n);
		n -= size;
	}
	return 0;
}

} // namespace charset_test
