# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The x86 target: Debian's amd64 kernel (6.1) under qemu-system-x86_64, booted directly as an
# ELF image through PVH; the guest programs from the default build. A target file of
# vm/run.sh (see there).
# shellcheck shell=bash disable=SC2034,SC2154 # vm/run.sh reads the board's settings and sets its own
# shellcheck source=vm/harness/kernel.sh
source "$here/kernel.sh"

guest_preset=default
guest_libdir=lib/x86_64-linux-gnu
guest_lib_path=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu
guest_busybox=/bin/busybox
guest_env="VM_RESULTS=/dev/ttyS1 VM_KMSG=/dev/ttyS2 VM_EXIT=debug-port"
target_deps=vm

target_setup() {
	kver=$(vm_kver)
	target_describe="Debian kernel $kver"
}

# target_make_modules DIR: kbuild for the module sources copied into DIR.
target_make_modules() {
	make -C "/lib/modules/$kver/build" M="$1" -j "$jobs" modules
}

# target_boot CMDLINE: runs the guest; the exit status says how it ended (see target_verdict).
target_boot() {
	local vmlinux=$work/vmlinux-$kver
	vm_extract_vmlinux "/boot/vmlinuz-$kver" "$vmlinux" || return 99
	timeout --foreground -k 5 "${VM_TIMEOUT:-600}" qemu-system-x86_64 \
		-machine q35,accel="$accel" -cpu max -smp "$board_cpus" -m 768 "${clock[@]}" \
		${board_machine[@]+"${board_machine[@]}"} \
		-display none -monitor none -no-reboot -nic none \
		-kernel "$vmlinux" -initrd "$work/initramfs.cpio" \
		-append "console=ttyS0 $1" \
		-serial file:"$work/console.log" -serial file:"$work/results.log" \
		-serial file:"$work/kmsg.log" \
		-device isa-debug-exit,iobase=0xf4,iosize=1
}

# target_verdict STATUS: empty when the guest left as a passed run does, else why not.
target_verdict() {
	case $1 in
	1) ;; # the guest wrote 0 to the debug port
	3) echo "a guest test program failed" ;;
	124 | 137) echo "the VM timed out" ;;
	*) echo "qemu exited with status $1 (kernel panic or reboot?)" ;;
	esac
}
