#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2027 The cambase authors
# Prints the figures that suites print as they pass, from a ctest run's log of every case: the
# lossy-network test's time per lookup, answered fraction and what the network did
# (LossyNetwork.*), and the fault suites' tables of operations and fault points (*UnderFaults.*).
# Each passed or failed case's own lines, without GoogleTest's, under the case's name; a
# skipped case's reason is printed with the skips.
#   scripts/test.d/figures.sh LASTTEST_LOG
set -euo pipefail
log=$1
[ -f "$log" ] || exit 0
awk '
	/^[0-9]+\/[0-9]+ Test: / { name = $3; on = 0; shown = name ~ /^LossyNetwork\.|UnderFaults\./ }
	shown && /^Output:$/ { getline; on = 1; n = 0; skipped = 0; next } # the line of dashes after it
	on && /^<end of output>$/ {
		on = 0
		if (n && !skipped) {
			print "figures of " name ":"
			for (i = 1; i <= n; i++)
				print "  " line[i]
		}
		next
	}
	on && /^\[  SKIPPED \]/ { skipped = 1 }
	on && !/^(\[|Running main\(\)|Note: Google Test filter|$)/ { line[++n] = $0 }' "$log"
