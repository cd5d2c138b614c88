#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The kernel's style checker (checkpatch.pl of Debian's linux-source-6.1: only its scripts are
# taken from the package's tarball, once) on the driver's kernel-side C: driver/core,
# driver/kernel, the uapi header and the test modules, with --strict. The report goes to a log
# with a one-line summary; every finding (error, warning or check) fails unless
# scripts/style/checkpatch-allow.txt accepts its file and type with a reason.
#   scripts/style/checkpatch.sh [LOG]        LOG: default build/checkpatch.log
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
log=${1:-$repo/build/checkpatch.log}

tarball=/usr/src/linux-source-6.1.tar.xz
[ -e "$tarball" ] || { echo "checkpatch: $tarball missing (scripts/install-deps.sh style)" >&2; exit 1; }
dir=$repo/build/checkpatch
stamp=$dir/.from-$(stat -c %Y-%s "$tarball")
if [ ! -e "$stamp" ]; then
	rm -rf "$dir"
	mkdir -p "$dir"
	tar -C "$dir" --strip-components=1 -xJf "$tarball" --wildcards \
		'linux-source-6.1/scripts/checkpatch.pl' 'linux-source-6.1/scripts/spelling.txt' \
		'linux-source-6.1/scripts/const_structs.checkpatch'
	touch "$stamp"
fi

files=$(cd "$repo" && git ls-files -co --exclude-standard \
	'driver/core/*.[ch]' 'driver/kernel/*.[ch]' 'driver/include/*.h' 'vm/modules/*.c')
mapfile -t sources <<<"$files"
mkdir -p "$(dirname "$log")"
# 1: it found something (read below); more: it did not run
status=0
(cd "$repo" && "$dir/scripts/checkpatch.pl" --no-tree --terse --file --show-types --strict \
	--ignore FILE_PATH_CHANGES "${sources[@]}") >"$log" 2>&1 || status=$?
[ $status -le 1 ] || { cat "$log"; echo "checkpatch: failed to run (status $status)"; exit 1; }
findings=0 accepted=0
while IFS= read -r line; do
	file=${line%%:*}
	type=$(sed -En 's/.*: (ERROR|WARNING|CHECK):([A-Z_]*):.*/\2/p' <<<"$line")
	if grep -qx "$file $type" <(grep -v '^#' "$here/checkpatch-allow.txt"); then
		accepted=$((accepted + 1))
	else
		echo "$line"
		findings=$((findings + 1))
	fi
done < <(grep -E ': (ERROR|WARNING|CHECK):' "$log")
echo "checkpatch --strict: ${#sources[@]} files: $findings findings, $accepted accepted (scripts/style/checkpatch-allow.txt); report in $log"
[ $findings -eq 0 ]
