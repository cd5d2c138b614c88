#!/usr/bin/env bash
# The main job: builds the library and runs the demo program that exercises it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target cambase-demo -j "$(nproc)"
exec build/default/tools/demo/cambase-demo "$@"
