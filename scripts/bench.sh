#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Builds the default preset with its benchmark programs and runs them all (or those named).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build bench
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
for b in build/default/bench/*/bench-*; do
	[ -x "$b" ] || continue
	name=$(basename "$b")
	if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
	echo "=== $name ==="
	"$b"
done
