#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Stage vm: the stepper driver in virtual machines, one vm/run.sh a board, every board of
# vm/boards (BOARD.board: what it is, what it runs; the keys at the top of vm/run.sh). Today
# x86 (Debian's 6.1 kernel), arm-up and arm-smp (the device's Linux 4.19 on an emulated ARMv7
# board, one and two processors, with lockdep and the other debug checks; on arm-up also
# libcambase's ARMv7 cases, the C checks built for uClibc-ng and the uClibc-ng programs) and
# arm-dt (the uniprocessor board booted with the project's device tree) and arm-dt-two-nodes
# (that tree with a second cambase,panstep node); `vm/run.sh --help` lists them.
# The ARM boards share build/armhf, built here first; a board with board_beside=yes (the
# longest) runs beside the others. A board passes when its vm/run.sh does (the rule is at the
# top of vm/run.sh); the stage passes when every board does. A failed ARM preparation fails
# the ARM boards only. Where the kernel kit is missing the stage says so and runs the other
# boards only.
# Each board's whole output goes to build/vm/BOARD.log; its progress (a line a guest program,
# with the host's time since the board started) is shown as it runs, its summary when it ends.
# Exit status 77 (skipped) where the kernel kit is not here and the other boards passed.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/kits.sh
source vm/harness/boards.sh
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

# The boards by kind: the ARM ones need the kernel kit and the armhf tree; those beside the
# others start first.
arm=() beside=() others=()
for b in $(board_names); do
	if [ "$(board_key "$b" target)" = arm ]; then
		arm+=("$b")
		[ "$(board_key "$b" beside)" = yes ] && beside+=("$b") || others+=("$b")
	fi
done
for b in $(board_names); do
	[ "$(board_key "$b" target)" = arm ] || others+=("$b")
done

if ! kit_wanted kit kernel "vm: FAILED: "; then
	echo "vm: the ARM boards are skipped: $kit"
	for b in "${others[@]}"; do
		[ "$(board_key "$b" target)" = arm ] && continue
		board "$b" || { echo "vm: FAILED: board $b: $(reason "$b")"; exit 1; }
	done
	echo "vm: skipped: the ARM boards (the other boards passed): $kit"
	exit 77
fi
echo "vm: Linux 4.19 kit $kit"

# What the ARM boards run, built before they start (their runs then only read it): the whole
# armhf tree with the guest programs, and the C checks on uClibc-ng where that kit is here.
lib_args=(--lib) uclibc_args=()
prepare_arm() {
	scripts/configure.sh --if-missing armhf || return 1
	cmake --build build/armhf -j "$jobs" --target all vm_guest >build/vm/armhf-build.log 2>&1 ||
		{ cat build/vm/armhf-build.log; return 1; }
	local ukit
	if ! kit_wanted ukit uclibc "vm: FAILED: "; then
		echo "vm: the uClibc-ng kit is not here: no C checks in the ARM guest"
		return 0
	fi
	kit_setup "$ukit" build/kits/uclibc-ng || return 1
	scripts/configure.sh --if-missing uclibc || return 1
	cmake --build build/uclibc -j "$jobs" >build/vm/uclibc-build.log 2>&1 ||
		{ cat build/vm/uclibc-build.log; return 1; }
	uclibc_args+=(--libc-checks build/uclibc build/kits/uclibc-ng/sysroot/lib)
	# the uClibc-ng programs take the demo's parameter set from panstep-sim
	scripts/configure.sh --if-missing default || return 1
	cmake --build build/default --target panstep-sim -j "$jobs" >build/vm/sim-build.log 2>&1 ||
		{ cat build/vm/sim-build.log; return 1; }
	uclibc_args+=(--uclibc build/uclibc build/kits/uclibc-ng/sysroot/lib)
}

# arm_board NAME: an ARM board on the prepared tree, with what its board_stage asks for
arm_board() {
	local args=(--prebuilt) what
	for what in $(board_key "$1" stage); do
		case $what in
		lib) args+=("${lib_args[@]}") ;;
		uclibc) args+=(${uclibc_args[@]+"${uclibc_args[@]}"}) ;;
		*) echo "vm: board $1: unknown stage setting $what"; return 1 ;;
		esac
	done
	board "$1" "${args[@]}"
}

failed=()
pids=() prepared=1
if prepare_arm; then
	# a board beside the others: its summary comes when it ends, its progress as it runs
	for b in ${beside[@]+"${beside[@]}"}; do
		arm_board "$b" >"build/vm/$b.summary" &
		pids+=($!)
		tail -s 1 -n +1 -F --pid=$! "build/vm/$b.summary" 2>/dev/null | grep --line-buffered '^vm\[' &
	done
else
	echo "vm: the ARM preparation failed: the ARM boards fail"
	prepared=0
	failed+=("${arm[@]}")
fi
for b in "${others[@]}"; do
	if [ "$(board_key "$b" target)" = arm ]; then
		[ $prepared -eq 0 ] || arm_board "$b" || failed+=("$b")
	else
		board "$b" || failed+=("$b")
	fi
done
for i in "${!pids[@]}"; do
	wait "${pids[$i]}" || failed+=("${beside[$i]}")
done
wait
for b in ${pids[@]+"${beside[@]}"}; do
	grep -v '^vm\[' "build/vm/$b.summary" || true
done
if [ ${#failed[@]} -ne 0 ]; then
	# one line with each failed board's reason: the test command shows it as the stage's
	reasons=""
	for b in "${failed[@]}"; do
		why="the ARM preparation failed (see above)"
		[ $prepared -eq 0 ] && [ "$(board_key "$b" target)" = arm ] || why=$(reason "$b")
		reasons+="${reasons:+; }board $b: $why"
	done
	echo "vm: FAILED: $reasons"
	exit 1
fi
