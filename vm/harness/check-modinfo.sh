#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Checks panstep.ko's module information: description, licence, and the 38 parameters with
# their types and a one-line description each.   vm/harness/check-modinfo.sh panstep.ko
set -euo pipefail
ko=$1
fail=0
bad() { echo "modinfo $ko: $*" >&2; fail=1; }

[ "$(modinfo -F description "$ko")" = "STEPMOTOR driver" ] || bad "description is not \"STEPMOTOR driver\""
[ "$(modinfo -F license "$ko")" = "GPL v2" ] || bad "licence is not \"GPL v2\""

# suffix:type, one row per parameter pair
params="SUPPORT:int MODEL:charp GPIO_A:int GPIO_B:int GPIO_C:int GPIO_D:int GPIO_OPP:int
PWM_SET:int INTERFACE:int MAX_SPEED:ushort DIRECTION:int FORWARD_DIRECTION:int
START_ANGLE:short END_ANGLE:short PHY_START_ANGLE:short PHY_END_ANGLE:short
CONSTRUCT_MASTER_TEETH:ushort CONSTRUCT_SLAVE_TEETH:ushort ACC_AND_DEC_DISABLE:int"
parm=$(modinfo -F parm "$ko")
n=0
for axis in X Y; do
	for p in $params; do
		name=CONFIG_${axis}_MOTOR_${p%%:*}
		type=${p##*:}
		line=$(grep -E "^$name:" <<<"$parm" || true)
		[ -n "$line" ] || { bad "no parameter $name"; continue; }
		[[ "$line" =~ ^$name:[^[:space:]].*\ \($type\)$ ]] ||
			bad "parameter $name: want a description and type $type, got: $line"
		n=$((n + 1))
	done
done
total=$(grep -c . <<<"$parm")
[ "$total" -eq 38 ] || bad "$total parameters, want 38"
[ $fail -eq 0 ] && echo "modinfo $ko: description, licence and $n parameters as expected"
exit $fail
