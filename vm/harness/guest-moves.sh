# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# shellcheck shell=sh disable=SC2034 # failed: the guests read it
# Sourced by the device-tree boards' guests (vm/run.sh puts it into a demo's image as
# /bin/guest-moves.sh). Plain POSIX sh (busybox).
#   fail TEXT                      a DT-FAIL line; the guest's status becomes 1 ($failed)
#   move AXIS KIND ARG...          panstepctl AXIS ARG... --wait, then "DT-MOVE AXIS KIND BEFORE
#                                  AFTER" with the driver's step positions around it, which the
#                                  host compares with QEMU's trace of the lines
#                                  (vm/harness/pl061-compare.py)
failed=0
fail() {
	echo "DT-FAIL $*"
	failed=1
}
steps() { panstepctl --json "$1" status | sed -n 's/.*"steps":\(-*[0-9]*\).*/\1/p'; }
move() {
	axis=$1 kind=$2
	shift 2
	before=$(steps "$axis")
	panstepctl "$axis" "$@" --wait || fail "panstepctl $axis $*"
	echo "DT-MOVE $axis $kind $before $(steps "$axis")"
}
