#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The main job: builds libcambase and shows the system at work on this machine: the example
# daemon examples/camd on the library, then the pan/tilt axes on the driver's host simulation
# (panstep-sim), with the ramp plot in build/demo/ (or $CAMBASE_DEMO_OUT). A step that fails
# ends the demo with a line that names it.
#   scripts/demo.sh               needs nothing but the machine (installs the build packages)
#   scripts/demo.sh --vm [arm|x86]  the same in the test VM with the real module and panstepctl:
#                                 the device's Linux 4.19 on an emulated ARMv7 board where the
#                                 kernel kit is here, else Debian's x86 kernel
# CAMBASE_DEMO_OUT, a directory relative to the working directory, takes the logs and plots.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

usage="usage: scripts/demo.sh [--vm [arm|x86]]"
bad_usage() { echo "$usage" >&2; exit 2; }
vm=0
board=""
case "$#:${1-}" in
0:) ;;
1:--help | 1:-h) echo "$usage"; exit 0 ;;
1:--vm) vm=1 ;;
2:--vm) vm=1 board=$2 ;;
*) bad_usage ;;
esac
case $board in "" | arm | x86) ;; *) bad_usage ;; esac

heading() { printf '\n=== %s ===\n' "$*"; }
source scripts/demo.d/steps.sh

# CAMBASE_DEMO_OUT: where the logs and plots go (default build/demo), as the caller named it.
out=build/demo
if [ -n "${CAMBASE_DEMO_OUT:-}" ]; then
	case $CAMBASE_DEMO_OUT in
	/*) out=$CAMBASE_DEMO_OUT ;;
	*) out=$caller/$CAMBASE_DEMO_OUT ;;
	esac
	export CAMBASE_DEMO_OUT=$out # for the VM part
fi
# The ARM board needs the kernel kit: said before anything is built.
if [ "$board" = arm ]; then
	source scripts/kits.sh
	why=$(kit_find kernel 2>&1 >/dev/null) ||
		demo_stop "the ARM board needs the Linux 4.19 kernel kit: $why"
fi
rc=0
scripts/install-deps.sh build || rc=$?
case $rc in
0) ;;
3) demo_stop "build packages are missing: run the apt-get line above as root (or the demo itself as root)" ;;
*) demo_stop "the build packages could not be installed" ;;
esac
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
