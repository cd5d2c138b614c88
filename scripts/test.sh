#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The test command: installs what is missing, then runs every stage below in its order (or the
# stages named), each to its end, and ends with the stages that did not pass, each with why,
# and the count: "stages: P passed, S skipped, F failed". Exit status 0 when none failed.
#   scripts/test.sh [stage...]
# A stage passes (exit status 0), is skipped (77: what it needs is not here, its last line says
# what) or fails (any other status; its last lines say why). A stage prints its summary, quiet
# when green, and names the files that hold its whole logs; what it printed is also kept in
# build/test/STAGE.log. Each stage runs in a session of its own: an interrupt (Ctrl-C, or
# SIGTERM, SIGHUP) ends the run at once, the stage's processes stopped, with status 128 + the
# signal's number (130 for Ctrl-C).
# CAMBASE_TEST_STAGES: a file with a stage table in place of the one below (for the test of
# the test command, scripts/test.d/interrupt_test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# Every stage and what it runs. A new stage is one line here.
stage_table="
style    scripts/style/check.sh     # clang-format, shellcheck, checkpatch, the module checkers, reuse lint
default  scripts/test.d/preset.sh default # RelWithDebInfo: unit suites, C checks, exports, consumer
asan     scripts/test.d/preset.sh asan    # the same suites under ASan + UBSan
tsan     scripts/test.d/preset.sh tsan    # the concurrent suites (label tsan) under TSan
armhf    scripts/test.d/preset.sh armhf   # ARMv7 cross build against the 4.19 headers, under qemu-user
fuzz     scripts/test.d/preset.sh fuzz    # the libFuzzer targets on their seed corpora
uclibc   scripts/test.d/uclibc.sh   # the library and C checks on uClibc-ng under qemu-user
buildroot scripts/test.d/buildroot.sh # the Buildroot tree built offline and booted on 4.19
vm       scripts/test.d/vm.sh       # panstep.ko and its guest suite on three QEMU boards"
[ -z "${CAMBASE_TEST_STAGES:-}" ] || stage_table=$(cat "$CAMBASE_TEST_STAGES")

declare -A command=()
order=()
while read -r name cmd; do
	[ -n "$name" ] || continue
	order+=("$name")
	command[$name]=${cmd%%#*}
done <<<"$stage_table"

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${order[@]}")
for s in "${stages[@]}"; do
	[ -n "${command[$s]:-}" ] || {
		echo "test.sh: no stage '$s'; the stages: ${order[*]}" >&2
		exit 2
	}
done

# The tools some stages call (modinfo, ip, nft, unshare...) live in the system directories,
# which an ordinary user's PATH may lack.
for d in /usr/sbin /sbin; do
	case ":$PATH:" in *":$d:"*) ;; *) PATH=$PATH:$d ;; esac
done
export PATH

[ -n "${CAMBASE_TEST_STAGES:-}" ] || scripts/install-deps.sh

logs=build/test
mkdir -p "$logs"
stage_pid="" tail_pid="" current="" start=$SECONDS
not_run=("${stages[@]}")

# interrupted SIGNAL NUMBER: stops the running stage's session (SIGTERM, which no stage's
# background job ignores, then SIGKILL for what is left after 10 s) and ends the run.
interrupted() {
	local sig=$1 n=$2 i
	trap '' INT TERM HUP
	[ -z "$tail_pid" ] || kill "$tail_pid" 2>/dev/null || true
	if [ -n "$stage_pid" ]; then
		kill -TERM -- "-$stage_pid" 2>/dev/null || true
		for ((i = 0; i < 100; i++)); do
			kill -0 -- "-$stage_pid" 2>/dev/null || break
			sleep 0.1
		done
		kill -KILL -- "-$stage_pid" 2>/dev/null || true
		wait "$stage_pid" 2>/dev/null || true
	fi
	echo
	echo "=== stage $current: interrupted (SIG$sig) after $((SECONDS - start)) s; its processes are" \
		"stopped, what it printed is in $logs/$current.log ==="
	echo "test.sh: interrupted; stages not run: ${not_run[*]:1}"
	exit $((128 + n))
}
trap 'interrupted INT 2' INT
trap 'interrupted TERM 15' TERM
trap 'interrupted HUP 1' HUP

# run_stage NAME: the stage's command in a session of its own, its output in its log and shown
# as it comes.
run_stage() {
	local log=$logs/$1.log rc=0 run
	read -ra run <<<"${command[$1]}"
	: >"$log"
	setsid "${run[@]}" </dev/null >"$log" 2>&1 &
	stage_pid=$!
	tail -s 0.2 -n +1 -f --pid="$stage_pid" "$log" &
	tail_pid=$!
	wait "$stage_pid" || rc=$?
	wait "$tail_pid" || true
	stage_pid="" tail_pid=""
	return $rc
}

passed=0
skipped=() failed=()
declare -A why=()
for s in "${stages[@]}"; do
	current=$s
	echo "=== stage $s ==="
	start=$SECONDS
	rc=0
	run_stage "$s" || rc=$?
	took=$((SECONDS - start))
	log=$logs/$s.log
	last=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1 || true)
	case $rc in
	0)
		echo "=== stage $s: passed in $took s ==="
		passed=$((passed + 1))
		;;
	77)
		why[$s]=${last#"$s: "}
		why[$s]=${why[$s]#skipped: }
		echo "=== stage $s: skipped in $took s: ${why[$s]} ==="
		skipped+=("$s")
		;;
	*)
		why[$s]=${last#"$s: "}
		why[$s]="${why[$s]#FAILED: } (what it printed: $log)"
		echo "=== stage $s: FAILED in $took s (exit status $rc): ${why[$s]} ==="
		failed+=("$s")
		;;
	esac
	not_run=("${not_run[@]:1}")
done
for s in "${skipped[@]}"; do echo "skipped $s: ${why[$s]}"; done
for s in "${failed[@]}"; do echo "FAILED $s: ${why[$s]}"; done
echo "stages: $passed passed, ${#skipped[@]} skipped, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
