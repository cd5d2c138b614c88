#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
"""The cross-built library test cases of a build tree, from `ctest --show-only=json-v1` on
standard input: one case a line, "<name>\t<program>\t<arguments>", the program's file name
under BUILD/lib. Cases that run something else (a script, cmake) are left out.
    lib-cases.py BUILD_DIR"""
import json
import os
import sys

build = sys.argv[1]
for test in json.load(sys.stdin)["tests"]:
    cmd = test.get("command") or []
    # [emulator, -L, prefix, program, args...] for the cross-built programs
    progs = [c for c in cmd if c.startswith(build + "/lib/")]
    if not progs:
        continue
    i = cmd.index(progs[0])
    name = test["name"].split()[0]  # parameterised cases append "# GetParam() = ..."
    print(name, os.path.basename(progs[0]), " ".join(cmd[i + 1:]), sep="\t")
