#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The ARM test board's device tree: QEMU's own virt tree for the given machine options, dumped
# (-machine virt,dumpdtb), with fragments of vm/boards appended (panstep-pl061.dtsi: gpio-keys
# removed, the panstep node on the PL061), compiled with dtc and validated against docs/bindings.
#
#   vm/harness/board-tree.sh OUT.dtb FRAGMENT... -- QEMU-OPTION...
#       e.g. board-tree.sh build/board.dtb panstep-pl061.dtsi -- -cpu cortex-a7 -smp 1 -m 1024
#
# OUT.dts (QEMU's tree, decompiled) and OUT.board.dts (the board's) are kept beside OUT.dtb.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
here=$repo/vm/harness
out=$1
shift
fragments=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	fragments+=("$repo/vm/boards/$1")
	shift
done
[ $# -gt 0 ] || { echo "usage: board-tree.sh OUT.dtb FRAGMENT... -- QEMU-OPTION..." >&2; exit 2; }
shift
base=${out%.dtb}
qemu-system-arm -M "virt,dumpdtb=$base.qemu.dtb" "$@" -display none -monitor none \
	-nic none >/dev/null
dtc -q -I dtb -O dts -o "$base.dts" "$base.qemu.dtb"
pl061=$(sed -n 's/^\t\(pl061@[0-9a-f]*\) {$/\1/p' "$base.dts" | head -n 1)
[ -n "$pl061" ] || { echo "board-tree: no PL061 in QEMU's virt tree" >&2; exit 1; }
{
	printf '/include/ "%s"\n' "$base.dts"
	sed "s|{PL061}|{/$pl061}|g; /^\/\//d" "${fragments[@]}" |
		awk -v x="$("$here/test-axes.sh" node X)" -v y="$("$here/test-axes.sh" node Y)" '
		/^\t*\{TEST-AXIS [XY]\}$/ {
			indent = $0; sub(/[^\t].*/, "", indent)
			n = split($2 == "X}" ? x : y, props, "\n")
			for (i = 1; i <= n; i++) print indent props[i]
			next
		}
		{ print }'
} >"$base.board.dts"
dtc -q -I dts -O dtb -o "$out" "$base.board.dts"
# The panstep node must be clean; QEMU's own nodes are not ours to fix (its platform bus
# carries an interrupt-parent its schema does not list), so their findings are only counted.
# (the bindings' processed schema made here: boards may run side by side, and the bindings
# themselves are checked by the style stage)
dt-mk-schema -j "$repo/docs/bindings" >"$base.schema.json"
dt-validate -s "$base.schema.json" "$out" >"$base.validate.log" 2>&1 || true
if grep -q "^$out: panstep" "$base.validate.log"; then
	cat "$base.validate.log"
	echo "board-tree: the panstep node does not follow docs/bindings" >&2
	exit 1
fi
echo "board-tree: $out: the panstep node valid; QEMU's own nodes:" \
	"$(grep -c "^$out: " "$base.validate.log") finding(s)"
