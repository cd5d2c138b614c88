#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Boots a Buildroot target tree as the initramfs of the 4.19 uniprocessor board (qemu "virt",
# Cortex-A7, the kernel kit's zImage-up) and checks what came back: its /init's results end in
# "BR-END failed=0", the kernel logs name no trouble (vm/harness/check-kernel-log.sh) and the leak
# detector lists nothing after the modules' unload (vm/harness/check-kmemleak.sh).
#   scripts/buildroot/boot-test.sh TARGET_DIR KERNEL_KIT WORK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$(dirname "$here")")
target=$1 kit=$2 work=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -f "$work"/{console,results,kmsg}.log
(cd "$target" && find . ! -name THIS_IS_NOT_YOUR_ROOT_FILESYSTEM | cpio -o -H newc -R 0:0 --quiet) \
	>"$work/initramfs.cpio"
echo "buildroot: booting the image ($(du -k "$work/initramfs.cpio" | cut -f1) KiB) on the 4.19 board"
# The board as the test VM boots it (vm/boards/arm-up.board, vm/harness/target-arm.sh), with an
# instruction-counted clock.
clock=(-icount 'shift=0,sleep=off')
# shellcheck source=vm/boards/arm-up.board
source "$repo/vm/boards/arm-up.board"
# shellcheck source=vm/harness/target-arm.sh
source "$repo/vm/harness/target-arm.sh"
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
if [ ${#fail[@]} -ne 0 ]; then
	printf 'buildroot: boot FAILED: %s\n' "${fail[@]}"
	tail -n 30 "$work/console.log"
	exit 1
fi
echo "buildroot: the image passed on the 4.19 board; no kernel trouble in its logs, no leaks ($work)"
