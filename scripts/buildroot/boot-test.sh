#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Boots a Buildroot target tree as the initramfs of the device-tree board (vm/boards/arm-dt.board:
# qemu "virt", Cortex-A7, the kernel kit's zImage-up, the project's device tree with panstep's
# node on the PL061) and checks what came back: its /init's results end in "BR-END failed=0",
# the kernel logs name no trouble (vm/harness/check-kernel-log.sh), the leak detector lists
# nothing after the modules' unload (vm/harness/check-kmemleak.sh) and QEMU's trace of the
# PL061's lines matches the driver's movements (the board's own check).
#   scripts/buildroot/boot-test.sh TARGET_DIR KERNEL_KIT WORK
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
here=$repo/vm/harness
target=$1 kit=$2 work=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -f "$work"/{console,results,kmsg,pl061}.log
(cd "$target" && find . ! -name THIS_IS_NOT_YOUR_ROOT_FILESYSTEM | cpio -o -H newc -R 0:0 --quiet) \
	>"$work/initramfs.cpio"
echo "buildroot: booting the image ($(du -k "$work/initramfs.cpio" | cut -f1) KiB) on the 4.19 device-tree board"
# The board as the test VM boots it (vm/boards/arm-dt.board, vm/harness/target-arm.sh), with an
# instruction-counted clock.
clock=(-icount 'shift=0,sleep=off')
# shellcheck source=vm/boards/arm-dt.board
source "$repo/vm/boards/arm-dt.board"
# shellcheck source=vm/harness/target-arm.sh
source "$here/target-arm.sh"
arm_board_tree || { echo "buildroot: boot FAILED: the board's device tree"; exit 1; }
set +e
target_boot "panic=-1 oops=panic panic_on_warn=1 quiet rdinit=/init"
status=$?
set -e
sed -i 's/\r$//' "$work"/*.log
cat "$work/results.log"
fail=()
[ $status -eq 0 ] || fail+=("qemu ended with status $status")
grep -q '^BR-END failed=0$' "$work/results.log" || fail+=("no line BR-END failed=0")
"$repo/vm/harness/check-kernel-log.sh" "$work/console.log" "$work/kmsg.log" || fail+=("kernel trouble in the logs")
"$repo/vm/harness/check-kmemleak.sh" "$work/results.log" || fail+=("kmemleak lists objects left after the unload")
board_check || fail+=("$board_check_failure")
if [ ${#fail[@]} -ne 0 ]; then
	printf 'buildroot: boot FAILED: %s\n' "${fail[@]}"
	tail -n 30 "$work/console.log"
	exit 1
fi
echo "buildroot: the image passed on the 4.19 device-tree board; no kernel trouble in its logs, no leaks, the PL061's lines as the driver moved them ($work)"
