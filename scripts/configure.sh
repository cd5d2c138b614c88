#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Configures the build tree of a CMake preset, build/PRESET, quietly: the output goes to
# build/PRESET.configure.log and is shown when the configure fails.
# The armhf tree sees the device kernel's (4.19) user-space headers first where the kernel kit
# is here (unpacked into build/kits/uapi-4.19), so a header that newer kernels happen to include
# for us fails there first; it is configured afresh when that choice changed.
#   scripts/configure.sh [--if-missing] PRESET    --if-missing: nothing when the tree exists
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/kits.sh

if_missing=0
if [ "${1:-}" = --if-missing ]; then
	if_missing=1
	shift
fi
[ $# -eq 1 ] || { echo "usage: scripts/configure.sh [--if-missing] PRESET" >&2; exit 2; }
preset=$1
cache=build/$preset/CMakeCache.txt
[ $if_missing -eq 1 ] && [ -f "$cache" ] && exit 0

args=()
if [ "$preset" = armhf ]; then
	inc=""
	if kit_wanted kit kernel; then
		kit_unpack "$kit/uapi-headers.tar.xz" build/kits/uapi-4.19
		inc=$PWD/build/kits/uapi-4.19/linux-4.19-uapi/include
		echo "armhf: compiled against Linux 4.19's user-space headers ($inc)"
	else
		echo "armhf: compiled against the cross compiler's own kernel headers"
	fi
	# the toolchain file reads the setting on a first configure only
	if [ -f "$cache" ] && [ "$(sed -n 's/^CAMBASE_KERNEL_HEADERS:[A-Z]*=//p' "$cache")" != "$inc" ]; then
		args+=(--fresh)
	fi
	args+=("-DCAMBASE_KERNEL_HEADERS=$inc")
fi
mkdir -p build
log=build/$preset.configure.log
cmake --preset "$preset" "${args[@]}" >"$log" 2>&1 || { cat "$log"; exit 1; }
