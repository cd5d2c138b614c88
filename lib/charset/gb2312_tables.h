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
// no character lives there); kReverseCodes[slot * 256 + (u & 0xFF)] is the unit's GB2312 code
// (lead << 8 | trail), or 0 when the set does not hold it.
extern const uint8_t kReversePageSlot[256];
extern const uint16_t kReverseCodes[kReversePages * 256];

} // namespace cambase::charset
