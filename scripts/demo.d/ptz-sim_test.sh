#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The demo's pan/tilt part (ptz-sim.sh, ptz-commands.sh, vm-params.sh) against the built
# panstep-sim: every preset ends with both axes at rest at its degrees, on the default set and
# on axes whose steps fall as the angle grows or whose step size is another; the output and
# both files are the same from run to run; a refused command fails the demo; the VM's
# parameter set is the simulation's geometry on the test GPIO chip's lines; the VM demo's
# reading of the guest's record finds the steps of a simulated run in it.
#   scripts/demo.d/ptz-sim_test.sh PANSTEP_SIM WORK_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sim=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}

# landed OUTPUT: "<preset> <device> <degrees> <state>" for each status shown under a preset
landed() {
	awk '
	/^--- Preset "/ { split($0, q, "\""); preset = q[2]; next }
	/^--- / { preset = "" }
	preset != "" && /^[xy]-motor:$/ { dev = $1; sub(":", "", dev) }
	preset != "" && /^\tposition:/ { deg = $0; sub(/.*\(/, "", deg); sub(/ degrees\).*/, "", deg) }
	preset != "" && /^\tstate:/ { st = $0; sub(/^\tstate: */, "", st); gsub(" ", "_", st)
		print preset, dev, deg, st }' "$1"
}

# expected: the same lines from ptz-presets.txt
expected() {
	grep -v '^#' "$here/ptz-presets.txt" | awk 'NF == 3 {
		printf "%s x-motor %.1f at_rest\n%s y-motor %.1f at_rest\n", $1, $2, $1, $3 }'
}

# Each case: a name and the parameter changes on top of panstep-sim's default set.
cases=(
	"default|"
	"pan steps fall as the angle grows|CONFIG_X_MOTOR_FORWARD_DIRECTION=-1"
	"tilt 6.8 steps a degree, from its high end|CONFIG_Y_MOTOR_CONSTRUCT_SLAVE_TEETH=17 CONFIG_Y_MOTOR_FORWARD_DIRECTION=-1"
)
for c in "${cases[@]}"; do
	name=${c%%|*}
	read -ra params <<<"${c#*|}"
	dir=$work/${name// /_}
	if ! "$here/ptz-sim.sh" "$sim" "$dir" "${params[@]}" >"$dir.out" 2>&1; then
		fail "$name: ptz-sim.sh failed:"
		cat "$dir.out"
		continue
	fi
	diff <(expected) <(landed "$dir.out") >"$dir.diff" ||
		fail "$name: the presets did not land (- wanted, + shown):$(printf '\n%s' "$(cat "$dir.diff")")"
	head -n 1 "$dir/ptz-ramp.csv" | grep -qx 't_ns,axis,kind,position,phase,a,b,c,d,freq_hz,ramp,calibrating' ||
		fail "$name: $dir/ptz-ramp.csv has no trace header"
	[ -s "$dir/ptz-ramp.svg" ] || fail "$name: no plot $dir/ptz-ramp.svg"
done

# The same run again: the same words, numbers and files.
again=$work/again
mv "$work/default" "$again.first" && mv "$work/default.out" "$again.first.out"
"$here/ptz-sim.sh" "$sim" "$work/default" >"$work/default.out" 2>&1 || fail "the second run failed"
cmp -s "$again.first.out" "$work/default.out" || fail "the output differs from run to run"
for f in ptz-ramp.csv ptz-ramp.svg; do
	cmp -s "$again.first/$f" "$work/default/$f" || fail "$f differs from run to run"
done

# A preset beyond the user range: the driver refuses the move, and the demo fails saying so.
if "$here/ptz-sim.sh" "$sim" "$work/short" CONFIG_X_MOTOR_END_ANGLE=100 >"$work/short.out" 2>&1; then
	fail "a refused move (pan range 0..100 degrees) did not fail the demo"
fi
if ! grep -q 'kernel: abs mv steps_pos:1990 invalid' "$work/short.out" ||
	! grep -q 'x-motor: goto: Invalid argument' "$work/short.out"; then
	fail "the driver's refusal (175 degrees, 1990 steps) is not in the transcript"
fi
grep -q 'refused commands' "$work/short.out" || fail "no line says that commands were refused"

# The VM's set: the same geometry as the simulation's default, the coils on the chip's lines.
vm_params=$("$here/vm-params.sh" "$sim") || fail "vm-params.sh failed"
mapfile -t vm <<<"$vm_params"
info() { "$sim" -o "$work/info" "$@" x:info --json y:info --json | grep '^{'; }
[ "$(info --bare "${vm[@]}")" = "$(info)" ] ||
	fail "the VM's parameters give another geometry than the default set: ${vm[*]}"
# the chip's 32 lines from its first (vm/boards/test-axes.env)
base=$("$here/../../vm/harness/test-axes.sh" get chip_base)
lines=$(printf '%s\n' "${vm[@]}" | sed -n 's/^CONFIG_[XY]_MOTOR_GPIO_[ABCD]=//p' | sort -un |
	awk -v base="$base" '$1 >= base && $1 < base + 32' | wc -l)
[ "$lines" -eq 8 ] ||
	fail "the VM's coils are not eight lines of the chip ($base..$((base + 31))): ${vm[*]}"

# The VM demo's reading of the real module (guest-record.sh, panstep-replay) on a record made
# as the guest makes it, from a simulated run of the demo's commands with the VM's set: the
# commands with their times, the counts after each status (read just before the next command,
# which in virtual time may start a movement at once), the coil writes (each movement's
# lines requested first), the chip's rows compressed into a results log. The replay must find
# the simulation's steps again, and the counts.
rec=$work/record
mkdir -p "$rec"
"$here/ptz-commands.sh" "$(info --bare "${vm[@]}" | grep x-motor)" \
	"$(info --bare "${vm[@]}" | grep y-motor)" | grep -v '^#' >"$rec/commands"
sed 's/^\([xy]\) /\1:/' "$rec/commands" >"$rec/actions"
"$sim" --bare "${vm[@]}" -o "$rec/sim" -f "$rec/actions" >"$rec/transcript"
{
	echo "VM-RUN demo"
	echo DEMO-TRACE-BEGIN
	awk '
	function ns(stamp) { gsub(/[][ ]/, "", stamp); return sprintf("%.0f", stamp * 1e9 + 1e9) }
	/^\[ *[0-9.]+\] [xy]-motor: / { t = ns($1 $2); dev = substr($3, 1, 1); cmd = $0
		sub(/^[^:]*: /, "", cmd); sub(/^[^:]*: /, "", cmd); print "action", t, 0, dev, cmd
		status = cmd == "status" }
	/^\[ *[0-9.]+\] both: / { cmd = $0; sub(/^[^:]*: /, "", cmd); sub(/^[^:]*: /, "", cmd)
		print "action", ns($1 $2), 0, cmd }
	status && /^\tposition:/ { printf "status %.0f %s %s\n", t - 1000, dev, $2; status = 0 }' \
		"$rec/transcript"
	echo "dropped 0"
	echo DEMO-TRACE-CHIP
	awk -F, -v base="$base" 'NR > 1 && $3 != "end" {
		axis = $2 == "x-motor" ? 0 : 1; t = $1 + 1000000000
		if ($3 == "step" && !moving[axis])
			for (k = 0; k < 4; k++) printf "%.0f %d 0 o 0\n", t, base + 4 * axis + k
		moving[axis] = $3 == "step"
		for (k = 0; k < 4; k++) printf "%.0f %d %d s 1\n", t + k, base + 4 * axis + k, $(6 + k) }' \
		"$rec/sim.csv" | gzip -c | base64
	echo DEMO-TRACE-END
	echo "VM-RESULT demo 0"
} >"$rec/results.log"
if ! "$here/guest-record.sh" "$rec/results.log" >"$rec/trace"; then
	fail "guest-record.sh found no record in $rec/results.log"
elif ! "$(dirname "$sim")/panstep-replay" -o "$rec/replay" "$rec/trace" "${vm[@]}" >"$rec/replay.out" 2>&1; then
	fail "panstep-replay does not find the simulation's steps in their record:$(printf '\n%s' "$(cat "$rec/replay.out")")"
else
	if ! grep -q '^step for step the same' "$rec/replay.out" ||
		! grep -q '^the count read from the coils matches the 8 step counts' "$rec/replay.out"; then
		fail "panstep-replay's verdict is missing: $(cat "$rec/replay.out")"
	fi
fi

[ $failures -eq 0 ] && echo "demo pan/tilt part: all checks passed"
exit $((failures > 0))
