#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Prints why each skipped case of a ctest run was skipped, one line a case, from the run's log:
# GoogleTest cases (ctest itself only says "(Skipped)") and the cases of the C check programs
# (whose tests pass with them).
#   scripts/skip-reasons.sh BUILD_DIR
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
"$(dirname "$0")/test.d/case-output.sh" "$log" | awk -F '\t' '
	{ name = $1; text = substr($0, length($1) + 2) }
	text ~ /: Skipped$/ { grab = 1; reason = ""; next }
	grab && text ~ /^\[  SKIPPED \]/ { print "skipped " name ": " reason; grab = 0; next }
	grab { reason = reason (reason == "" ? "" : " ") text; next }
	text ~ /^    skipped: / { why = substr(text, 14); next }
	text ~ /^skip  / { print "skipped " name " " substr(text, 7) ": " why }
'
