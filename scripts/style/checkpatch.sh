#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The kernel's style checker (checkpatch.pl of Debian's linux-source-6.1, unpacked by
# scripts/style/linux-scripts.sh) on the driver's kernel-side C: driver/core, driver/kernel,
# the uapi header and the test modules, with --strict. The report goes to a log
# with a one-line summary; every finding (error, warning or check) fails unless
# scripts/style/checkpatch-allow.txt accepts its file and type with a reason.
#   scripts/style/checkpatch.sh [LOG]        LOG: default build/checkpatch.log
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
log=${1:-$repo/build/checkpatch.log}

source "$repo/scripts/style/linux-scripts.sh"
dir=$(linux_scripts checkpatch "$repo") || exit 1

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
