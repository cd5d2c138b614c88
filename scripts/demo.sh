#!/usr/bin/env bash
# The main job: builds libcambase and shows the system at work on this machine: the example
# daemon examples/camd on the library, then the pan/tilt axes on the driver's host simulation
# (panstep-sim), with the ramp plot in build/demo/.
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

scripts/install-deps.sh build
build=build/default
log=build/demo/build.log
mkdir -p build/demo

heading "Building libcambase, the example daemon and panstep-sim ($build, log in $log)"
start=$SECONDS
if ! { cmake --preset default && cmake --build --preset default --target camd panstep-sim; } \
	>"$log" 2>&1; then
	cat "$log"
	exit 1
fi
echo "built in $((SECONDS - start)) s"

status=0
if [ $vm -eq 1 ]; then
	scripts/demo.d/vm.sh ${board:+"$board"} || status=1
else
	heading "The library at work: camd, an example daemon"
	# --private-net: camd runs in a network namespace of its own with only loopback, so its DNS
	# lookups (the library also queries two public resolvers) stay on this machine.
	"$build/examples/camd/camd" --private-net || status=1

	heading "The pan/tilt axes on panstep-sim, the driver's host simulation"
	scripts/demo.d/ptz-sim.sh "$build/tools/panstep-sim/panstep-sim" build/demo || status=1
fi

heading "Demo finished: $([ $status -eq 0 ] && echo "everything behaved as expected" || echo "SOMETHING FAILED, see above")"
exit $status
