#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Fails, showing the context, when a kernel log names trouble: an oops, BUG or WARNING, a
# panic, or a report of the debug kernels' checks (lock validator, sleeping in atomic context,
# debug objects, SLUB, hung tasks, soft lockups, RCU stalls).
#   vm/harness/check-kernel-log.sh LOG...
bad='Oops|BUG:|BUG |WARNING:|Call Trace|Kernel panic|general protection|list_del corruption'
bad+='|possible recursive locking|circular locking dependency|inconsistent lock state'
bad+='|sleeping function called from invalid context|scheduling while atomic|DEBUG_LOCKS_WARN_ON'
bad+='|ODEBUG:|Redzone|Poison overwritten|Object padding|Freepointer|INFO: task .* blocked for more than'
bad+='|soft lockup|hard LOCKUP|rcu.* detected stalls|self-detected stall|lockdep is turned off'
rc=0
for f in "$@"; do
	[ -e "$f" ] || continue
	if grep -Eq "$bad" "$f"; then
		echo "kernel trouble in $f:"
		grep -En -B2 -A30 "$bad" "$f" | head -120
		rc=1
	fi
done
exit $rc
