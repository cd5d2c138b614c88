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
	ctest --preset "$p" -j "$jobs"
}
# The ARMv7 build sees the device kernel's (4.19) user-space headers first, where the kernel kit
# is here; a header that newer kernels happen to include for us then fails here first.
armhf_headers() {
	local kit inc="" cached
	source scripts/kits.sh
	if kit=$(kit_find kernel); then
		kit_unpack "$kit/uapi-headers.tar.xz" build/kits/uapi-4.19 || return 1
		inc=$PWD/build/kits/uapi-4.19/linux-4.19-uapi/include
		echo "armhf: compiled against Linux 4.19's user-space headers ($inc)" >&2
	else
		echo "armhf: compiled against the cross compiler's own kernel headers" >&2
	fi
	# the toolchain file reads the setting on a first configure only
	cached=$(sed -n 's/^CAMBASE_KERNEL_HEADERS:[A-Z]*=//p' build/armhf/CMakeCache.txt 2>/dev/null)
	[ -f build/armhf/CMakeCache.txt ] && [ "$cached" != "$inc" ] && echo --fresh
	echo "-DCAMBASE_KERNEL_HEADERS=$inc"
}

mkdir -p build
for s in "${stages[@]}"; do
	echo "=== stage $s ==="
	start=$SECONDS
	case "$s" in
	default | asan | tsan | fuzz) run_preset "$s" ;;
	armhf) mapfile -t args < <(armhf_headers) && run_preset armhf "${args[@]}" ;;
	*) "scripts/test.d/$s.sh" ;;
	esac
	rc=$?
	echo "=== stage $s: $([ $rc -eq 0 ] && echo ok || echo FAILED) in $((SECONDS - start)) s ==="
	if [ $rc -eq 0 ]; then passed=$((passed + 1)); else failed+=("$s"); fi
done
[ ${#failed[@]} -eq 0 ] || echo "failed stages: ${failed[*]}"
echo "stages: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
