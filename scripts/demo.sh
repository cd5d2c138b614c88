#!/usr/bin/env bash
# The main job: builds libcambase and shows the system at work on this machine: the example
# daemon examples/camd on the library, then the pan/tilt axes on the driver's host simulation.
#   scripts/demo.sh         needs nothing but the machine (installs the build packages)
#   scripts/demo.sh --vm    the same with the real module in the test VM
set -euo pipefail
cd "$(dirname "$0")/.."

vm=0
case "${1-}" in
"") ;;
--vm) vm=1 ;;
*) echo "usage: scripts/demo.sh [--vm]" >&2; exit 2 ;;
esac

heading() { printf '\n=== %s ===\n' "$*"; }

# The VM demo: camd in the guest, the real panstep.ko and panstepctl (not in this tree yet).
vm_demo() {
	echo "scripts/demo.sh --vm: the demo in the test VM is not part of this tree yet;" \
		"scripts/demo.sh runs the same demo on this machine" >&2
	return 1
}
[ $vm -eq 0 ] || { vm_demo; exit; }

scripts/install-deps.sh build
build=build/default
log=build/demo-build.log
mkdir -p build

# Builds the preset's targets that this tree has (the driver's tools may not be there yet).
have_target() { ninja -C "$build" -t targets all 2>/dev/null | grep -q "^$1:"; }

heading "Building libcambase and the example daemon ($build, log in $log)"
start=$SECONDS
if ! cmake --preset default >"$log" 2>&1; then
	cat "$log"
	exit 1
fi
targets=(camd)
have_target panstep-sim && targets+=(panstep-sim)
if ! cmake --build --preset default --target "${targets[@]}" >>"$log" 2>&1; then
	cat "$log"
	exit 1
fi
echo "built ${targets[*]} in $((SECONDS - start)) s"

status=0

heading "The library at work: camd, an example daemon"
# --private-net: camd runs in a network namespace of its own with only loopback, so its DNS
# lookups (the library also queries two public resolvers) stay on this machine.
"$build/examples/camd/camd" --private-net || status=1

heading "The pan/tilt axes on panstep-sim, the driver's host simulation"
# Load with a two-axis parameter set, calibrate both axes, move to preset positions, print
# the status as panstepctl does, write the ramp plot.
if have_target panstep-sim; then
	echo "panstep-sim is built; its demo is not wired in yet"
else
	echo "skipped: this tree has no tools/panstep-sim yet"
fi

heading "Demo finished: $([ $status -eq 0 ] && echo "everything behaved as expected" || echo "SOMETHING FAILED, see above")"
exit $status
