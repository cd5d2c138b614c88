#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2027 The cambase authors
# Boards of one stage run side by side and may unpack the same kit tree on a fresh checkout:
# every kit_unpack must succeed and leave the whole tree, whichever of them unpacks it.
#   scripts/kits_test.sh WORK_DIR
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work/src/tree"
# shellcheck source=scripts/kits.sh
. "$repo/scripts/kits.sh"

# a tarball that takes a moment to unpack: 400 files of 16 KiB
for i in $(seq 400); do head -c 16384 /dev/urandom >"$work/src/tree/f$i"; done
tar -C "$work/src" -cJf "$work/tree.tar.xz" tree
want=$(cd "$work/src" && find tree -type f | sort | xargs sha256sum)

failures=0
for round in 1 2 3; do
	rm -rf "$work/dest"
	pids=()
	for side in 1 2 3 4; do
		kit_unpack "$work/tree.tar.xz" "$work/dest" >"$work/side$side.log" 2>&1 &
		pids+=($!)
	done
	for side in 1 2 3 4; do
		if ! wait "${pids[side - 1]}"; then
			echo "FAIL: round $round: unpack $side of 4 failed: $(cat "$work/side$side.log")"
			failures=$((failures + 1))
		fi
	done
	got=$(cd "$work/dest" 2>/dev/null && find tree -type f | sort | xargs sha256sum)
	if [ "$got" != "$want" ]; then
		echo "FAIL: round $round: the unpacked tree differs from the tarball's"
		failures=$((failures + 1))
	fi
done
[ "$failures" -eq 0 ] && rm -rf "$work"
exit $((failures != 0))
