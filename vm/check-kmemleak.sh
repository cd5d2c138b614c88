#!/usr/bin/env bash
# Reads the leak detector's report that the guest wrote between VM-KMEMLEAK-BEGIN and
# VM-KMEMLEAK-END (after the last unload, two scans) and fails when an object was allocated by
# one of the VM's modules: a backtrace frame in the module area (0xbf000000 up on 32-bit ARM,
# 0xffffffffa0000000 up on x86-64; symbols are gone after the unload) or a module's name.
# Other objects are the kernel's own and only counted.
#   vm/check-kmemleak.sh RESULTS_LOG
set -uo pipefail
report=$(sed -n '/^VM-KMEMLEAK-BEGIN$/,/^VM-KMEMLEAK-END$/p' "$1" | sed '1d;$d')
grep -q '^VM-KMEMLEAK-BEGIN$' "$1" || exit 0 # no leak detector in this kernel
module_frame='\[<(bf[0-9a-f]{6}|ffffffff[a-f][0-9a-f]{7})>\]|panstep|steptrace|majorhog|\[(panstep|steptrace|majorhog)\]'
total=$(grep -c '^unreferenced object' <<<"$report")
ours=$(awk -v pat="$module_frame" '
	/^unreferenced object/ { if (obj != "" && hit) { print obj; n++ } obj = $0; hit = 0; next }
	{ obj = obj "\n" $0; if ($0 ~ pat) hit = 1 }
	END { if (obj != "" && hit) print obj }' <<<"$report")
if [ -n "$ours" ]; then
	echo "kmemleak: objects allocated by the test modules were never freed:"
	echo "$ours"
	exit 1
fi
echo "kmemleak: no object of the modules among $total unreferenced object(s) after the last unload"
