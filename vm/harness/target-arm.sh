# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The ARM targets: the device's Linux 4.19 (the kernel kit's zImage-up, uniprocessor and
# preemptible, or zImage-smp) on qemu's "virt" board with a Cortex-A7, both with lockdep and
# the other debug checks; modules built against the kit's trees; the guest programs from the
# armhf build (which sees the kit's user-space headers). A board file of vm/run.sh (see there),
# which sets variant (up, smp or dt) for it. dt is the uniprocessor board booted with a device
# tree of the project's own (vm/harness/board-tree.sh: QEMU's, the panstep node on the PL061's
# lines), QEMU tracing every PL061 line change into pl061.log of the work directory.
# shellcheck shell=bash disable=SC2034,SC2154 # vm/run.sh reads the board's settings and sets its own
# shellcheck source=scripts/kits.sh
source "$repo/scripts/kits.sh"

guest_preset=armhf
guest_debs=$repo/build/debs/armhf/root
guest_libdir=lib/arm-linux-gnueabihf
guest_lib_path=$guest_debs/lib/arm-linux-gnueabihf:$guest_debs/usr/lib/arm-linux-gnueabihf:/usr/arm-linux-gnueabihf/lib
guest_busybox=$guest_debs/bin/busybox
guest_env="VM_RESULTS=/dev/hvc0 VM_KMSG=/dev/hvc1 VM_EXIT=poweroff"
# Processors of the board: the device has one; the SMP kernel runs on two.
# One emulated instruction a nanosecond of guest time (shift 0): at 16 ns an instruction
# (shift 4, as for x86) this debug kernel's own work fills the guest's time, a busy library
# test outlives its bounds and the whole run takes three times as long.
[ ${#clock[@]} -eq 0 ] || clock=(-icount "shift=${VM_ICOUNT_SHIFT:-0},sleep=off")
kernel_variant=$variant
machine=()
case $variant in
up) cpus=1 ;;
dt) cpus=1 kernel_variant=up ;;
smp)
	cpus=2
	# Counting instructions, qemu runs two processors by turns and this kernel crawls (a bare
	# boot: 123 s against 7 s); the two run on host threads of their own instead, on the
	# host's clock, and the guest tests check no step timing there.
	clock=()
	;;
*) echo "vm: unknown ARM variant '$variant'" >&2; return 2 ;;
esac

target_setup() {
	kit=$(kit_find kernel) || return 1
	[ -x "$guest_busybox" ] ||
		{ echo "vm: $guest_busybox missing: run scripts/install-deps.sh" >&2; return 1; }
	kit_unpack "$kit/headers-$kernel_variant.tar.xz" "$repo/build/kits/headers-$kernel_variant" ||
		return 1
	ktree=$repo/build/kits/headers-$kernel_variant/linux-4.19-$kernel_variant
	target_describe="Linux 4.19 ARMv7 ($variant, $cpus processor(s)) from $kit"
	if [ "$variant" = dt ]; then
		"$here/board-tree.sh" "$work/board.dtb" -cpu cortex-a7 -smp "$cpus" -m 1024 2>/dev/null ||
			return 1
		machine=(-dtb "$work/board.dtb" -d trace:pl061_set_output -D "$work/pl061.log")
	fi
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
