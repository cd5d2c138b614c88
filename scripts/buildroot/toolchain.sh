#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Makes a Buildroot external toolchain (BR2_TOOLCHAIN_EXTERNAL_CUSTOM, prefix
# arm-cambase-linux-uclibcgnueabihf) from the uClibc-ng ARMv7 kit set up in KIT_DIR (the kit's
# setup.sh DIR): Debian's cross gcc/g++ on the kit's sysroot, in a directory Buildroot accepts.
#   scripts/buildroot/toolchain.sh KIT_DIR OUT
# What differs from the kit's own wrappers, and why Buildroot needs it:
# - the sysroot is OUT/sysroot, given with --sysroot, and the specs name it as %R: Buildroot
#   copies it into its staging directory and passes that one (a later --sysroot wins);
# - `-v` does not show Debian's --with-sysroot=/ (Buildroot refuses a toolchain configured so:
#   it would find the distribution's libraries; these specs never look there);
# - -print-file-name finds the sysroot's files first (libc.a tells Buildroot where the sysroot
#   is; Debian's compiler would name glibc's);
# - no -march/-mfpu/-mfloat-abi/-mthumb: Buildroot passes its own -mcpu and ABI flags;
# - the binutils under the same prefix;
# - the compiler's own directory (its freestanding headers, libgcc) under OUT/lib/gcc, and
#   -print-file-name naming it there: a kernel build passes -isystem of `-print-file-name=include`,
#   which Buildroot's compiler wrapper refuses under /usr/lib as a host path, although those are
#   the target compiler's own headers (Buildroot's own compilers keep them in its host tree);
# - an empty libstdc++.a in the sysroot (the device has no libstdc++ runtime: only header-only
#   C++ links), so that Buildroot does not copy the host cross compiler's.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 KIT_DIR OUT" >&2; exit 2; }
kit=$(cd "$1" && pwd)
[ -f "$kit/bin/uclibc.specs" ] || { echo "toolchain: $kit is no setup of the uClibc-ng kit" >&2; exit 1; }
prefix=arm-cambase-linux-uclibcgnueabihf
debian=arm-linux-gnueabihf
mkdir -p "$2"
out=$(cd "$2" && pwd)
rm -rf "${out:?}"/{bin,lib,sysroot}
mkdir -p "$out/bin" "$out/lib"
cp -a "$kit/sysroot" "$out/sysroot"
cp -a "$kit/include" "$out/include"
cp "$kit/lib/no-libstdc++/libstdc++.a" "$out/sysroot/usr/lib/libstdc++.a"
sed -e "s|$kit/sysroot|%R|g" -e "s|$kit/|$out/|g" "$kit/bin/uclibc.specs" >"$out/lib/uclibc.specs"

gcclib=$(dirname "$("$debian-gcc" -print-libgcc-file-name)")
ln -sfn "$gcclib" "$out/lib/gcc"
for tool in gcc g++; do
	real=$(command -v "$debian-$tool") || { echo "toolchain: $debian-$tool is missing" >&2; exit 1; }
	cat >"$out/bin/$prefix-$tool" <<WRAPPER
#!/bin/sh
# $debian-$tool on the uClibc-ng sysroot (written by scripts/buildroot/toolchain.sh)
here=\$(dirname "\$(readlink -f "\$0")")
root=\${here%/bin}
sysroot=\$root/sysroot
for arg; do
	case \$arg in --sysroot=*) sysroot=\${arg#--sysroot=} ;; esac
done
for arg; do
	case \$arg in
	-v)
		$real --sysroot="\$root/sysroot" -specs "\$root/lib/uclibc.specs" "\$@" 2>&1 |
			sed 's| --with-sysroot=/ | |' >&2
		exit ;;
	-print-file-name=*)
		for dir in "\$sysroot/usr/lib" "\$sysroot/lib"; do
			[ -e "\$dir/\${arg#*=}" ] && { echo "\$dir/\${arg#*=}"; exit 0; }
		done
		file=\$($real "\$arg")
		case \$file in $gcclib/*) file=\$root/lib/gcc\${file#$gcclib} ;; esac
		echo "\$file"
		exit 0 ;;
	esac
done
exec $real --sysroot="\$root/sysroot" -specs "\$root/lib/uclibc.specs" "\$@"
WRAPPER
	chmod +x "$out/bin/$prefix-$tool"
done
ln -sf "$prefix-gcc" "$out/bin/$prefix-cc"
for tool in addr2line ar as c++filt cpp elfedit gcc-ar gcc-nm gcc-ranlib gprof ld ld.bfd nm \
	objcopy objdump ranlib readelf size strings strip; do
	ln -sf "$(command -v "$debian-$tool")" "$out/bin/$prefix-$tool"
done
echo "toolchain: $out/bin/$prefix-gcc (uClibc-ng from $kit)"
