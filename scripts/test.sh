#!/usr/bin/env bash
# The test command: installs what is missing, then builds and tests every stage:
# default, ASan+UBSan, TSan (concurrent suites), ARMv7 under qemu-user, the fuzz targets, and
# the extra stages in scripts/test.d (each an executable script). Stops at nothing; the exit
# status is non-zero when any stage failed.
#   scripts/test.sh [stage...]    stages: default asan tsan armhf fuzz, or a test.d script name
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1

jobs=$(nproc)
stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
	stages=(default asan tsan armhf fuzz)
	for s in scripts/test.d/*.sh; do [ -e "$s" ] && stages+=("$(basename "$s" .sh)"); done
fi

passed=0
failed=()
run_preset() {
	local p=$1
	shift
	cmake --preset "$p" "$@" >"build/$p.configure.log" 2>&1 || { cat "build/$p.configure.log"; return 1; }
	cmake --build --preset "$p" -j "$jobs" || return 1
	local rc=0
	ctest --preset "$p" -j "$jobs" || rc=$?
	scripts/skip-reasons.sh "build/$p"
	return $rc
}
mkdir -p build
for s in "${stages[@]}"; do
	echo "=== stage $s ==="
	start=$SECONDS
	case "$s" in
	default | asan | tsan | fuzz) run_preset "$s" ;;
	armhf) mapfile -t args < <(scripts/armhf-headers.sh) && run_preset armhf "${args[@]}" ;;
	*) "scripts/test.d/$s.sh" ;;
	esac
	rc=$?
	echo "=== stage $s: $([ $rc -eq 0 ] && echo ok || echo FAILED) in $((SECONDS - start)) s ==="
	if [ $rc -eq 0 ]; then passed=$((passed + 1)); else failed+=("$s"); fi
done
[ ${#failed[@]} -eq 0 ] || echo "failed stages: ${failed[*]}"
echo "stages: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
