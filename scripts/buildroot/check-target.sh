#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Checks a Buildroot output directory of the defconfig cambase_armv7_defconfig and lists the
# target tree's files with their sizes: libcambase.so.1 needs only uClibc-ng's C library and
# loader, panstepctl, camd and ptzd are ARM programs on that C library, panstep.ko is built for the
# 4.19 uniprocessor kernel, each package installed only its own files, and later packages find
# the library through pkg-config.
#   scripts/buildroot/check-target.sh OUT
set -uo pipefail
out=$1
target=$out/target
vermagic_up="4.19.131 preempt mod_unload ARMv7 p2v8"
bad=0
problem() {
	echo "buildroot: target: $*"
	bad=1
}
needs() { arm-linux-gnueabihf-readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' '; }

echo "buildroot: the target tree (bytes, path; symbolic links as name -> target):"
(cd "$target" && find . -mindepth 1 ! -type d ! -name THIS_IS_NOT_YOUR_ROOT_FILESYSTEM \
	-printf '%s\t%P\t%l\n') | sort -t "$(printf '\t')" -k2 |
	awk -F '\t' '{ printf "  %8d /%s%s\n", $1, $2, $3 == "" ? "" : " -> " $3 }'
lib=$target/usr/lib/libcambase.so.1
if [ -e "$lib" ]; then
	got=$(needs "$lib")
	echo "buildroot: libcambase.so.1 needs: $got"
	[ "$got" = "ld-uClibc.so.1 libc.so.0 " ] || problem "libcambase.so.1 needs more than libc.so.0 and ld-uClibc.so.1"
else
	problem "no /usr/lib/libcambase.so.1"
fi
for prog in panstepctl camd ptzd; do
	f=$target/usr/bin/$prog
	[ -x "$f" ] || { problem "no /usr/bin/$prog"; continue; }
	file -b "$f" | grep -q 'ELF 32-bit LSB.*ARM.*interpreter /lib/ld-uClibc.so.1' ||
		problem "$prog is not an ARM program on uClibc-ng: $(file -b "$f")"
	echo "buildroot: $prog needs: $(needs "$f")"
done
if [ ! -e "$target/lib/ld-uClibc.so.1" ] || [ ! -e "$target/lib/libc.so.0" ]; then
	problem "no uClibc-ng loader and C library in /lib"
fi
mod=$(find "$target/lib/modules" -name panstep.ko 2>/dev/null | head -n 1)
if [ -n "$mod" ]; then
	magic=$(modinfo -F vermagic "$mod")
	echo "buildroot: ${mod#"$target"} vermagic: $magic"
	[ "$magic" = "$vermagic_up " ] || [ "$magic" = "$vermagic_up" ] || problem "panstep.ko is not for the 4.19 uniprocessor kernel"
else
	problem "no panstep.ko under /lib/modules"
fi
# Each package installed only its own files (Buildroot's list of who installed what).
own_files() {
	local pkg=$1 allowed=$2 stray
	stray=$(sed -n "s|^$pkg,\./||p" "$out/build/packages-file-list.txt" | grep -Ev "^($allowed)\$")
	[ -z "$stray" ] || problem "$pkg installed files not its own: $(tr '\n' ' ' <<<"$stray")"
}
own_files libcambase 'usr/include/cambase/[a-z_0-9]+\.h|usr/lib/libcambase\.so(\.1(\.0\.0)?)?|usr/lib/cmake/cambase/cambase[A-Za-z-]*\.cmake|usr/lib/pkgconfig/cambase\.pc'
own_files panstepctl 'usr/bin/panstepctl'
own_files camd 'usr/bin/camd'
own_files ptzd 'usr/bin/ptzd|etc/ptzd/presets|etc/init.d/S60ptzd'
own_files panstep 'lib/modules/[^/]+/extra/panstep\.ko'
flags=$("$out/host/bin/pkg-config" --cflags --libs cambase) || problem "pkg-config does not find cambase in staging"
echo "buildroot: pkg-config --cflags --libs cambase: $flags"
case " $flags " in
*" -L$out/"*"/sysroot/usr/lib "*"-lcambase "*) ;;
*) problem "pkg-config names no staging library directory and -lcambase" ;;
esac
exit $bad
