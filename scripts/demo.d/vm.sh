#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# scripts/demo.sh --vm: the demo in the test VM with the real module (vm/run.sh --demo): on the
# device's Linux 4.19 on an emulated ARMv7 board with one processor where the kernel kit is
# here, else on Debian's x86 kernel; camd and ptzd built for the guest's architecture, panstep.ko
# with panstep-sim's two-axis set on the test GPIO chip, panstepctl. Prints the guest's transcript,
# the real module's movements read from the chip's trace beside panstep-sim's run of the same
# commands (panstep-replay; plots build/demo/vm-ramp.svg and vm-ramp-sim.svg), and the VM's
# checks; the guest's logs stay in build/demo/vm-<board>/. Exit status 1 also when the two
# runs differ.
#   scripts/demo.d/vm.sh [arm|x86]     (called by scripts/demo.sh after the default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/kits.sh

board=${1:-}
if [ -z "$board" ]; then
	if kit_wanted kit kernel; then
		board=arm
	else
		board=x86
		echo "The Linux 4.19 kernel kit is not here: the demo runs on Debian's x86 kernel instead."
	fi
fi
case $board in
arm)
	target=arm-up build=build/armhf groups=(armhf vm vm-arm)
	what="the device's Linux 4.19 on an emulated ARMv7 board with one processor"
	short="Linux 4.19, ARMv7, one processor" # the plot's heading fits its width
	;;
x86) target=x86 build=build/default groups=(vm) what="Debian's x86 kernel" short=$what ;;
*) echo "usage: scripts/demo.sh --vm [arm|x86]" >&2; exit 2 ;;
esac
scripts/install-deps.sh "${groups[@]}"

source scripts/demo.d/steps.sh
demo=${CAMBASE_DEMO_OUT:-build/demo}
work=$demo/vm-$target
log=$demo/vm-$target.log
demo_dir "$demo"
rm -rf "$work"
if [ "$board" = arm ]; then
	printf '\n=== Building libcambase and camd for the ARMv7 guest (%s, log in %s) ===\n' "$build" \
		"$demo/armhf-build.log"
	# shellcheck disable=SC2317 # called by demo_step
	build_guest() {
		scripts/configure.sh --if-missing armhf && cmake --build "$build" --target camd ptzd
	}
	demo_step "the ARMv7 build" "$demo/armhf-build.log" build_guest
fi

# What the guest gets in /demo.
files=$work/demo-files # inside the work directory: a passed run keeps only the logs
mkdir -p "$files/bin" "$files/lib"
cp scripts/demo.d/guest.sh "$files/run.sh"
cp scripts/demo.d/{ptz-commands.sh,ptz-presets.txt,wrap.awk} "$files/"
params=$demo/vm-$target.params # kept for panstep-replay: the run's own files go
scripts/demo.d/vm-params.sh build/default/tools/panstep-sim/panstep-sim >"$params"
cp "$params" "$files/panstep.params"
cp $build/examples/camd/camd $build/examples/ptzd/ptzd "$files/bin/"
cp -L $build/lib/libcambase.so.1 "$files/lib/"

printf '\n=== The real module in a VM: %s (qemu) ===\n' "$what"
echo "Building panstep.ko for that kernel and the guest's image, then booting it (log in $log)"
start=$SECONDS
set +e
VM_WORK=$work vm/run.sh --target $target --demo "$files" >"$log" 2>&1
rc=$?
set -e
echo "built, booted and ran in $((SECONDS - start)) s; the guest's transcript follows"

results=$work/results.log
trace=$demo/vm-$target.trace
if grep -q '^VM-RUN demo$' "$results" 2>/dev/null; then
	sed -n '/^VM-RUN demo$/,/^VM-RESULT demo /p' "$results" | sed '1d;$d' |
		sed '/^DEMO-TRACE-BEGIN$/,/^DEMO-TRACE-END$/d'
fi
scripts/demo.d/guest-record.sh "$results" >"$trace" 2>/dev/null || : >"$trace"

replay=0
if [ -s "$trace" ]; then
	echo
	echo "--- The movements of the real module, read from the test GPIO chip's trace" \
		"($(grep -c '^write ' "$trace") level writes), beside panstep-sim running the same" \
		"commands with the same parameters"
	mapfile -t p <"$params"
	build/default/tools/panstep-sim/panstep-replay -o "$demo/vm-ramp" \
		--heading "panstep.ko on $short: the coils as the test GPIO chip recorded them" \
		"$trace" "${p[@]}" || replay=1
	echo "(the guest's record: $trace)"
else
	echo "the guest sent no trace of the coil lines (see $log)"
	replay=1
fi
echo
echo "--- The VM's checks of the guest's kernel (oops, BUG, WARNING, the debug kernels' reports, leaks)"
if [ $rc -eq 0 ]; then
	echo "no kernel trouble in the guest's logs"
	if grep -q '^kmemleak:' "$log"; then
		echo "the leak detector (kmemleak) lists no object left after the modules were unloaded"
	else
		echo "(this kernel has no leak detector)"
	fi
else
	grep -E 'FAILED|^kernel trouble|^kmemleak:' "$log" || tail -n 40 "$log"
	echo "the whole output: $log; the guest's logs: $work/"
fi
[ $rc -ne 0 ] || [ $replay -eq 0 ] ||
	echo "vm.sh: the real module's steps differ from the simulation's, or were not recorded"
[ $rc -ne 0 ] || rc=$replay
exit $rc
