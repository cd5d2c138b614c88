#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Stage vm: the stepper driver in virtual machines, one vm/run.sh a board:
#   x86      Debian's 6.1 kernel: the driver's guest suite (built in build/default);
#   arm-up   the device's Linux 4.19 on an emulated ARMv7 board, uniprocessor, with lockdep and
#            the other debug checks (the kernel kit): the driver's guest suite, libcambase's
#            ARMv7 test cases, the C checks built for uClibc-ng (build/uclibc, where that kit
#            is here) against the board's RTC, and the uClibc-ng builds of ptzd, camd and
#            panstepctl against the real module with only the kit's C library
#            (vm/harness/uclibc-guest.sh);
#   arm-smp  the same kernel with two processors: the driver's guest suite.
#   arm-dt   the uniprocessor board booted with the project's device tree: panstep's axes from
#            its cambase,panstep node on the PL061's own lines (vm/dt-board), QEMU's trace of
#            those lines compared with the driver's movements (vm/harness/pl061-compare.py).
# The ARM boards share build/armhf, built here first; the uniprocessor board, the longest, runs
# beside the other two. A board passes when its vm/run.sh does (the rule is at the top of
# vm/run.sh); the stage passes when every board does. A failed ARM preparation fails the ARM
# boards only. Where the kernel kit is missing the stage says so and runs the x86 board only.
# Each board's whole output goes to build/vm/BOARD.log; its progress (a line a guest program,
# with the host's time since the board started) is shown as it runs, its summary when it ends.
# Exit status 77 (skipped) where the kernel kit is not here and the x86 board passed.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/kits.sh
jobs=$(nproc)
mkdir -p build/vm

# board NAME [ARG...]: one vm/run.sh, its output in build/vm/NAME.log, its own lines (vm[NAME])
# shown as they come, then the summary: the figures and what failed
board() {
	local name=$1 log=build/vm/$1.log rc
	shift
	{
		vm/run.sh --target "$name" "$@" 2>&1
		echo $? >"$log.status"
	} | tee "$log" | grep --line-buffered '^vm\[' || true
	rc=$(cat "$log.status")
	rm -f "$log.status"
	echo "--- vm: board $name (whole output in $log):"
	grep -E '^VM-LIB (FAILED|skipped)|^STEP-TIMING|^C checks:|^kmemleak:|FAILED|Failure' "$log" |
		grep -v '^vm\[' || true
	if [ "$rc" -ne 0 ] && ! grep -q "^vm\[$name\]: FAILED" "$log"; then
		echo "vm[$name]: FAILED (exit status $rc); its last lines:"
		tail -n 5 "$log"
	fi
	return "$rc"
}

# reason NAME: the first line that says why the board failed
reason() {
	local why
	why=$(grep -m1 "^vm\[$1\]: FAILED" "build/vm/$1.log" || tail -n 1 "build/vm/$1.log")
	echo "${why#"vm[$1]: FAILED: "}"
}

rc=0
kit=$(kit_find kernel 2>&1) || rc=$?
[ $rc -ne 3 ] || { echo "vm: FAILED: $kit"; exit 1; }
if [ $rc -ne 0 ]; then
	echo "vm: the ARM boards are skipped: $kit"
	board x86 || { echo "vm: FAILED: board x86: $(reason x86)"; exit 1; }
	echo "vm: skipped: the ARM boards (the x86 board passed): $kit"
	exit 77
fi
echo "vm: Linux 4.19 kit $kit"

# What the ARM boards run, built before they start (their runs then only read it): the whole
# armhf tree with the guest programs, and the C checks on uClibc-ng where that kit is here.
up_args=(--lib)
prepare_arm() {
	scripts/configure.sh --if-missing armhf || return 1
	cmake --build build/armhf -j "$jobs" --target all vm_guest >build/vm/armhf-build.log 2>&1 ||
		{ cat build/vm/armhf-build.log; return 1; }
	local ukit rc=0
	ukit=$(kit_find uclibc 2>&1) || rc=$?
	[ $rc -ne 3 ] || { echo "vm: $ukit"; return 1; }
	if [ $rc -ne 0 ]; then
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
	# the uniprocessor board's summary comes when it ends, its progress as it runs
	board arm-up --prebuilt "${up_args[@]}" >build/vm/arm-up.summary &
	up=$!
	tail -s 1 -n +1 -F --pid="$up" build/vm/arm-up.summary 2>/dev/null | grep --line-buffered '^vm\[' &
	board arm-smp --prebuilt || failed+=(arm-smp)
	board arm-dt --prebuilt || failed+=(arm-dt)
else
	echo "vm: the ARM preparation failed: the ARM boards fail"
	up=""
	failed+=(arm-up arm-smp arm-dt)
fi
board x86 || failed+=(x86)
if [ -n "$up" ]; then
	wait "$up" || failed+=(arm-up)
	wait
	grep -v '^vm\[' build/vm/arm-up.summary || true
fi
if [ ${#failed[@]} -ne 0 ]; then
	# one line with each failed board's reason: the test command shows it as the stage's
	reasons=""
	for b in "${failed[@]}"; do
		why="the ARM preparation failed (see above)"
		[ -z "$up" ] && [ "$b" != x86 ] || why=$(reason "$b")
		reasons+="${reasons:+; }board $b: $why"
	done
	echo "vm: FAILED: $reasons"
	exit 1
fi
