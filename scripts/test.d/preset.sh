#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2027 The cambase authors
# A stage on a CMake preset: configures build/PRESET (scripts/configure.sh), builds it and runs
# its ctest preset, the build's and ctest's output in build/PRESET.build.log and
# build/PRESET.ctest.log. Prints a summary: the counts and time, why cases were skipped, the
# figures the suites print (scripts/test.d/figures.sh), and, when something failed, what failed
# with its output.
#   scripts/test.d/preset.sh PRESET
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
[ $# -eq 1 ] || { echo "usage: scripts/test.d/preset.sh PRESET" >&2; exit 2; }
p=$1
jobs=$(nproc)
build_log=build/$p.build.log
ctest_log=build/$p.ctest.log
cases_log=build/$p/Testing/Temporary/LastTest.log

scripts/configure.sh "$p" || { echo "$p: FAILED: the configure (log: build/$p.configure.log)"; exit 1; }
start=$SECONDS
if ! cmake --build --preset "$p" -j "$jobs" >"$build_log" 2>&1; then
	# the compiler's messages, without the progress lines
	grep -v '^\[[0-9]*/[0-9]*\] ' "$build_log" | tail -n 60
	echo "$p: FAILED: the build (log: $build_log)"
	exit 1
fi
echo "$p: built in $((SECONDS - start)) s (log: $build_log)"

start=$SECONDS
rc=0
ctest --preset "$p" -j "$jobs" >"$ctest_log" 2>&1 || rc=1
took=$((SECONDS - start))
total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$ctest_log")
failed=$(sed -n 's/.*, \([0-9]*\) tests* failed out of .*/\1/p' "$ctest_log")
skipped=$(sed -n '/^The following tests did not run:/,/^$/p' "$ctest_log" | grep -c '(Skipped)')
scripts/skip-reasons.sh "build/$p" || { echo "$p: FAILED: the skip reasons could not be read"; rc=1; }
scripts/test.d/figures.sh "$cases_log"
if [ -z "$total" ]; then
	tail -n 30 "$ctest_log"
	echo "$p: FAILED: ctest did not run the tests (log: $ctest_log)"
	exit 1
fi
if [ "${failed:-0}" -ne 0 ]; then
	# each failed case's output, as ctest's log has it
	mapfile -t names < <(sed -n '/^The following tests FAILED:/,/^$/p' "$ctest_log" |
		sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p')
	for name in "${names[@]}"; do
		echo "--- $name:"
		scripts/test.d/case-output.sh "$cases_log" | awk -F '\t' -v name="$name" '
			$1 == name { print substr($0, length(name) + 2) }' | grep -v '^-*$' | tail -n 40
	done
	sed -n '/^The following tests FAILED:/,/^$/p' "$ctest_log"
	rc=1
fi
echo "$p: $total tests: $((total - ${failed:-0} - skipped)) passed, $skipped skipped, ${failed:-0} failed in $took s" \
	"(ctest's output: $ctest_log; each case's: $cases_log)"
if [ "${failed:-0}" -ne 0 ]; then
	list=$(printf '%s, ' "${names[@]:0:3}")
	[ ${#names[@]} -le 3 ] || list+="and $((${#names[@]} - 3)) more, "
	echo "$p: FAILED: $failed of $total tests: ${list%, }"
fi
exit $rc
