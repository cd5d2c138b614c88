#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The ARM test board's device tree: QEMU's own virt tree for the given machine options, dumped
# (-machine virt,dumpdtb), with vm/boards/panstep-pl061.dtsi appended (gpio-keys removed, the
# panstep node on the PL061), compiled with dtc and validated against docs/bindings.
#
#   vm/harness/board-tree.sh OUT.dtb QEMU-OPTION...    e.g. -cpu cortex-a7 -smp 1 -m 1024
#
# OUT.dts (QEMU's tree, decompiled) and OUT.board.dts (the board's) are kept beside OUT.dtb.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
shift
base=${out%.dtb}
qemu-system-arm -M "virt,dumpdtb=$base.qemu.dtb" "$@" -display none -monitor none \
	-nic none >/dev/null
dtc -q -I dtb -O dts -o "$base.dts" "$base.qemu.dtb"
pl061=$(sed -n 's/^\t\(pl061@[0-9a-f]*\) {$/\1/p' "$base.dts" | head -n 1)
[ -n "$pl061" ] || { echo "board-tree: no PL061 in QEMU's virt tree" >&2; exit 1; }
{
	printf '/include/ "%s"\n' "$base.dts"
	sed "s|{PL061}|{/$pl061}|g; /^\/\//d" "$repo/vm/boards/panstep-pl061.dtsi"
} >"$base.board.dts"
dtc -q -I dts -O dtb -o "$out" "$base.board.dts"
# The panstep node must be clean; QEMU's own nodes are not ours to fix (its platform bus
# carries an interrupt-parent its schema does not list), so their findings are only counted.
"$repo/scripts/style/dt-binding.sh" >/dev/null
dt-validate -s "$repo/build/dt-binding/schema.json" "$out" >"$base.validate.log" 2>&1 || true
if grep -q "^$out: panstep" "$base.validate.log"; then
	cat "$base.validate.log"
	echo "board-tree: the panstep node does not follow docs/bindings" >&2
	exit 1
fi
echo "board-tree: $out: the panstep node valid; QEMU's own nodes:" \
	"$(grep -c "^$out: " "$base.validate.log") finding(s)"
