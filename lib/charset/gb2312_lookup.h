/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// GB2312 cell lookups in both directions, on the generated tables.
#pragma once

#include "gb2312_tables.h"

namespace cambase::charset
{

inline bool is_gb2312_lead_range(unsigned char lead)
{
	return (lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7);
}

inline bool is_gb2312_trail_range(unsigned char trail)
{
	return trail >= 0xA1 && trail <= 0xFE;
}

constexpr unsigned kNoCell = ~0u;

// Index of the pair (lead, trail) in the by-cell tables, or kNoCell when it is outside the rows
// and cells (the cell may still be unassigned).
inline unsigned gb2312_cell_index(unsigned char lead, unsigned char trail)
{
	const unsigned row = lead - 0xA1u, cell = trail - 0xA1u;
	return row < GB2312_ROWS && cell < kGbCellsPerRow ? row * kGbCellsPerRow + cell : kNoCell;
}

// GB2312 code (lead << 8 | trail) of a Unicode unit, or 0 when the set does not hold it.
inline uint16_t gb2312_code_of(uint16_t unit)
{
	const unsigned slot = kReversePageSlot[unit >> 8];
	if (slot == kNoPage)
		return 0;
	return kReverseCodes[slot * 256 + (unit & 0xFF)];
}

} // namespace cambase::charset
