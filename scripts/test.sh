#!/usr/bin/env bash
# The test command: installs what is missing, then runs every stage below in its order (or the
# stages named), each to its end; the exit status is non-zero when any stage failed.
#   scripts/test.sh [stage...]
set -euo pipefail
cd "$(dirname "$0")/.."

# Every stage and what it runs. "preset P": configure build/P (scripts/configure.sh), build it,
# run its ctest preset and print why cases were skipped. A new stage is one line here.
stage_table="
style    scripts/style/check.sh     # clang-format, shellcheck, checkpatch and reuse lint, quiet when clean
default  preset default             # RelWithDebInfo: unit suites, C checks, exports, consumer
asan     preset asan                # the same suites under ASan + UBSan
tsan     preset tsan                # the concurrent suites (label tsan) under TSan
armhf    preset armhf               # ARMv7 cross build against the 4.19 headers, under qemu-user
fuzz     preset fuzz                # the libFuzzer targets on their seed corpora
uclibc   scripts/test.d/uclibc.sh   # the library and C checks on uClibc-ng under qemu-user
buildroot scripts/test.d/buildroot.sh # the Buildroot tree built offline and booted on 4.19
vm       scripts/test.d/vm.sh       # panstep.ko and its guest suite on three QEMU boards"

declare -A command=()
order=()
while read -r name cmd; do
	[ -n "$name" ] || continue
	order+=("$name")
	command[$name]=${cmd%%#*}
done <<<"$stage_table"

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${order[@]}")
for s in "${stages[@]}"; do
	[ -n "${command[$s]:-}" ] || {
		echo "test.sh: no stage '$s'; the stages: ${order[*]}" >&2
		exit 2
	}
done

scripts/install-deps.sh

jobs=$(nproc)
preset() {
	local p=$1 rc=0
	scripts/configure.sh "$p" || return 1
	cmake --build --preset "$p" -j "$jobs" || return 1
	ctest --preset "$p" -j "$jobs" || rc=1
	scripts/skip-reasons.sh "build/$p" || rc=1
	return $rc
}

passed=0
failed=()
mkdir -p build
for s in "${stages[@]}"; do
	echo "=== stage $s ==="
	start=$SECONDS
	read -ra run <<<"${command[$s]}"
	if "${run[@]}"; then
		echo "=== stage $s: ok in $((SECONDS - start)) s ==="
		passed=$((passed + 1))
	else
		echo "=== stage $s: FAILED in $((SECONDS - start)) s ==="
		failed+=("$s")
	fi
done
[ ${#failed[@]} -eq 0 ] || echo "failed stages: ${failed[*]}"
echo "stages: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
