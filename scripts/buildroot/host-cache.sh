# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# shellcheck shell=bash
# Keeps the host packages of a Buildroot output directory across builds from scratch: they are
# the same each time (Debian's sources, the host's compiler) and host-tar alone would be most of
# the build. Sourced.
#   host_cache_save OUT CACHE PKG...      once: the packages' build directories (with Buildroot's
#                                         stamps) and the files they installed into OUT/host
#   host_cache_restore OUT CACHE          puts them back into a new OUT; fails when there are none
host_cache_save() {
	local out=$1 cache=$2 pkg
	shift 2
	[ -e "$cache/.complete" ] && return 0
	rm -rf "$cache"
	mkdir -p "$cache/build" "$cache/host"
	for pkg in "$@"; do
		cp -a "$out/build/$pkg-custom" "$cache/build/" || return 1
		sed -n "s|^$pkg,\./||p" "$out/build/packages-file-list-host.txt" |
			(cd "$out/host" && cpio -pdm --quiet "$cache/host") || return 1
	done
	touch "$cache/.complete"
}

host_cache_restore() {
	local out=$1 cache=$2
	[ -e "$cache/.complete" ] || return 1
	mkdir -p "$out/build" "$out/host"
	cp -a "$cache/build/." "$out/build/"
	cp -a "$cache/host/." "$out/host/"
}
