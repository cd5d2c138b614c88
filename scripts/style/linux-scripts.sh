# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# shellcheck shell=bash
# Sourced by the kernel-style checks. The kernel's own checkers come from Debian's
# linux-source-6.1: only their scripts are unpacked from the package's tarball, into
# build/linux-scripts, once for all checks and again only when the tarball changes.
#   linux_scripts WHO REPO: prints that directory; WHO names the check in the error message
linux_scripts() {
	local who=$1 dir=$2/build/linux-scripts tarball=/usr/src/linux-source-6.1.tar.xz stamp
	[ -e "$tarball" ] || { echo "$who: $tarball missing (scripts/install-deps.sh style)" >&2; return 1; }
	stamp=$dir/.from-$(stat -c %Y-%s "$tarball")
	if [ ! -e "$stamp" ]; then
		rm -rf "$dir"
		mkdir -p "$dir"
		tar -C "$dir" --strip-components=1 -xJf "$tarball" --wildcards \
			'linux-source-6.1/scripts/checkpatch.pl' 'linux-source-6.1/scripts/spelling.txt' \
			'linux-source-6.1/scripts/const_structs.checkpatch' \
			'linux-source-6.1/scripts/coccicheck' 'linux-source-6.1/scripts/coccinelle/*' >&2 ||
			return 1
		touch "$stamp"
	fi
	echo "$dir"
}
