#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# A failed step ends scripts/demo.sh: a build that fails, a log or an output directory that
# cannot be written. Each case runs the demo with a seam (a cmake in front of PATH, the output
# directory in CAMBASE_DEMO_OUT) and checks that it stops with a line naming the step, exit
# status 1, and neither reports a finished build nor runs a program after it.
#   scripts/demo.d/demo_test.sh WORK_DIR
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work/bin" "$work/unwritable/build.log" "$work/fail-build"
echo "not a directory" >"$work/a-file"
# The build's seam: a cmake that fails as one without write access to build/ does.
cat >"$work/bin/cmake" <<'FAKE'
#!/bin/sh
echo "CMake Error: cannot open build/default/CMakeCache.txt: Permission denied" >&2
exit 1
FAKE
chmod +x "$work/bin/cmake"
failures=0

# Each case: name | output directory | the stop line it must print | what it must show too
cases=(
	"a failed build|$work/fail-build|the build failed (exit status 1), its log: $work/fail-build/build.log|Permission denied"
	"an unwritable log|$work/unwritable|the build: cannot write its log $work/unwritable/build.log (no write access?)|"
	"an output directory that cannot be made|$work/a-file/demo|cannot create or write the directory $work/a-file/demo (no write access?)|"
)
for c in "${cases[@]}"; do
	IFS='|' read -r name dir stop shown <<<"$c"
	out=$work/${name// /_}.out
	CAMBASE_DEMO_OUT=$dir PATH=$work/bin:$PATH "$repo/scripts/demo.sh" >"$out" 2>&1
	rc=$?
	problems=()
	[ $rc -eq 1 ] || problems+=("exit status $rc, not 1")
	grep -qxF "=== The demo stopped: $stop ===" "$out" || problems+=("no line '$stop'")
	[ -z "$shown" ] || grep -qF "$shown" "$out" || problems+=("the step's output '$shown' is not shown")
	! grep -qE '^done in|^=== The library at work|^=== Demo finished' "$out" ||
		problems+=("it went on after the failed step")
	if [ ${#problems[@]} -ne 0 ]; then
		echo "FAIL: $name: $(printf '%s; ' "${problems[@]}")the output:"
		cat "$out"
		failures=$((failures + 1))
	fi
done
[ $failures -eq 0 ] && echo "demo steps: all checks passed"
exit $((failures > 0))
