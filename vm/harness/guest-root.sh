# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Helpers that fill the guest's initramfs tree. Sourced; the board file sets guest_libdir and
# guest_lib_path (see vm/run.sh).
# shellcheck shell=bash disable=SC2154

# guest_copy_elf ROOT DEST FILE...: copies each ELF program or library into ROOT/DEST, with the
# shared libraries it needs (recursively, into ROOT/$guest_libdir) and its program interpreter
# (at its own path). Libraries are looked for in the host directories of guest_lib_path (a
# colon-separated list); a library found nowhere fails the copy.
guest_copy_elf() {
	local root=$1 dest=$2 f
	shift 2
	mkdir -p "$root/$dest"
	for f in "$@"; do
		cp -L "$f" "$root/$dest/"
		guest_copy_needs "$root" "$f" || return 1
	done
}

guest_copy_needs() {
	local root=$1 file=$2 interp lib found
	mkdir -p "$root/$guest_libdir"
	interp=$(readelf -lW "$file" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
	if [ -n "$interp" ] && [ ! -e "$root$interp" ]; then
		found=$(guest_find_lib "$(basename "$interp")") || return 1
		mkdir -p "$root$(dirname "$interp")"
		cp -L "$found" "$root$interp"
	fi
	for lib in $(readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
		[ -e "$root/$guest_libdir/$lib" ] && continue
		found=$(guest_find_lib "$lib") || return 1
		cp -L "$found" "$root/$guest_libdir/$lib"
		guest_copy_needs "$root" "$found" || return 1
	done
}

guest_find_lib() {
	local dir
	local IFS=:
	for dir in $guest_lib_path; do
		[ -e "$dir/$1" ] && { echo "$dir/$1"; return 0; }
	done
	echo "vm: library $1 not found in $guest_lib_path" >&2
	return 1
}
