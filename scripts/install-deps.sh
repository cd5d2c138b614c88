#!/usr/bin/env bash
# Installs the Debian packages of the named groups (scripts/deps/<group>.txt; no group: all).
# As root it runs apt-get; otherwise it prints the command to run and stops.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
	for f in "$here"/deps/*.txt; do groups+=("$(basename "$f" .txt)"); done
fi

wanted=()
for g in "${groups[@]}"; do
	f="$here/deps/$g.txt"
	[ -f "$f" ] || { echo "install-deps: no package group '$g'" >&2; exit 2; }
	while read -r pkg _; do
		case "$pkg" in ''|'#'*) continue ;; esac
		wanted+=("$pkg")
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
for pkg in "${wanted[@]}"; do
	installed "$pkg" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

needs_armhf=0
for pkg in "${missing[@]}"; do
	case "$pkg" in *:armhf) needs_armhf=1 ;; esac
done
if [ "$(id -u)" -ne 0 ]; then
	echo "Missing Debian packages. As root, run:" >&2
	[ $needs_armhf -eq 1 ] && echo "  dpkg --add-architecture armhf" >&2
	echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
	exit 1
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
