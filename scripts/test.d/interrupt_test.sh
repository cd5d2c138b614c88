#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2027 The cambase authors
# Ctrl-C ends the test command at once: scripts/test.sh, in a session of its own as at a
# terminal, gets SIGINT (to its whole process group, as the terminal sends it) while a stage
# runs; it must end with status 130 and a line that says so, run no later stage, and leave no
# process of the stage, no mount and no scratch directory. Two stages are interrupted, each from a stage
# table of its own (CAMBASE_TEST_STAGES):
#   - a script with a background job (which ignores SIGINT, as every background job of a
#     script does), a job that ignores SIGINT itself, and a scratch directory its trap removes;
#   - a real VM board, vm/run.sh --target x86, while it builds the modules (where this machine
#     has the Debian kernel's headers and qemu; otherwise that case says so and is left out).
#   scripts/test.d/interrupt_test.sh WORK_DIR
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}

# sessions_under PID: the sessions of PID and of every process under it
sessions_under() {
	ps -eo pid=,ppid=,sid= | awk -v top="$1" '
		{ parent[$1] = $2; sid[$1] = $3 }
		END { for (p in parent) for (q = p; q > 1; q = parent[q]) if (q == top) { print sid[p]; break } }' |
		sort -u
}
# left SID...: the processes still in those sessions
left() { ps -eo pid=,sid=,args= | awk -v s=" $* " 'index(s, " " $2 " ")'; }

# interrupt NAME STAGE READY: runs scripts/test.sh STAGE after from the table $work/NAME.stages,
# waits (up to 120 s) until its output has a line matching READY, sends SIGINT to its process
# group and checks how it ended; leaves its output in $work/NAME.out.
interrupt() {
	local name=$1 stage=$2 ready=$3 out=$work/$1.out pid rc i
	# (a background job of a script ignores SIGINT, and a shell cannot trap a signal ignored
	# when it started: env gives it back its default, as a terminal's foreground job has it)
	CAMBASE_TEST_STAGES=$work/$name.stages setsid env --default-signal=INT \
		"$repo/scripts/test.sh" "$stage" after >"$out" 2>&1 </dev/null &
	pid=$!
	for ((i = 0; i < 1200; i++)); do
		grep -qE "$ready" "$out" && break
		kill -0 "$pid" 2>/dev/null || break
		sleep 0.1
	done
	grep -qE "$ready" "$out" || { fail "$name: the stage never got ready:"; cat "$out"; kill -KILL -- "-$pid"; return; }
	mapfile -t sessions < <(sessions_under "$pid")
	local mounts
	mounts=$(cat /proc/self/mountinfo)
	kill -INT -- "-$pid"
	# ended at once: within 30 s (the stage's processes get 10 s before they are killed)
	for ((i = 0; i < 300; i++)); do
		kill -0 "$pid" 2>/dev/null || break
		sleep 0.1
	done
	if kill -0 "$pid" 2>/dev/null; then
		fail "$name: the test command still runs 30 s after SIGINT"
		kill -KILL -- "-$pid"
	fi
	rc=0
	wait "$pid" || rc=$?
	[ $rc -eq 130 ] || fail "$name: exit status $rc, not 130"
	grep -q "^=== stage $stage: interrupted (SIGINT)" "$out" || fail "$name: no line says the stage was interrupted"
	grep -q '^=== stage after' "$out" && fail "$name: the next stage ran"
	[ "$(cat /proc/self/mountinfo)" = "$mounts" ] || fail "$name: the mounts changed"
	[ ${#sessions[@]} -ge 2 ] || fail "$name: the stage had no session of its own"
	[ -z "$(left "${sessions[@]}")" ] || fail "$name: processes are left: $(left "${sessions[@]}")"
}

# 1. A script stage.
cat >"$work/script-stage.sh" <<EOF
#!/usr/bin/env bash
mkdir -p "$work/scratch"
trap 'rm -rf "$work/scratch"; exit 143' TERM
sleep 300 &
(trap '' INT; sleep 300) &
echo "script: started"
wait
EOF
chmod +x "$work/script-stage.sh"
printf 'script %s\nafter touch %s\n' "$work/script-stage.sh" "$work/after-ran" >"$work/script.stages"
interrupt script script '^script: started'
[ ! -e "$work/after-ran" ] || fail "script: the stage after it ran"
[ ! -e "$work/scratch" ] || fail "script: its scratch directory is left"

# 2. The x86 VM board, while kbuild builds the modules.
if ! command -v qemu-system-x86_64 >/dev/null || ! ls /lib/modules/*/build/Makefile >/dev/null 2>&1; then
	echo "interrupt test: the VM board's case is left out: no qemu-system-x86_64 or Debian kernel headers (scripts/install-deps.sh vm)"
else
	printf 'board %s/vm/run.sh --target x86 --prebuilt\nafter touch %s\n' "$repo" "$work/after-ran" \
		>"$work/board.stages"
	interrupt board board 'work directory'
	dir=$(sed -n 's/.*; work directory \(.*\)$/\1/p' "$work/board.out")
	[ -n "$dir" ] || fail "board: no work directory named"
	[ -z "$dir" ] || [ ! -e "$dir" ] || fail "board: its work directory $dir is left"
	[ ! -e "$work/after-ran" ] || fail "board: the stage after it ran"
fi

if [ $failures -ne 0 ]; then
	for f in "$work"/*.out; do
		echo "--- $f:"
		cat "$f"
	done
	exit 1
fi
echo "interrupt test: all checks passed"
