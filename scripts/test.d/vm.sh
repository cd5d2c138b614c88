#!/usr/bin/env bash
# Stage vm: the stepper driver in virtual machines, one vm/run.sh a board:
#   x86      Debian's 6.1 kernel: the driver's guest suite (built in build/default);
#   arm-up   the device's Linux 4.19 on an emulated ARMv7 board, uniprocessor, with lockdep and
#            the other debug checks (the kernel kit): the driver's guest suite, libcambase's
#            ARMv7 test cases, the C checks built for uClibc-ng (build/uclibc, where that kit
#            is here) against the board's RTC, and the uClibc-ng builds of ptzd, camd and
#            panstepctl against the real module with only the kit's C library
#            (vm/harness/uclibc-guest.sh);
#   arm-smp  the same kernel with two processors: the driver's guest suite.
# The ARM boards share build/armhf, built here first; the uniprocessor board, the longest, runs
# beside the other two. A board passes when its vm/run.sh does (the rule is at the top of
# vm/run.sh); the stage passes when every board does. A failed ARM preparation fails the ARM
# boards only. Where the kernel kit is missing the stage says so and runs the x86 board only.
# Each board's whole output goes to build/vm/BOARD.log; its summary is shown here.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/kits.sh
jobs=$(nproc)
mkdir -p build/vm

# board NAME [ARG...]: one vm/run.sh, its output in build/vm/NAME.log, then its summary
board() {
	local name=$1 rc=0
	shift
	vm/run.sh --target "$name" "$@" >"build/vm/$name.log" 2>&1 || rc=$?
	echo "--- vm: board $name (whole output in build/vm/$name.log):"
	grep -E '^vm\[|^VM-(RESULT|LIB-END|LIB FAILED|LIB skipped|END)|^STEP-TIMING|^C checks:|^kmemleak:|FAILED|Failure' \
		"build/vm/$name.log" || true
	return $rc
}

if ! kit=$(kit_find kernel 2>&1); then
	echo "vm: the ARM boards are skipped: $kit"
	board x86
	exit
fi
echo "vm: Linux 4.19 kit $kit"

# What the ARM boards run, built before they start (their runs then only read it): the whole
# armhf tree with the guest programs, and the C checks on uClibc-ng where that kit is here.
up_args=(--lib)
prepare_arm() {
	scripts/configure.sh --if-missing armhf || return 1
	cmake --build build/armhf -j "$jobs" --target all vm_guest >build/vm/armhf-build.log 2>&1 ||
		{ cat build/vm/armhf-build.log; return 1; }
	local ukit
	if ! ukit=$(kit_find uclibc 2>/dev/null); then
		echo "vm: the uClibc-ng kit is not here: no C checks in the ARM guest"
		return 0
	fi
	kit_setup "$ukit" build/kits/uclibc-ng || return 1
	scripts/configure.sh --if-missing uclibc || return 1
	cmake --build build/uclibc -j "$jobs" >build/vm/uclibc-build.log 2>&1 ||
		{ cat build/vm/uclibc-build.log; return 1; }
	up_args+=(--libc-checks build/uclibc build/kits/uclibc-ng/sysroot/lib)
	# the uClibc-ng programs take the demo's parameter set from panstep-sim
	scripts/configure.sh --if-missing default || return 1
	cmake --build build/default --target panstep-sim -j "$jobs" >build/vm/sim-build.log 2>&1 ||
		{ cat build/vm/sim-build.log; return 1; }
	up_args+=(--uclibc build/uclibc build/kits/uclibc-ng/sysroot/lib)
}

failed=()
if prepare_arm; then
	board arm-up --prebuilt "${up_args[@]}" >build/vm/arm-up.summary &
	up=$!
	board arm-smp --prebuilt || failed+=(arm-smp)
else
	echo "vm: the ARM preparation failed: the ARM boards fail"
	up=""
	failed+=(arm-up arm-smp)
fi
board x86 || failed+=(x86)
if [ -n "$up" ]; then
	wait "$up" || failed+=(arm-up)
	cat build/vm/arm-up.summary
fi
[ ${#failed[@]} -eq 0 ] || { echo "vm: failed boards: ${failed[*]}"; exit 1; }
