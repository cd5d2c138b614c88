#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Helpers for the Debian kernel the VM boots and the modules are built against. Sourced.
# shellcheck shell=bash

# vm_kver: the newest Debian kernel release that has both an image in /boot and a matching
# headers tree (the running kernel of the host may be another one entirely).
vm_kver() {
	local k best
	best=$(for k in /boot/vmlinuz-*; do
		k=${k#/boot/vmlinuz-}
		[ -e "/lib/modules/$k/build/Makefile" ] && echo "$k"
	done | sort -V | tail -n1)
	[ -n "$best" ] || { echo "vm: no /boot/vmlinuz-* with matching headers" >&2; return 1; }
	echo "$best"
}

# vm_extract_vmlinux IMAGE OUT: the uncompressed ELF kernel from a bzImage. The boot protocol
# header gives the payload's offset and length; the ELF image carries the PVH entry note, so
# qemu can boot it directly without the real-mode setup code.
vm_extract_vmlinux() {
	local img=$1 out=$2 setup off len magic
	u8() { od -An -tu"$2" -j "$1" -N "$2" "$img" | tr -d ' '; }
	setup=$(u8 $((0x1f1)) 1)
	[ "$setup" -eq 0 ] && setup=4
	off=$(( (setup + 1) * 512 + $(u8 $((0x248)) 4) ))
	len=$(u8 $((0x24c)) 4)
	magic=$(od -An -tx1 -j "$off" -N 4 "$img" | tr -d ' ')
	payload() { dd if="$img" iflag=skip_bytes,count_bytes skip="$off" count="$len" bs=1M status=none; }
	case "$magic" in
	fd377a58) payload | xz -dc --single-stream >"$out.tmp" ;;
	28b52ffd) payload | zstd -dcq >"$out.tmp" ;;
	1f8b*) payload | gzip -dc >"$out.tmp" ;;
	*) echo "vm: unknown kernel payload magic $magic in $img" >&2; return 1 ;;
	esac
	[ "$(od -An -tx1 -N 4 "$out.tmp" | tr -d ' ')" = 7f454c46 ] ||
		{ echo "vm: $img did not unpack to an ELF image" >&2; rm -f "$out.tmp"; return 1; }
	mv "$out.tmp" "$out"
}
