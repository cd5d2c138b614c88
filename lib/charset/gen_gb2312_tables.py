#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
"""Generates lib/charset/gb2312_tables.cpp: the GB2312 tables of libcambase.

The mapping comes from glibc's iconv EUC-CN converter (through ctypes), or from Python's gb2312
codec with --source python. The cells where published GB2312 mappings disagree are pinned to the
library's choice, and the assigned cells of every row are checked against the library's row
layout before anything is written.

    python3 lib/charset/gen_gb2312_tables.py -o lib/charset/gb2312_tables.cpp
    python3 lib/charset/gen_gb2312_tables.py --check lib/charset/gb2312_tables.cpp
"""

import argparse
import ctypes
import ctypes.util
import difflib
import os
import re
import sys

ROWS = 87  # lead bytes 0xA1 to 0xF7
CELLS = 94  # trail bytes 0xA1 to 0xFE
TABLE_SIZE = 7445

# The library's answer where published mappings differ.
FIXED = {
    0xA1A4: 0x30FB,
    0xA1AA: 0x2015,
    0xA1AB: 0xFF5E,
    0xA1E9: 0xFFE0,
    0xA1EA: 0xFFE1,
    0xA3A4: 0xFFE5,
    0xA3FE: 0xFFE3,
}

# Assigned trail-byte ranges of every row that is not a full row A1..FE.
PARTIAL_ROWS = {
    0xA2: [(0xB1, 0xE2), (0xE5, 0xEE), (0xF1, 0xFC)],
    0xA4: [(0xA1, 0xF3)],
    0xA5: [(0xA1, 0xF6)],
    0xA6: [(0xA1, 0xB8), (0xC1, 0xD8)],
    0xA7: [(0xA1, 0xC1), (0xD1, 0xF1)],
    0xA8: [(0xA1, 0xBA), (0xC5, 0xE9)],
    0xA9: [(0xA4, 0xEF)],
    0xD7: [(0xA1, 0xF9)],
}
EMPTY_ROWS = range(0xAA, 0xB0)


def expected_runs(lead):
    if lead in EMPTY_ROWS:
        return []
    return PARTIAL_ROWS.get(lead, [(0xA1, 0xFE)])


class IconvSource:
    """One EUC-CN pair at a time through glibc's iconv(3)."""

    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.iconv_open = libc.iconv_open
        self.iconv_open.restype = ctypes.c_void_p
        self.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.iconv = libc.iconv
        self.iconv.restype = ctypes.c_size_t
        pp = ctypes.POINTER(ctypes.c_char_p)
        sp = ctypes.POINTER(ctypes.c_size_t)
        self.iconv.argtypes = [ctypes.c_void_p, pp, sp, pp, sp]
        self.cd = self.iconv_open(b"UCS-2LE", b"EUC-CN")
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise SystemExit("iconv_open(UCS-2LE, EUC-CN) failed: glibc's gconv modules missing?")

    def decode(self, pair):
        inbuf = ctypes.create_string_buffer(pair, len(pair))
        outbuf = ctypes.create_string_buffer(8)
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        outp = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(pair))
        outleft = ctypes.c_size_t(8)
        self.iconv(self.cd, None, None, None, None)
        r = self.iconv(self.cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                       ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value != 0 or 8 - outleft.value != 2:
            return None
        return outbuf.raw[0] | outbuf.raw[1] << 8


class PythonSource:
    def decode(self, pair):
        try:
            text = pair.decode("gb2312")
        except UnicodeDecodeError:
            return None
        return ord(text) if len(text) == 1 and ord(text) <= 0xFFFF else None


def read_mapping(source):
    """Returns {code: unicode} for every cell the source assigns, with the fixed points applied."""
    mapping = {}
    for lead in range(0xA1, 0xA1 + ROWS):
        for trail in range(0xA1, 0xA1 + CELLS):
            u = source.decode(bytes([lead, trail]))
            if u is not None:
                mapping[lead << 8 | trail] = u
    for code, u in FIXED.items():
        if code not in mapping:
            raise SystemExit(f"source does not assign {code:04X}")
        mapping[code] = u
    return mapping


def check_mapping(mapping):
    for lead in range(0xA1, 0xA1 + ROWS):
        want = {t for lo, hi in expected_runs(lead) for t in range(lo, hi + 1)}
        have = {code & 0xFF for code in mapping if code >> 8 == lead}
        if want != have:
            raise SystemExit(f"row {lead:02X}: assigned cells differ from the row layout")
    if len(mapping) != TABLE_SIZE:
        raise SystemExit(f"{len(mapping)} assigned cells, expected {TABLE_SIZE}")
    if len(set(mapping.values())) != TABLE_SIZE:
        raise SystemExit("two cells map to the same Unicode value")
    if any(u < 0x80 or u == 0xFFFF for u in mapping.values()):
        raise SystemExit("a cell maps to ASCII or to the invalid marker")


def hex_rows(values, fmt, per_line):
    items = [fmt.format(v) for v in values]
    return "\n".join("\t" + ", ".join(items[i:i + per_line]) + ","
                     for i in range(0, len(items), per_line))


def render(mapping, source_name):
    codes = sorted(mapping)  # GB2312 code order: row by row, cells in trail order
    index_of = {code: i for i, code in enumerate(codes)}
    table = [mapping[c] for c in codes]

    sections = []
    for lead in range(0xA1, 0xA1 + ROWS):
        row_codes = [c for c in codes if c >> 8 == lead]
        if row_codes:
            sections.append((index_of[row_codes[0]], index_of[row_codes[-1]]))
        else:
            sections.append(("0xFFFF", -1))
    # Forward index: the Unicode value of every cell, row by row (0: unassigned).
    by_cell = [mapping.get(lead << 8 | trail, 0)
               for lead in range(0xA1, 0xA1 + ROWS) for trail in range(0xA1, 0xFF)]

    # The same cells' UTF-8 forms: bytes from the low one up, the length in the top byte.
    def utf8_form(u):
        b = chr(u).encode("utf-8", "surrogatepass")
        return int.from_bytes(b, "little") | len(b) << 24
    utf8_by_cell = [utf8_form(u) if u else 0 for u in by_cell]

    # Reverse index: per used 256-unit page, the GB2312 code of each unit (0: not in the set).
    pages = sorted({u >> 8 for u in table})
    page_slot = [0xFF] * 256
    for slot, page in enumerate(pages):
        page_slot[page] = slot
    code_of = {mapping[c]: c for c in codes}
    reverse = [code_of.get(page << 8 | low, 0) for page in pages for low in range(256)]

    source_line = {
        "iconv": "glibc iconv's EUC-CN converter",
        "python": "Python's gb2312 codec",
    }[source_name]
    out = []
    out.append(f"""// GENERATED FILE, do not edit. Derived from {source_line} by
// lib/charset/gen_gb2312_tables.py, with the seven cells A1A4 A1AA A1AB A1E9 A1EA A3A4 A3FE pinned
// to the library's mapping. Regenerate from the top of the tree with
//     python3 lib/charset/gen_gb2312_tables.py -o lib/charset/gb2312_tables.cpp
// clang-format off
#include "gb2312_tables.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
	      "the exported tables are little-endian 16-bit values");

extern "C" {{

const uint16_t gUCS2Table[GB2312_TABLE_SIZE] = {{
{hex_rows(table, "0x{:04X}", 10)}
}};

const GB2312Section gSectionTable[GB2312_ROWS] = {{
{hex_rows(sections, "{{{0[0]}, {0[1]}}}", 6)}
}};

}} // extern "C"

namespace cambase::charset
{{

const uint16_t kGbUnicodeByCell[GB2312_ROWS * kGbCellsPerRow] = {{
{hex_rows(by_cell, "0x{:04X}", 10)}
}};

const uint32_t kGbUtf8ByCell[GB2312_ROWS * kGbCellsPerRow] = {{
{hex_rows(utf8_by_cell, "0x{:08X}", 8)}
}};

const uint8_t kReversePageSlot[256] = {{
{hex_rows(page_slot, "0x{:02X}", 16)}
}};

const uint16_t kReverseCodes[kReversePages * 256] = {{
{hex_rows(reverse, "0x{:04X}", 10)}
}};

}} // namespace cambase::charset
""")
    return "".join(out), len(pages)


def declared_sizes():
    """Array sizes gb2312_tables.h declares, so that the data never falls short of them."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gb2312_tables.h")
    with open(header, encoding="utf-8") as f:
        text = f.read()
    return {name: int(value) for name, value in
            re.findall(r"constexpr\s+\w+\s+(kReversePages)\s*=\s*(\d+)", text)}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", choices=["iconv", "python"], default="iconv")
    ap.add_argument("-o", "--output", help="write the source here (default: standard output)")
    ap.add_argument("--check", metavar="FILE", help="fail if FILE differs from a fresh output")
    args = ap.parse_args()

    source = IconvSource() if args.source == "iconv" else PythonSource()
    mapping = read_mapping(source)
    check_mapping(mapping)
    text, npages = render(mapping, args.source)
    declared = declared_sizes()
    if declared != {"kReversePages": npages}:
        raise SystemExit(f"gb2312_tables.h declares {declared}, the data has "
                         f"{npages} reverse pages: update the header")

    if args.check:
        with open(args.check, encoding="utf-8") as f:
            current = f.read()
        if current != text:
            sys.stdout.writelines(difflib.unified_diff(
                current.splitlines(True), text.splitlines(True), args.check, "regenerated", n=1))
            raise SystemExit(f"{args.check} is out of date: regenerate it")
        print(f"{args.check} is up to date")
    elif args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
