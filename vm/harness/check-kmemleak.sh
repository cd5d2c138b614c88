#!/usr/bin/env bash
# Reads the leak detector's report that the guest wrote between VM-KMEMLEAK-BEGIN and
# VM-KMEMLEAK-END, after the driver's suite and the last unload of its modules (two scans),
# and fails when it lists any object. The detector's report of the objects older than the
# suite was set aside before it started, so what is listed was allocated during the suite:
# loading, driving and unloading the modules. Which of it the modules allocated themselves
# cannot be told once they are unloaded (4.19 prints hashed addresses, and the frames of a
# module's code may be missing), so every object counts.
#   vm/harness/check-kmemleak.sh RESULTS_LOG
set -uo pipefail
grep -q '^VM-KMEMLEAK-BEGIN$' "$1" || exit 0 # no leak detector in this kernel
report=$(sed -n '/^VM-KMEMLEAK-BEGIN$/,/^VM-KMEMLEAK-END$/p' "$1" | sed '1d;$d')
total=$(grep -c '^unreferenced object' <<<"$report")
if [ "$total" -ne 0 ]; then
	echo "kmemleak: $total object(s) allocated during the driver's suite were never freed:"
	echo "$report"
	exit 1
fi
echo "kmemleak: no unreferenced object after the driver's suite and the last unload"
