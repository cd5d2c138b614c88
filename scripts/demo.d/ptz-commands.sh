#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The pan/tilt part of the demo as panstepctl command lines ("DEVICE COMMAND [ARGS]"), one a
# line, each section introduced by a line "# <what it shows>": the geometry, a calibration of
# both axes at once, then each preset of ptz-presets.txt with the status of both axes. The
# presets are in degrees; a daemon turns them into steps with the axis's geometry, and so does
# this script: steps = (angle - step0_angle) x max_steps / angle_range, to the nearest step,
# counted the other way where the steps fall as the angle grows. Each preset is one goto: the
# axis whose movement takes longer runs at its speed limit, the other at the speed that makes
# it end together with it.
#   ptz-commands.sh X_INFO Y_INFO   the lines of `panstepctl --json x info` and `... y info`
# Plain POSIX sh: the test VM's busybox shell runs it too.
set -eu
presets=$(dirname "$0")/ptz-presets.txt

# field JSON NAME: an integer field of a panstepctl JSON line
field() {
	v=$(printf '%s\n' "$1" | sed -n "s/.*\"$2\":\(-\{0,1\}[0-9]\{1,\}\).*/\1/p")
	[ -n "$v" ] || { echo "ptz-commands.sh: no \"$2\" in: $1" >&2; exit 1; }
	echo "$v"
}

# steps INFO DEGREES
steps() {
	range=$(field "$1" angle_range) max=$(field "$1" max_steps)
	step0=$(field "$1" step0_angle) forward=$(field "$1" forward_direction)
	[ "$range" -ne 0 ] || { echo "ptz-commands.sh: the axis has no angle range" >&2; exit 1; }
	d=$(($2 - step0))
	[ "$forward" -eq 1 ] || d=$((-d))
	n=$((2 * d * max)) den=$((2 * range))
	if [ $((n < 0)) -ne $((den < 0)) ]; then
		echo $(((n - range) / den)) # halves away from zero, as for positive ones
	else
		echo $(((n + range) / den))
	fi
}

x=$1 y=$2
echo "# The axes' geometry as the driver reports it: ranges in degrees and steps, speed limit"
echo "x info"
echo "y info"
echo "# Calibration, both axes at once: each runs against its high end stop, where the" \
	"driver sets its step count, then across to the low end"
echo "x calibrate 1"
echo "y calibrate 1 --wait"
echo "x wait"
echo "x status"
echo "y status"
grep -v '^#' "$presets" | while read -r name pan tilt; do
	[ -n "$name" ] || continue
	xs=$(steps "$x" "$pan") ys=$(steps "$y" "$tilt")
	echo "# Preset \"$name\": pan to $pan degrees ($xs steps), tilt to $tilt degrees" \
		"($ys steps), both ending together: the longer movement at its speed limit, the" \
		"other's speed chosen so that it ends with it"
	echo "goto $xs $ys --wait"
	echo "x status"
	echo "y status"
done
