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
"$(dirname "$0")/case-output.sh" "$1" '^LossyNetwork\.|UnderFaults\.' | awk -F '\t' '
	function show() {
		if (n && !skipped) {
			print "figures of " name ":"
			for (i = 1; i <= n; i++)
				print "  " line[i]
		}
	}
	$1 != name { show(); name = $1; n = 0; skipped = 0 }
	{ text = substr($0, length($1) + 2) }
	text ~ /^\[  SKIPPED \]/ { skipped = 1 }
	text !~ /^(\[|Running main\(\)|Note: Google Test filter|$)/ { line[++n] = text }
	END { show() }'
