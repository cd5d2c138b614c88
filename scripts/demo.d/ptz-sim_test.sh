#!/usr/bin/env bash
# The demo's pan/tilt part (ptz-sim.sh, ptz-commands.sh, vm-params.sh) against the built
# panstep-sim: every preset ends with both axes at rest at its degrees, on the default set and
# on axes whose steps fall as the angle grows or whose step size is another; the output and
# both files are the same from run to run; a refused command fails the demo; the VM's
# parameter set is the simulation's geometry on the test GPIO chip's lines.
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
grep -q 'kernel: abs mv steps_pos:1990 invalid' "$work/short.out" &&
	grep -q 'x-motor: goto: Invalid argument' "$work/short.out" ||
	fail "the driver's refusal (175 degrees, 1990 steps) is not in the transcript"
grep -q 'refused commands' "$work/short.out" || fail "no line says that commands were refused"

# The VM's set: the same geometry as the simulation's default, the coils on the chip's lines.
mapfile -t vm < <("$here/vm-params.sh" "$sim")
info() { "$sim" -o "$work/info" "$@" x:info --json y:info --json | grep '^{'; }
[ "$(info --bare "${vm[@]}")" = "$(info)" ] ||
	fail "the VM's parameters give another geometry than the default set: ${vm[*]}"
lines=$(printf '%s\n' "${vm[@]}" | sed -n 's/^CONFIG_[XY]_MOTOR_GPIO_[ABCD]=//p' | sort -un |
	awk '$1 >= 256 && $1 < 288' | wc -l)
[ "$lines" -eq 8 ] || fail "the VM's coils are not eight lines of the chip (256..287): ${vm[*]}"

[ $failures -eq 0 ] && echo "demo pan/tilt part: all checks passed"
exit $((failures > 0))
