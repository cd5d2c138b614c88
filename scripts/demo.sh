#!/usr/bin/env bash
# The main job: builds libcambase and shows the system at work on this machine: the example
# daemon examples/camd on the library, then the pan/tilt axes on the driver's host simulation
# (panstep-sim), with the ramp plot in build/demo/ (or $CAMBASE_DEMO_OUT). A step that fails
# ends the demo with a line that names it.
#   scripts/demo.sh               needs nothing but the machine (installs the build packages)
#   scripts/demo.sh --vm [arm|x86]  the same in the test VM with the real module and panstepctl:
#                                 the device's Linux 4.19 on an emulated ARMv7 board where the
#                                 kernel kit is here, else Debian's x86 kernel
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/demo.sh [--vm [arm|x86]]" >&2; exit 2; }
vm=0
board=""
case "$#:${1-}" in
0:) ;;
1:--vm) vm=1 ;;
2:--vm) vm=1 board=$2 ;;
*) usage ;;
esac
case $board in "" | arm | x86) ;; *) usage ;; esac

heading() { printf '\n=== %s ===\n' "$*"; }
source scripts/demo.d/steps.sh

# CAMBASE_DEMO_OUT: where the logs and plots go (default build/demo).
out=${CAMBASE_DEMO_OUT:-build/demo}
scripts/install-deps.sh build || demo_stop "the build packages could not be installed"
build=build/default
demo_dir "$out"

heading "Building libcambase, the example daemon and panstep-sim ($build, log in $out/build.log)"
build_host() { cmake --preset default && cmake --build --preset default --target camd panstep-sim panstep-replay; }
demo_step "the build" "$out/build.log" build_host

if [ $vm -eq 1 ]; then
	demo_run "the VM demo" scripts/demo.d/vm.sh ${board:+"$board"}
else
	heading "The library at work: camd, an example daemon"
	# --private-net: camd runs in a network namespace of its own with only loopback, so its DNS
	# lookups (the library also queries two public resolvers) stay on this machine.
	demo_run "camd" "$build/examples/camd/camd" --private-net

	heading "The pan/tilt axes on panstep-sim, the driver's host simulation"
	demo_run "the pan/tilt part" scripts/demo.d/ptz-sim.sh "$build/tools/panstep-sim/panstep-sim" "$out"
fi

heading "Demo finished: everything behaved as expected"
