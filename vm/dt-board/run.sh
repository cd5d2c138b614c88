#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The device-tree board's guest (vm/run.sh --target arm-dt --demo vm/dt-board): panstep.ko
# loaded without a parameter takes its axes from the board's cambase,panstep node, on the PL061's
# own lines; movements and a calibration on both axes, reloaded three times. Each movement
# prints "DT-MOVE AXIS KIND BEFORE AFTER" (the driver's step positions around it), which the
# host compares with QEMU's trace of the PL061's lines (vm/harness/pl061-compare.py).
# Exit status 0 when every check passed. Plain POSIX sh (busybox).
# shellcheck source=vm/harness/guest-moves.sh
. /bin/guest-moves.sh

for round in 1 2 3; do
	before=$(dmesg | wc -l)
	# round 2 gives parameters: the node's axes win and the log says so
	params=""
	[ $round -eq 2 ] && params="CONFIG_X_MOTOR_MAX_SPEED=100 CONFIG_X_MOTOR_GPIO_A=300"
	# shellcheck disable=SC2086 # no parameter has a space
	insmod /modules/panstep.ko $params || { fail "insmod (round $round)"; break; }
	dmesg | sed "1,${before}d; s/^\[[ 0-9.]*\] //"
	ignored=$(dmesg | sed "1,${before}d" | grep -c "the per-axis module parameters are not used")
	[ "$ignored" -eq "$([ -n "$params" ] && echo 1 || echo 0)" ] ||
		fail "round $round: $ignored lines saying the parameters are not used"
	panstepctl --json x info | grep -q '"max_speed":900,' ||
		fail "round $round: the pan axis's speed limit is not the node's"
	for dev in x-motor y-motor; do
		[ -c /dev/$dev ] || fail "no /dev/$dev (round $round)"
	done
	grep -q . /sys/bus/platform/drivers/panstep/*/uevent 2>/dev/null ||
		fail "no device bound to the panstep platform driver"
	move x rel move-by 40
	move x rel move-by -25
	move y rel move-by 30
	move y abs move-to 5
	# last, so that the host's comparison knows where the calibration's steps end
	[ $round -eq 3 ] && move x calibrate calibrate -1
	rmmod panstep || fail "rmmod (round $round)"
done
[ -e /dev/x-motor ] && fail "/dev/x-motor still there after rmmod"
echo "DT-END failed=$failed"
exit $failed
