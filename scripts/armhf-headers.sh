#!/usr/bin/env bash
# Prints the configure arguments of the armhf preset, one a line: the ARMv7 build sees the
# device kernel's (4.19) user-space headers first where the kernel kit is here, so a header
# that newer kernels happen to include for us fails here first.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/kits.sh
inc=""
if kit=$(kit_find kernel); then
	kit_unpack "$kit/uapi-headers.tar.xz" build/kits/uapi-4.19 || exit 1
	inc=$PWD/build/kits/uapi-4.19/linux-4.19-uapi/include
	echo "armhf: compiled against Linux 4.19's user-space headers ($inc)" >&2
else
	echo "armhf: compiled against the cross compiler's own kernel headers" >&2
fi
# the toolchain file reads the setting on a first configure only
cache=build/armhf/CMakeCache.txt
if [ -f $cache ] && [ "$(sed -n 's/^CAMBASE_KERNEL_HEADERS:[A-Z]*=//p' $cache)" != "$inc" ]; then
	echo --fresh
fi
echo "-DCAMBASE_KERNEL_HEADERS=$inc"
