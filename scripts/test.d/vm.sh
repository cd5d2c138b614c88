#!/usr/bin/env bash
# Stepper driver stage, in virtual machines (vm/run.sh), and the kernel's style checker on the
# driver sources (report in build/checkpatch.log). The boards:
#   x86      Debian's 6.1 kernel: the driver's guest suite;
#   arm-up   the device's Linux 4.19 on an emulated ARMv7 board, uniprocessor, with lockdep and
#            the other debug checks (the kernel kit): the driver's guest suite, libcambase's
#            ARMv7 test cases (build/armhf, built here when missing), the C checks built for
#            uClibc-ng (build/uclibc, where that kit is here) against the board's RTC, and
#            the uClibc-ng builds of ptzd, camd and panstepctl against the real module with
#            only the kit's C library (vm/uclibc-guest.sh);
#   arm-smp  the same kernel with two processors: the driver's guest suite.
# The uniprocessor board, the longest, runs beside the other two. Where the kernel kit is
# missing the stage says so and runs the x86 board only.
set -uo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
source scripts/kits.sh
jobs=$(nproc)
mkdir -p build/vm

rc=0
vm/style-check.sh || rc=1

boards=(x86)
if kit=$(kit_find kernel 2>&1); then
	echo "vm: Linux 4.19 kit $kit"
	boards=(arm-up arm-smp x86)
else
	echo "vm: the ARM boards are skipped: $kit"
fi

# What the ARM boards run, built first (the runs then only read it).
prepare_arm() {
	if [ ! -f build/armhf/CMakeCache.txt ]; then
		mapfile -t args < <(scripts/armhf-headers.sh)
		cmake --preset armhf "${args[@]}" >build/armhf.configure.log 2>&1 ||
			{ cat build/armhf.configure.log; return 1; }
	fi
	cmake --build build/armhf -j "$jobs" >build/vm/armhf-build.log 2>&1 ||
		{ cat build/vm/armhf-build.log; return 1; }
	up_args=(--lib)
	if ukit=$(kit_find uclibc 2>/dev/null); then
		kit_setup "$ukit" build/kits/uclibc-ng || return 1
		if [ ! -f build/uclibc/CMakeCache.txt ]; then
			cmake --preset uclibc >build/uclibc.configure.log 2>&1 ||
				{ cat build/uclibc.configure.log; return 1; }
		fi
		cmake --build build/uclibc -j "$jobs" >build/vm/uclibc-build.log 2>&1 ||
			{ cat build/vm/uclibc-build.log; return 1; }
		up_args+=(--libc-checks build/uclibc build/kits/uclibc-ng/sysroot/lib)
		# the uClibc-ng programs take the demo's parameter set from panstep-sim
		if [ ! -f build/default/CMakeCache.txt ]; then
			cmake --preset default >build/default.configure.log 2>&1 ||
				{ cat build/default.configure.log; return 1; }
		fi
		cmake --build build/default --target panstep-sim -j "$jobs" >build/vm/sim-build.log 2>&1 ||
			{ cat build/vm/sim-build.log; return 1; }
		up_args+=(--uclibc build/uclibc build/kits/uclibc-ng/sysroot/lib)
	else
		echo "vm: the uClibc-ng kit is not here: no C checks in the ARM guest"
	fi
	vm/run.sh --target arm-up --guest-only "$repo/build/vm/guest-arm"
}

board() {
	local name=$1
	shift
	case $name in
	x86) vm/run.sh --target x86 "$@" ;;
	*) VM_GUEST_OUT=$repo/build/vm/guest-arm vm/run.sh --target "$name" "$@" ;;
	esac >"build/vm/$name.log" 2>&1
}
report() {
	echo "--- vm: board $1 (whole output in build/vm/$1.log):"
	grep -E '^vm\[|^VM-(RESULT|LIB-END|LIB FAILED|LIB skipped|END)|^C checks:|^kmemleak:|FAILED|Failure' \
		"build/vm/$1.log"
}

if [ ${#boards[@]} -eq 1 ]; then
	board x86 || rc=1
	report x86
	exit $rc
fi
prepare_arm || exit 1
board arm-up "${up_args[@]}" &
up=$!
others=0
for b in arm-smp x86; do
	board $b || others=1
	report $b
done
wait $up || rc=1
report arm-up
[ $others -eq 0 ] || rc=1
exit $rc
