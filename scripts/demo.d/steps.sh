# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# shellcheck shell=bash
# The demo's steps: each one either succeeds or ends the demo with a line that says which step
# failed and why, its output shown and kept in its log. Sourced by demo.sh and demo.d/vm.sh.

# demo_stop WHY: ends the demo (exit status 1) with WHY.
demo_stop() {
	printf '\n=== The demo stopped: %s ===\n' "$*"
	exit 1
}

# demo_dir DIR: creates DIR (the demo's logs and plots) or stops the demo.
demo_dir() {
	if ! mkdir -p "$1" 2>/dev/null || [ ! -w "$1" ]; then
		demo_stop "cannot create or write the directory $1 (no write access?)"
	fi
}

# demo_step WHAT LOG COMMAND...: runs COMMAND with its output in LOG and prints how long it
# took; when it fails, prints the log and stops the demo.
demo_step() {
	local what=$1 log=$2 start=$SECONDS rc=0
	shift 2
	{ : >"$log"; } 2>/dev/null || demo_stop "$what: cannot write its log $log (no write access?)"
	"$@" >"$log" 2>&1 || rc=$?
	if [ $rc -ne 0 ]; then
		cat "$log"
		demo_stop "$what failed (exit status $rc), its log: $log"
	fi
	echo "done in $((SECONDS - start)) s"
}

# demo_run WHAT COMMAND...: runs one part of the show, its output on the terminal; stops the
# demo when it fails.
demo_run() {
	local what=$1 rc=0
	shift
	"$@" || rc=$?
	[ $rc -eq 0 ] || demo_stop "$what failed (exit status $rc), see above"
}
