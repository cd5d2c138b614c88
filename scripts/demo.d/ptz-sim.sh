#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The demo's pan/tilt part on panstep-sim, the driver's motor logic on the host simulation:
# loads the program's default two-axis set (with PARAM=VALUE changes on top), runs the demo's
# panstepctl commands (ptz-commands.sh) in virtual time and prints the transcript, each
# section under the line that says what it shows; writes the step trace and its plot to
# OUT_DIR/ptz-ramp.csv and OUT_DIR/ptz-ramp.svg. Exit status 0 when the run finished with no
# command refused.
#   scripts/demo.d/ptz-sim.sh PANSTEP_SIM OUT_DIR [PARAM=VALUE...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: ptz-sim.sh PANSTEP_SIM OUT_DIR [PARAM=VALUE...]" >&2; exit 2; }
sim=$1
out=$2
params=("${@:3}")
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A run of its own for the geometry first: the presets' steps are computed from it.
if ! "$sim" -o "$tmp/info" "${params[@]}" x:info --json y:info --json >"$tmp/info.txt" 2>&1; then
	cat "$tmp/info.txt"
	exit 1
fi
info() { grep "^{\"device\":\"$1\"" "$tmp/info.txt"; }
"$here/ptz-commands.sh" "$(info x-motor)" "$(info y-motor)" >"$tmp/commands"
grep -v '^#' "$tmp/commands" | sed 's/^\([xy]\) /\1:/' >"$tmp/actions" # x:COMMAND ARGS...

if ! "$sim" -o "$out/ptz-ramp" -f "$tmp/actions" "${params[@]}" >"$tmp/transcript" 2>&1; then
	cat "$tmp/transcript"
	exit 1
fi

echo "panstep-sim runs the driver's own motor logic on a simulated kernel whose clock is virtual:" \
	"the movements below take seconds of motor time and a fraction of a second to run."
echo "Its transcript: [virtual seconds since loading] device: the panstepctl command, then what" \
	"panstepctl prints; \"kernel:\" lines are the driver's own messages in the kernel log."
# The load line first, wrapped; then the rest, each section line of the commands before the
# transcript line of the command it precedes; the program's closing summary gives way to the
# lines below.
echo
echo "--- Loading the module with panstep-sim's default two-axis set (panstep-sim --help lists it)" \
	"${params[@]:+changed by ${params[*]}}"
load=$(head -n 1 "$tmp/transcript")
echo "${load#*load: }" | awk -v prefix="${load%%load: *}load:" -f "$here/wrap.awk"
tail -n +2 "$tmp/transcript" | awk -v commands="$tmp/commands" '
BEGIN {
	n = 0
	while ((getline line < commands) > 0) {
		if (line ~ /^# /)
			head[n + 1] = substr(line, 3)
		else
			n++
	}
}
/^\[ *[0-9]+\.[0-9]+\] ([xy]-motor|both): / {
	if (++action in head)
		print "\n--- " head[action]
}
/^movements \(virtual time\):$/ {
	print "--- The movements, read from the coil trace: steps, peak step frequency, and the" \
		" acceleration and deceleration ramps in steps and milliseconds"
	next
}
/^[0-9]+ actions, [0-9]+ refused$/ || /^trace: / || /^plot: / { next }
{ print }
' | cat -s

summary=$(grep -E '^[0-9]+ actions, [0-9]+ refused$' "$tmp/transcript")
rows=$(sed -n 's/^trace: .* (\([0-9]*\) rows)$/\1/p' "$tmp/transcript")
echo "--- The step trace and its plot"
echo "trace: $out/ptz-ramp.csv, one row per write of an axis's four coil lines ($rows rows)"
echo "plot:  $out/ptz-ramp.svg (open it in a browser): per axis the step frequency and the" \
	"position against time, each movement's acceleration, cruise and deceleration in colour," \
	"the end stops, the step count each calibration set, and a close-up of every ramp"
case $summary in
*" 0 refused") ;;
*) echo "ptz-sim.sh: the driver refused commands ($summary), see above" >&2; exit 1 ;;
esac
