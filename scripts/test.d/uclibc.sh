#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Stage uclibc: the library on the device's C library. libcambase, the example daemon, the
# installed-tree consumer and the C check programs are built against the uClibc-ng ARMv7 kit
# (../shared/toolchains/uclibc-ng-armv7, set up once into build/kits/uclibc-ng) and run under
# qemu-user with uClibc-ng's loader: the C checks (lib/*/testing/*_libc_check.c), the
# exported-symbol check, the consumer and the example daemon. GoogleTest cannot link there (no
# libstdc++ runtime).
# Where the kit or the cross compiler is missing the stage says so and is skipped (exit 77).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/kits.sh

skip() {
	echo "uclibc: skipped: $*"
	exit 77
}
kit_wanted kit uclibc "uclibc: FAILED: " || skip "$kit"
for tool in arm-linux-gnueabihf-gcc arm-linux-gnueabihf-g++ qemu-arm-static; do
	command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh armhf)"
done
kit_setup "$kit" build/kits/uclibc-ng || exit 1
echo "uclibc: uClibc-ng kit $kit, set up in build/kits/uclibc-ng"

rc=0
scripts/test.d/preset.sh uclibc || rc=1
[ -e build/uclibc/lib/libcambase.so.1 ] || exit 1
readelf=arm-linux-gnueabihf-readelf
needed=$($readelf -d build/uclibc/lib/libcambase.so.1 | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
	sort | tr '\n' ' ')
echo "uclibc: libcambase.so.1 needs: $needed"
[ "$needed" = "ld-uClibc.so.1 libc.so.0 " ] || { echo "uclibc: FAILED: unexpected libraries"; exit 1; }
# the example daemon, in a network namespace of its own with only loopback
build/kits/uclibc-ng/bin/arm-uclibc-run build/uclibc/examples/camd/camd --private-net \
	>build/uclibc/demo.log 2>&1 || { cat build/uclibc/demo.log; echo "uclibc: FAILED: the demo"; rc=1; }
echo "uclibc: camd: $(tail -n 1 build/uclibc/demo.log) (log: build/uclibc/demo.log)"
[ $rc -eq 0 ] || echo "uclibc: FAILED (see above)"
exit $rc
