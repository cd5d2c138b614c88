# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Puts libcambase's ARMv7 GoogleTest cases into a guest image: the programs (stripped) into
# ROOT/libtests/bin with the libraries they need, and ROOT/libtests/list with one case a line,
# "<name> <program> <arguments>", as ctest runs them (each case a process of its own) but
# without the emulator. Cases that need the build machine (scripts, the installed tree) are
# not GoogleTest programs and stay out. The tools the root suites call (ip, dnsmasq, iputils
# arping) and glibc's GB2312 converter come from Debian's armhf packages unpacked in DEBS.
# Sourced by vm/run.sh after guest-root.sh.
# shellcheck shell=bash

# guest_lib_tests BUILD_DIR DEBS ROOT [REGEX]   BUILD_DIR: a configured and built armhf tree;
#                                               REGEX: only the cases whose names match
guest_lib_tests() {
	local build debs=$2 root=$3 only=${4:-.} gconv
	build=$(cd "$1" && pwd)
	mkdir -p "$root/libtests/bin"
	(cd "$build" && ctest --show-only=json-v1) | "${BASH_SOURCE[0]%/*}/lib-cases.py" "$build" |
		awk -F'\t' -v re="$only" '$1 ~ re' | sort -t$'\t' -k2,2 -s >"$root/libtests/cases"
	cut -f2 "$root/libtests/cases" | sort -u | while read -r prog; do
		path=$(find "$build/lib" -name "$prog" -type f -executable | head -n1)
		arm-linux-gnueabihf-strip --strip-debug -o "$root/libtests/bin/$prog" "$path"
		guest_copy_needs "$root" "$path"
	done
	# busybox's shell runs its own applets (ip, arping) before any program of that name: the
	# commands the tests give /bin/sh need a plain shell
	guest_copy_elf "$root" bin "$debs/bin/dash"
	guest_copy_elf "$root" sbin "$debs/bin/ip"
	guest_copy_elf "$root" usr/sbin "$debs/usr/sbin/dnsmasq"
	guest_copy_elf "$root" usr/bin "$debs/usr/bin/arping"
	# dnsmasq runs as the user it is given (root): the user database must know it
	mkdir -p "$root/etc"
	echo "root:x:0:0:root:/root:/bin/sh" >"$root/etc/passwd"
	echo "root:x:0:" >"$root/etc/group"
	gconv=usr/lib/arm-linux-gnueabihf/gconv
	mkdir -p "$root/$gconv"
	cp "$debs/$gconv"/{gconv-modules,gconv-modules.cache,EUC-CN.so,libGB.so} "$root/$gconv/"
	cp -r "$debs/$gconv/gconv-modules.d" "$root/$gconv/"

	tr '\t' ' ' <"$root/libtests/cases" >"$root/libtests/list"
	rm "$root/libtests/cases"
	echo "vm: $(wc -l <"$root/libtests/list") library test cases from $(find "$root/libtests/bin" -type f | wc -l) programs"
}
