#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Longer fuzz run of the DNS reply readers and query builder than the test command's.
#   lib/dns/testing/run-fuzz.sh [seconds]   (default 600; corpus grows in build/fuzz-dns-long/corpus)
set -euo pipefail
cd "$(dirname "$0")/../../.."
seconds=${1:-600}
dir=build/fuzz-dns-long
cmake --preset fuzz -B "$dir" -DCAMBASE_SUBSYSTEMS="foundation;eventloop;dns" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzz_dns_reply
mkdir -p "$dir/corpus"
cp -n lib/dns/testing/corpus/reply/* "$dir/corpus/" 2>/dev/null || true
"$dir/lib/dns/fuzz_dns_reply" -max_total_time="$seconds" -print_final_stats=1 "$dir/corpus"
