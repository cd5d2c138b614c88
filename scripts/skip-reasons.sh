#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Prints why each skipped case of a ctest run was skipped, one line a case, from the run's log:
# GoogleTest cases (ctest itself only says "(Skipped)") and the cases of the C check programs
# (whose tests pass with them).
#   scripts/skip-reasons.sh BUILD_DIR
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
	/^[0-9]+\/[0-9]+ Test: / { name = $3 }
	/: Skipped$/ { grab = 1; reason = ""; next }
	grab && /^\[  SKIPPED \]/ { print "skipped " name ": " reason; grab = 0; next }
	grab { reason = reason (reason == "" ? "" : " ") $0; next }
	/^    skipped: / { why = substr($0, 14); next }
	/^skip  / { print "skipped " name " " substr($0, 7) ": " why }
' "$log"
