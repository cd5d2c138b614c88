// Internal GB2312 data beside the two exported tables; all of it is generated into
// gb2312_tables.cpp by gen_gb2312_tables.py (which checks the sizes declared here).
#pragma once

#include <cambase/charset.h>

#include <cstdint>

namespace cambase::charset
{

// A run of assigned cells in one row: trail bytes first..last, the first at gUCS2Table[index].
struct GbRun {
	uint8_t first;
	uint8_t last;
	uint16_t index;
};

constexpr unsigned kGbRunCount = 86;
constexpr unsigned kReversePages = 97; // 256-unit Unicode pages holding at least one character
constexpr uint8_t kNoPage = 0xFF;

// Runs of row r (lead byte 0xA1 + r) are kGbRuns[kGbRowRunStart[r]] up to, not including,
// kGbRuns[kGbRowRunStart[r + 1]].
extern const GbRun kGbRuns[kGbRunCount];
extern const uint8_t kGbRowRunStart[GB2312_ROWS + 1];

// Reverse index, Unicode to GB2312: kReversePageSlot[u >> 8] names the page's slot (kNoPage when
// no character lives there); the slot's eight 32-bit words kReverseBits[slot * 8 + w] mark the
// present units and kReverseRank[slot * 8 + w] counts the present units below word w. A present
// unit's rank indexes kGbByUnicode, the GB2312 codes (lead << 8 | trail) in Unicode order.
extern const uint8_t kReversePageSlot[256];
extern const uint32_t kReverseBits[kReversePages * 8];
extern const uint16_t kReverseRank[kReversePages * 8];
extern const uint16_t kGbByUnicode[GB2312_TABLE_SIZE];

} // namespace cambase::charset
