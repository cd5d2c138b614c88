#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Installs the Debian packages of the named groups (scripts/deps/<group>.txt; no group: all).
# As root it runs apt-get; otherwise it prints the command to run and stops (exit status 3).
# A line "<package>:<arch> unpack" names a package for another machine (the ARM test guest):
# it is downloaded with the libraries it depends on and unpacked under build/debs/<arch>/root,
# never installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
	for f in "$here"/deps/*.txt; do groups+=("$(basename "$f" .txt)"); done
fi

wanted=()
unpack=()
for g in "${groups[@]}"; do
	f="$here/deps/$g.txt"
	[ -f "$f" ] || { echo "install-deps: no package group '$g'" >&2; exit 2; }
	while read -r pkg how _; do
		case "$pkg" in ''|'#'*) continue ;; esac
		if [ "$how" = unpack ]; then unpack+=("$pkg"); else wanted+=("$pkg"); fi
	done <"$f"
done

# A name without an architecture means the native one (or an architecture-independent
# package); with armhf also installed, plain names would otherwise match both.
native=$(dpkg --print-architecture)
installed() {
	local name=${1%%:*} arch=${1#*:}
	[ "$arch" = "$1" ] && arch=$native
	dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
		grep -qE "^($arch|all) install ok installed$"
}
missing=()
declare -A seen=()
for pkg in "${wanted[@]}"; do
	[ -z "${seen[$pkg]:-}" ] || continue # a package two groups need
	seen[$pkg]=1
	installed "$pkg" || missing+=("$pkg")
done

# unpack_foreign ARCH PACKAGE...: the packages and the libraries they depend on, downloaded
# and unpacked into build/debs/ARCH/root; kept while the same versions are wanted.
unpack_foreign() {
	local arch=$1 dir deps closure versions
	shift
	dir=$(dirname "$here")/build/debs/$arch
	deps=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
		--no-breaks --no-replaces --no-enhances "$@")
	mapfile -t closure < <({
		printf '%s\n' "$@"
		grep -E "^(lib[^ ]*|zlib1g):$arch\$" <<<"$deps"
	} | sort -u)
	versions=$(apt-cache show --no-all-versions "${closure[@]}" | awk '
		/^Package: / { p = $2 } /^Architecture: / { a = $2 } /^Version: / { v = $2 }
		/^$/ && p != "" { print p ":" a "=" v; p = "" }
		END { if (p != "") print p ":" a "=" v }' | sort -u)
	[ -d "$dir/root" ] && [ "$(cat "$dir/versions" 2>/dev/null)" = "$versions" ] && return 0
	echo "install-deps: unpacking ${#closure[@]} $arch packages for the test guest into $dir"
	rm -rf "$dir"
	mkdir -p "$dir/deb" "$dir/root"
	# apt's download sandbox user cannot write everywhere (e.g. a clone under /root)
	local wanted
	mapfile -t wanted <<<"$versions" # package:arch=version, one a line
	(cd "$dir/deb" && apt-get download -q -o APT::Sandbox::User=root "${wanted[@]}") >/dev/null
	for d in "$dir"/deb/*.deb; do dpkg-deb -x "$d" "$dir/root"; done
	rm -rf "$dir/deb"
	echo "$versions" >"$dir/versions"
}

finish() {
	local arch archs pkgs
	mapfile -t archs < <(printf '%s\n' "${unpack[@]}" | sed -n 's/.*://p' | sort -u)
	for arch in "${archs[@]}"; do
		[ -n "$arch" ] || continue # nothing to unpack
		mapfile -t pkgs < <(printf '%s\n' "${unpack[@]}" | grep ":$arch\$")
		unpack_foreign "$arch" "${pkgs[@]}" || exit 1
	done
	exit 0
}

[ ${#missing[@]} -eq 0 ] && finish

needs_armhf=0
for pkg in "${missing[@]}" "${unpack[@]}"; do
	case "$pkg" in *:armhf) needs_armhf=1 ;; esac
done
if [ "$(id -u)" -ne 0 ]; then
	echo "Missing Debian packages. As root, run:" >&2
	[ $needs_armhf -eq 1 ] && echo "  dpkg --add-architecture armhf" >&2
	echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
	exit 3
fi
if [ $needs_armhf -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
	dpkg --add-architecture armhf
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# apt's notes on a fresh system ("delaying package configuration, since apt-utils is not
# installed") are shown only when the installation fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1 || {
	cat "$log" >&2
	exit 1
}
finish
