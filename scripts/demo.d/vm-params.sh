#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The parameters of panstep.ko in the test VM's demo, one a line: panstep-sim's default
# two-axis set (models, gears, angles, speed limits) with the coils on the test GPIO chip
# steptrace, pan on lines BASE..BASE+3 and tilt on BASE+4..BASE+7.
#   scripts/demo.d/vm-params.sh PANSTEP_SIM [BASE]    BASE: the chip's first line (chip_base
#                                                     of vm/boards/test-axes.env, 256)
set -euo pipefail
sim=$1
axes=$(cd "$(dirname "$0")/../../vm/harness" && pwd)/test-axes.sh
base=${2:-$("$axes" get chip_base)}
lines=$("$axes" get axis_lines)
# `panstep-sim --help` lists the set, a parameter a line indented by four spaces
"$sim" --help | sed -n 's/^    \(CONFIG_[XY]_MOTOR_[A-Z_]*=[^ ]*\)$/\1/p' |
	awk -F= -v base="$base" -v lines="$lines" '
$1 ~ /^CONFIG_[XY]_MOTOR_GPIO_[ABCD]$/ {
	axis = substr($1, 8, 1) == "X" ? 0 : 1
	$0 = $1 "=" base + lines * axis + index("ABCD", substr($1, length($1))) - 1
}
{ print; models += $1 ~ /_MODEL$/ }
END { if (models != 2) { print "vm-params.sh: no two-axis set in panstep-sim --help" > "/dev/stderr"; exit 1 } }'
