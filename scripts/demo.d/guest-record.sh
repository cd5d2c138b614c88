#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The demo guest's record of the real module (guest.sh), out of the VM's results channel: the
# lines between DEMO-TRACE-BEGIN and DEMO-TRACE-END, the chip's rows (sent after
# DEMO-TRACE-CHIP as gzip in base64) each as a "write" record; the input panstep-replay reads.
# Exit status 1 when the log holds no complete record.
#   scripts/demo.d/guest-record.sh RESULTS_LOG >RECORD
set -euo pipefail
results=$1
block() { sed -n '/^DEMO-TRACE-BEGIN$/,/^DEMO-TRACE-END$/p' "$results" | sed '1d;$d'; }
grep -q '^DEMO-TRACE-END$' "$results" || exit 1
block | sed '/^DEMO-TRACE-CHIP$/,$d'
block | sed '1,/^DEMO-TRACE-CHIP$/d' | base64 -d | gunzip | sed 's/^/write /'
