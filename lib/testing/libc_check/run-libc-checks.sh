#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Runs the C check programs of this directory, those named or all in checks.txt, and sums up
# their "N passed, M failed" lines. The exit status is non-zero when a program failed, or ended
# without its summary.
#   run-libc-checks.sh [program...]
# CAMBASE_CHECK_RUNNER: what runs an ARM program on another machine, e.g. the uClibc kit's
# bin/arm-uclibc-run under qemu-user; empty on the device itself. A libcambase.so.1 beside the
# programs is found through LD_LIBRARY_PATH. Plain POSIX sh, so a busybox system runs it too.
dir=$(cd "$(dirname "$0")" && pwd)
[ -e "$dir/libcambase.so.1" ] && LD_LIBRARY_PATH="$dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" &&
	export LD_LIBRARY_PATH
# shellcheck disable=SC2046 # checks.txt: program names, one a line
[ $# -gt 0 ] || set -- $(cat "$dir/checks.txt")

out=${TMPDIR:-/tmp}/libc-check.$$
programs=0 failed_programs=0 passed=0 failed=0
for program in "$@"; do
	programs=$((programs + 1))
	echo "=== $program"
	# shellcheck disable=SC2086 # the runner is a command with its arguments
	$CAMBASE_CHECK_RUNNER "$dir/$program" >"$out" 2>&1
	rc=$?
	cat "$out"
	summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out" | tail -n 1)
	if [ -n "$summary" ]; then
		passed=$((passed + ${summary%% *}))
		f=${summary#*, }
		failed=$((failed + ${f%% *}))
	fi
	if [ $rc -ne 0 ] || [ -z "$summary" ]; then
		failed_programs=$((failed_programs + 1))
		echo "=== $program: FAILED (exit status $rc)"
	fi
done
rm -f "$out"
echo "C checks: $programs programs, $passed passed, $failed failed"
[ $failed_programs -eq 0 ]
