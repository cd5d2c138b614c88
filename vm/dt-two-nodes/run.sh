#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The guest of the device-tree board with two cambase,panstep nodes (vm/run.sh --target
# arm-dt-two-nodes): panstep.ko, loaded twice without a parameter, binds the first node,
# "panstep", and refuses the second, "panstep-spare", with a message saying why; the first
# node's axes move (each movement a "DT-MOVE AXIS KIND BEFORE AFTER" line, which the host
# compares with QEMU's trace of the PL061's lines, vm/harness/pl061-compare.py).
# Exit status 0 when every check passed. Plain POSIX sh (busybox).
# shellcheck source=vm/harness/guest-moves.sh
. /bin/guest-moves.sh
drivers=/sys/bus/platform/drivers/panstep

for round in 1 2; do
	before=$(dmesg | wc -l)
	insmod /modules/panstep.ko || { fail "insmod (round $round)"; break; }
	log=$(dmesg | sed "1,${before}d; s/^\[[ 0-9.]*\] //")
	echo "$log"
	refused=$(echo "$log" | grep -c "^panstep: the axes are taken already; a second cambase,panstep node is not supported$")
	[ "$refused" -eq 1 ] || fail "round $round: $refused lines refusing the second node"
	echo "$log" | grep -q "^panstep: probe of panstep-spare failed with error -16$" ||
		fail "round $round: no failed probe of panstep-spare (-EBUSY)"
	[ -e $drivers/panstep ] || fail "round $round: the first node is not bound"
	[ -e $drivers/panstep-spare ] && fail "round $round: the second node is bound"
	for dev in x-motor y-motor; do
		[ -c /dev/$dev ] || fail "no /dev/$dev (round $round)"
	done
	move x rel move-by 40
	move y rel move-by 30
	move x rel move-by -15
	rmmod panstep || fail "rmmod (round $round)"
done
[ -e /dev/x-motor ] && fail "/dev/x-motor still there after rmmod"
echo "DT-END failed=$failed"
exit $failed
