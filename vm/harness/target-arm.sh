# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The ARM targets: the device's Linux 4.19 (the kernel kit's zImage-up, uniprocessor and
# preemptible, or zImage-smp: board_kernel) on qemu's "virt" board with a Cortex-A7, both with
# lockdep and the other debug checks; modules built against the kit's trees; the guest programs
# from the armhf build (which sees the kit's user-space headers). A target file of vm/run.sh
# (see there). A board with board_tree boots a device tree of the project's own
# (vm/harness/board-tree.sh: QEMU's, with those fragments of vm/boards appended).
# shellcheck shell=bash disable=SC2034,SC2154 # vm/run.sh reads the board's settings and sets its own
# shellcheck source=scripts/kits.sh
source "$repo/scripts/kits.sh"

guest_preset=armhf
guest_debs=$repo/build/debs/armhf/root
guest_libdir=lib/arm-linux-gnueabihf
guest_lib_path=$guest_debs/lib/arm-linux-gnueabihf:$guest_debs/usr/lib/arm-linux-gnueabihf:/usr/arm-linux-gnueabihf/lib
guest_busybox=$guest_debs/bin/busybox
guest_env="VM_RESULTS=/dev/hvc0 VM_KMSG=/dev/hvc1 VM_EXIT=poweroff"
target_deps="vm vm-arm"
# One emulated instruction a nanosecond of guest time (shift 0): at 16 ns an instruction
# (shift 4, as for x86) this debug kernel's own work fills the guest's time, a busy library
# test outlives its bounds and the whole run takes three times as long.
[ ${#clock[@]} -eq 0 ] || clock=(-icount "shift=${VM_ICOUNT_SHIFT:-0},sleep=off")
kernel_variant=$board_kernel
cpus=$board_cpus
machine=(${board_machine[@]+"${board_machine[@]}"})
# Counting instructions, qemu runs several processors by turns and this kernel crawls (a bare
# boot on two: 123 s against 7 s); they run on host threads of their own instead, on the host's
# clock, and the guest tests check no step timing there.
[ "$cpus" -eq 1 ] || clock=()
case $kernel_variant in
up | smp) ;;
*) echo "vm: unknown ARM kernel '$kernel_variant'" >&2; return 2 ;;
esac

# arm_board_tree: the board's device tree, $work/board.dtb, booted with -dtb
arm_board_tree() {
	[ -n "${board_tree:-}" ] || return 0
	# shellcheck disable=SC2086 # a list of fragments
	"$here/board-tree.sh" "$work/board.dtb" $board_tree -- -cpu cortex-a7 -smp "$cpus" -m 1024 \
		2>/dev/null || return 1
	machine+=(-dtb "$work/board.dtb")
}

target_setup() {
	kit=$(kit_find kernel) || return 1
	[ -x "$guest_busybox" ] ||
		{ echo "vm: $guest_busybox missing: run scripts/install-deps.sh vm-arm" >&2; return 1; }
	kit_unpack "$kit/headers-$kernel_variant.tar.xz" "$repo/build/kits/headers-$kernel_variant" ||
		return 1
	ktree=$repo/build/kits/headers-$kernel_variant/linux-4.19-$kernel_variant
	target_describe="Linux 4.19 ARMv7 ($kernel_variant${board_tree:+, device tree}, $cpus processor(s)) from $kit"
	arm_board_tree
}

# 4.19's ARM Makefile tests -march=armv7-a before it adds -msoft-float; Debian's hard-float
# cross compiler fails that test unless the float ABI comes with the compiler.
target_make_modules() {
	make -C "$ktree" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- \
		"CC=arm-linux-gnueabihf-gcc -mfloat-abi=soft" M="$1" -j "$jobs" modules
}

target_boot() {
	timeout --foreground -k 5 "${VM_TIMEOUT:-900}" qemu-system-arm \
		-M virt -cpu cortex-a7 -smp "$cpus" -m 1024 "${clock[@]}" -rtc base=utc \
		-display none -monitor none -no-reboot -nic none \
		"${machine[@]}" -kernel "$kit/zImage-$kernel_variant" -initrd "$work/initramfs.cpio" \
		-append "console=ttyAMA0 $1" \
		-serial file:"$work/console.log" \
		-device virtio-serial-device \
		-chardev file,id=results,path="$work/results.log" -device virtconsole,chardev=results \
		-chardev file,id=kmsg,path="$work/kmsg.log" -device virtconsole,chardev=kmsg
}

# The board has no exit port: a passed run powers off (status 0) after its sentinel line.
target_verdict() {
	case $1 in
	0) ;;
	124 | 137) echo "the VM timed out" ;;
	*) echo "qemu exited with status $1" ;;
	esac
}
