#!/usr/bin/env bash
# Stepper driver stage: builds panstep.ko for Debian's amd64 kernel and tests it in a VM
# (vm/run.sh), checks its module information, builds it for ARMv7 against a prepared kernel
# tree, and runs the kernel's style checker on the driver sources.
set -uo pipefail
cd "$(dirname "$0")/../.."
rc=0
step() {
	echo "--- vm stage: $1"
	shift
	"$@" || { echo "--- vm stage: FAILED: $*"; rc=1; }
}
step "module tests in the VM" vm/run.sh
step "ARMv7 build and style check" vm/arm-build.sh
exit $rc
