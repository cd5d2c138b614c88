#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Checks the legal-info of a Buildroot output directory of cambase_armv7_defconfig: manifest.csv
# lists the five packages with the project's version and their licences, legal-info holds their
# licence texts, and their source archives hold none of the project's build directories. Prints
# the manifest.
#   scripts/buildroot/check-legal-info.sh OUT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$(dirname "$here")")
legal=$1/legal-info
version=$(sed -n 's/^project(cambase VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
bad=0
problem() {
	echo "buildroot: legal-info: $*"
	bad=1
}
[ -f "$legal/manifest.csv" ] || { problem "no $legal/manifest.csv"; exit 1; }
echo "buildroot: legal-info: manifest.csv:"
sed 's/^/  /' "$legal/manifest.csv"
# package licence licence-file
while read -r pkg licence file; do
	line=$(grep "^\"$pkg\"," "$legal/manifest.csv")
	[ -n "$line" ] || { problem "$pkg is not in manifest.csv"; continue; }
	want="\"$pkg\",\"$version\",\"$licence\",\"$file\",\"$pkg-$version.tar.gz\""
	case $line in "$want",*) ;; *) problem "$pkg: $line; expected it to begin with $want" ;; esac
	cmp -s "$legal/licenses/$pkg-$version/$file" "$repo/$file" ||
		problem "$pkg: no copy of $file in $legal/licenses/$pkg-$version"
	archive=$legal/sources/$pkg-$version/$pkg-$version.tar.gz
	if [ -f "$archive" ]; then
		built=$(tar -tzf "$archive" | grep -cE "^$pkg-$version/(build|out)/")
		[ "$built" -eq 0 ] || problem "$pkg: its source archive holds $built files of build/ or out/"
		echo "buildroot: legal-info: $pkg's source archive: $(tar -tzf "$archive" | grep -vc '/$') files, $(du -k "$archive" | cut -f1) KiB"
	else
		problem "$pkg: no source archive $archive"
	fi
done <<'PACKAGES'
libcambase MIT LICENSES/MIT.txt
panstepctl MIT LICENSES/MIT.txt
panstep GPL-2.0-only LICENSES/GPL-2.0-only.txt
camd MIT LICENSES/MIT.txt
ptzd MIT LICENSES/MIT.txt
PACKAGES
exit $bad
