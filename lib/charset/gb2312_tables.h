/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Internal GB2312 data beside the two exported tables; all of it is generated into
// gb2312_tables.cpp by gen_gb2312_tables.py (which checks the sizes declared here).
#pragma once

#include <cambase/charset.h>

#include <cstdint>

namespace cambase::charset
{

constexpr unsigned kGbCellsPerRow = 94; // trail bytes 0xA1 to 0xFE
constexpr unsigned kReversePages = 97;	// 256-unit Unicode pages holding at least one character
constexpr uint8_t kNoPage = 0xFF;

// Forward index: kGbUnicodeByCell[row * kGbCellsPerRow + (trail - 0xA1)] is the Unicode value of
// the cell (lead byte 0xA1 + row), or 0 when the cell is unassigned.
extern const uint16_t kGbUnicodeByCell[GB2312_ROWS * kGbCellsPerRow];

// The same cells' UTF-8 forms as one word each: the bytes from the low one up, the length (2 or
// 3) in the top byte; 0 when the cell is unassigned.
extern const uint32_t kGbUtf8ByCell[GB2312_ROWS * kGbCellsPerRow];

// Reverse index, Unicode to GB2312: kReversePageSlot[u >> 8] names the page's slot (kNoPage when
// no character lives there); kReverseCodes[slot * 256 + (u & 0xFF)] is the unit's GB2312 code
// (lead << 8 | trail), or 0 when the set does not hold it.
extern const uint8_t kReversePageSlot[256];
extern const uint16_t kReverseCodes[kReversePages * 256];

} // namespace cambase::charset
