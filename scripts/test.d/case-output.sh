#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2027 The cambase authors
# Prints the output of each case of a ctest run's log of every case (LastTest.log) whose name
# matches the extended regular expression NAMES, a line "NAME<tab>LINE" for each line it
# printed, in the log's order: the one reading of that log's layout for the summaries
# (scripts/test.d/preset.sh, figures.sh, scripts/skip-reasons.sh).
#   scripts/test.d/case-output.sh LASTTEST_LOG [NAMES]
set -euo pipefail
case $# in
1 | 2) ;;
*) echo "usage: scripts/test.d/case-output.sh LASTTEST_LOG [NAMES]" >&2; exit 2 ;;
esac
log=$1
[ -f "$log" ] || exit 0
awk -v names="${2:-.}" '
	/^[0-9]+\/[0-9]+ Test: / { name = $3; shown = name ~ names; on = 0; next }
	shown && /^Output:$/ { getline; on = 1; next } # the line of dashes after it
	on && /^<end of output>$/ { on = 0; next }
	on { print name "\t" $0 }' "$log"
