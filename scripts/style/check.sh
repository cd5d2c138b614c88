#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The style stage: the files git tracks, checked as the README says they are written:
#   - clang-format: all C and C++ (.clang-format at the top) but the kernel-style directories;
#   - the shell check: every shell script (*.sh and the files whose first line names a shell);
#   - checkpatch: the driver's kernel-side C (scripts/style/checkpatch.sh);
#   - reuse lint: every file's licence and copyright (REUSE: LICENSES/, .reuse/dep5).
#   - the kernel's checkers on the module: sparse, coccicheck, and that panstep.ko builds
#     reproducibly (scripts/style/module-checks.sh);
#   - the device-tree bindings: dt-schema's checks of docs/bindings (scripts/style/dt-binding.sh).
# One line a check when clean; the findings otherwise. Exit status 0 when all are clean.
set -euo pipefail
cd "$(dirname "$0")/../.."

mkdir -p build
failed=()
for tool in clang-format shellcheck; do
	command -v "$tool" >/dev/null || { echo "style: $tool is missing (scripts/install-deps.sh style)"; exit 1; }
done

files=$(git ls-files -co --exclude-standard)
# Every C and C++ file but those below a .clang-format that turns formatting off (the
# kernel-style directories).
mapfile -t format_files < <(grep -E '(^|/)\.clang-format$' <<<"$files")
kernel_style=$(grep -lx 'DisableFormat: true' "${format_files[@]}" | sed 's|\.clang-format$||' |
	paste -sd'|')
mapfile -t sources < <(grep -E '\.(c|h|cpp)$' <<<"$files" | grep -Ev "^(${kernel_style:-//})")
if clang-format --dry-run --Werror "${sources[@]}" >build/style-format.log 2>&1; then
	echo "clang-format: ${#sources[@]} files as formatted"
else
	cat build/style-format.log
	echo "clang-format: $(grep -c ': error:' build/style-format.log) findings;" \
		"clang-format -i FILE reformats"
	failed+=(clang-format)
fi

is_script() {
	case $1 in
	*.sh | *.board) true ;;
	*) head -n 1 "$1" | grep -qE '^#!.*(/|env )(ba|busybox )?sh$' ;;
	esac
}
scripts=()
while read -r f; do
	if [ -f "$f" ] && is_script "$f"; then scripts+=("$f"); fi
done <<<"$files"
if shellcheck -x "${scripts[@]}" >build/style-shell.log 2>&1; then
	echo "shellcheck: ${#scripts[@]} scripts clean"
else
	cat build/style-shell.log
	echo "shellcheck: $(grep -c '^In .* line [0-9]*:$' build/style-shell.log) findings"
	failed+=(shellcheck)
fi

scripts/style/checkpatch.sh || failed+=(checkpatch)
scripts/style/module-checks.sh || failed+=(module-checks)
scripts/style/dt-binding.sh || failed+=(dt-binding)

# reuse: a licence and a copyright line for every file (LICENSES/ holds the texts; .reuse/dep5
# covers the files that cannot carry a comment).
if ! command -v reuse >/dev/null; then
	echo "reuse: missing (scripts/install-deps.sh style)"
	failed+=(reuse)
elif reuse lint >build/style-reuse.log 2>&1; then
	echo "reuse: $(sed -n 's/^\* Files with license information: //p' build/style-reuse.log) files with a licence and a copyright"
else
	cat build/style-reuse.log
	failed+=(reuse)
fi

[ ${#failed[@]} -eq 0 ] || { echo "style: failed: ${failed[*]}"; exit 1; }
