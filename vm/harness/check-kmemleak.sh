#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Reads the leak detector's report that the guest wrote between VM-KMEMLEAK-BEGIN and
# VM-KMEMLEAK-END, after the driver's suite and the last unload of its modules (two scans),
# and fails when it lists any object. The detector's report of the objects older than the
# suite was set aside before it started, so what is listed was allocated during the suite:
# loading, driving and unloading the modules. Which of it the modules allocated themselves
# cannot be told once they are unloaded (4.19 prints hashed addresses, and the frames of a
# module's code may be missing), so every object counts, except the kernel's own leaks listed
# in vm/harness/kmemleak-kernel-leaks.txt (found by the fault walk), which are counted apart.
#   vm/harness/check-kmemleak.sh RESULTS_LOG
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
grep -q '^VM-KMEMLEAK-BEGIN$' "$1" || exit 0 # no leak detector in this kernel
report=$(sed -n '/^VM-KMEMLEAK-BEGIN$/,/^VM-KMEMLEAK-END$/p' "$1" | sed '1d;$d')
known=$(grep -v '^#' "$here/kmemleak-kernel-leaks.txt" | sed 's/ *|.*//')
# One object a line: its header, then its backtrace's function names.
objects=$(awk '/^unreferenced object/ { if (o != "") print o; o = $0; next }
	/\] [A-Za-z_]/ { sub(/.*\] /, ""); sub(/\+.*/, ""); o = o " " $0 }
	END { if (o != "") print o }' <<<"$report")
total=0 kernel=0
while IFS= read -r o; do
	[ -n "$o" ] || continue
	total=$((total + 1))
	while IFS= read -r k; do
		[ -n "$k" ] && grep -Eq "$k" <<<"$o" && kernel=$((kernel + 1)) && break
	done <<<"$known"
done <<<"$objects"
if [ "$total" -ne "$kernel" ]; then
	echo "kmemleak: $((total - kernel)) object(s) allocated during the driver's suite were never freed:"
	echo "$report"
	exit 1
fi
echo "kmemleak: no unreferenced object after the driver's suite and the last unload" \
	"(set aside: $kernel of the kernel's own, vm/harness/kmemleak-kernel-leaks.txt)"
