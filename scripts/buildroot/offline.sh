#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Prepares an offline Buildroot build in DIR: nothing is downloaded while it builds.
#   scripts/buildroot/offline.sh DIR      then add DIR/offline.config to the build's .config
# - The host packages Buildroot still wants come in through BR2_PACKAGE_OVERRIDE_FILE
#   (DIR/local.mk). host-tar (Debian 12's tar is older than Buildroot needs) and host-pkgconf
#   build from Debian's sources: `apt-get source` through a scratch apt configuration (DIR/apt)
#   whose deb-src lines name the mirrors the machine's apt already uses, unpacked once into
#   DIR/src and kept (Buildroot's own patches are for its versions; an override is unpatched).
#   host-patchelf and host-kmod are the host's own patchelf and kmod (depmod), through
#   scripts/buildroot/host-tools, copied to DIR/host-tools with the Debian packages' copyright
#   files as their licence files.
# - legal-info: Buildroot checks a licence file against the hash of its own version of the
#   package; Debian's tar 1.34 has another COPYING than tar 1.35, so each Debian source's licence
#   file is checked against its hash as unpacked here (DIR/hashes).
# - Downloads are refused: BR2_WGET is DIR/bin/wget, which fails (also first on PATH for
#   Buildroot's check that a wget exists), and there are no primary or backup sites.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
packages=(tar pkgconf)

mkdir -p "$dir/bin" "$dir/dl"
cat >"$dir/bin/wget" <<'REFUSE'
#!/bin/sh
echo "offline build: refusing to download: $*" >&2
exit 1
REFUSE
chmod +x "$dir/bin/wget"

# deb-src stanzas for the URIs, suites and components of the machine's own deb sources, in
# deb822 and one-line form.
deb_src_lines() {
	local f
	for f in /etc/apt/sources.list.d/*.sources; do
		[ -e "$f" ] || continue
		awk '/^Types:/ { print "Types: deb-src"; next } { print }' "$f"
		echo
	done >"$apt/sources.list.d/mirrors.sources"
	for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
		[ -e "$f" ] || continue
		sed -n 's/^deb \(.*\)/deb-src \1/p' "$f"
	done >"$apt/sources.list"
}

apt=$dir/apt
fetch() {
	mkdir -p "$apt"/{sources.list.d,lists/partial,cache/archives/partial}
	deb_src_lines
	local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
		-o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
	apt-get "${opts[@]}" -q update >"$apt/update.log" 2>&1 || { cat "$apt/update.log"; return 1; }
	rm -rf "$dir/src.new"
	mkdir -p "$dir/src.new"
	(cd "$dir/src.new" && apt-get "${opts[@]}" -q source "${packages[@]}") >"$apt/source.log" 2>&1 ||
		{ cat "$apt/source.log"; return 1; }
	rm -f "$dir/src.new"/*.{dsc,tar.*,diff.gz}
	rm -rf "$dir/src"
	mv "$dir/src.new" "$dir/src"
}
# Once: the unpacked sources stay for later builds.
[ -e "$dir/src/.complete" ] || { fetch && touch "$dir/src/.complete"; }

rm -rf "$dir/host-tools" "$dir/hashes"
mkdir -p "$dir/hashes"
cp -r "$here/host-tools" "$dir/host-tools"
for tool in patchelf kmod; do
	cp "/usr/share/doc/$tool/copyright" "$dir/host-tools/$tool.copyright"
done
{
	echo "# Host packages from Debian's sources and the host (scripts/buildroot/offline.sh)"
	for p in "${packages[@]}"; do
		src=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name "$p-*" | head -n 1)
		[ -n "$src" ] || { echo "offline: no source of $p in $dir/src" >&2; exit 1; }
		echo "HOST_${p^^}_OVERRIDE_SRCDIR = $src"
		(cd "$src" && sha256sum COPYING) | sed 's/^/sha256  /' >"$dir/hashes/$p.hash"
		echo "host-$p-legal-info: HOST_${p^^}_HASH_FILES = $dir/hashes/$p.hash"
	done
	for tool in patchelf kmod; do
		echo "HOST_${tool^^}_OVERRIDE_SRCDIR = $dir/host-tools"
		echo "HOST_${tool^^}_LICENSE_FILES = $tool.copyright"
	done
} >"$dir/local.mk"

cat >"$dir/offline.config" <<CONFIG
BR2_DL_DIR="$dir/dl"
BR2_PRIMARY_SITE=""
BR2_BACKUP_SITE=""
BR2_WGET="$dir/bin/wget"
BR2_PACKAGE_OVERRIDE_FILE="$dir/local.mk"
CONFIG
echo "offline: $(grep '_OVERRIDE_SRCDIR' "$dir/local.mk" | cut -d' ' -f1,3 | tr '\n' ' ')"
