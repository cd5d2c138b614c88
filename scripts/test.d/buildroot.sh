#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Stage buildroot: the integrator's build. Buildroot's utils/check-package checks the external
# trees; then the blocks of docs/buildroot.md "Building it" run as they are written there
# (where, prepare, build: Buildroot from ../shared/buildroot, the uClibc-ng kit made into an
# external toolchain, the 4.19 kit's module-build tree as the kernel, offline), with
# work=build/buildroot, from scratch but for the host packages that do not change (host-tar,
# host-pkgconf, host-patchelf, host-kmod: kept in build/buildroot-cache). Between the prepare
# and the build block the test adds its own external tree scripts/buildroot/test-external (the
# test GPIO chip) and an overlay for the boot. Then the target tree is checked
# (scripts/buildroot/check-target.sh), legal-info's manifest and archives
# (scripts/buildroot/check-legal-info.sh), and the tree is booted on the 4.19 uniprocessor
# board, whose /init (scripts/buildroot/test-image) runs camd, loads panstep on the test GPIO
# chip, moves an axis with panstepctl and both to a preset with ptzd.
# Where Buildroot, a kit or a tool is missing the stage says so and is skipped (exit 77).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
repo=$PWD
source scripts/kits.sh
source scripts/buildroot/host-cache.sh

skip() {
	echo "buildroot: skipped: $*"
	exit 77
}
fail() {
	echo "buildroot: FAILED: $*"
	exit 1
}
# (a kit variable set to no kit fails)
br_kit="" uclibc_kit="" kernel_kit=""
kit_wanted br_kit buildroot "buildroot: FAILED: " || skip "$br_kit"
kit_wanted uclibc_kit uclibc "buildroot: FAILED: " || skip "$uclibc_kit"
kit_wanted kernel_kit kernel "buildroot: FAILED: " || skip "$kernel_kit"
for tool in arm-linux-gnueabihf-gcc arm-linux-gnueabihf-g++ qemu-arm-static qemu-system-arm \
	rsync patchelf kmod bison flex bc cpio; do
	command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh buildroot)"
done
busybox=build/debs/armhf/root/bin/busybox
[ -x "$busybox" ] || skip "$busybox is missing (scripts/install-deps.sh vm-arm)"
tarball=$(find "$br_kit" -maxdepth 1 -name 'buildroot-*.tar.xz' | sort | head -n 1)
[ -n "$tarball" ] || skip "no buildroot-*.tar.xz in $br_kit"

# The documented blocks, each in a shell of its own with the lines of "where" first.
doc_block() {
	awk -v name="$1" '$0 == "<!-- buildroot stage: " name " -->" { want = 1; next }
		want && /^```sh$/ { inside = 1; next }
		inside && /^```$/ { exit }
		inside { print }' docs/buildroot.md
}
where=$(doc_block where) prepare=$(doc_block prepare) build=$(doc_block build)
if [ -z "$where" ] || [ -z "$prepare" ] || [ -z "$build" ]; then
	fail "no where, prepare or build block in docs/buildroot.md"
fi
run_block() { # NAME [PREFIX...]: the block, in a shell that stops at its first failure
	local block=$1
	shift
	"$@" bash -euo pipefail -c "$where"$'\n'"${!block}"
}
# The kits as the blocks expect them side by side, wherever scripts/kits.sh found each.
work=$repo/build/buildroot
kits=$work/kits
mkdir -p "$kits/toolchains" "$kits/kernels"
ln -sfn "$br_kit" "$kits/buildroot"
ln -sfn "$uclibc_kit" "$kits/toolchains/uclibc-ng-armv7"
ln -sfn "$kernel_kit" "$kits/kernels/linux-4.19-armv7"
export work kits
out=$work/out
log=$work/build.log
br=$work/$(basename "$tarball" .tar.xz)

# From scratch, but for the kept host packages.
rm -rf "$out"
export FORCE_UNSAFE_CONFIGURE=1 # host-tar's configure, as root
run_block prepare >"$log" 2>&1 || { tail -n 40 "$log"; fail "the prepare block (log: $log)"; }
# The external trees in Buildroot's style: its own checker, with Debian's python3 (python3-magic,
# python3-flake8 and shellcheck from the deps group buildroot).
mapfile -t tree < <(find "$repo/buildroot" "$repo/scripts/buildroot/kit-kernel" \
	"$repo/scripts/buildroot/test-external" -type f | sort)
(cd "$br" && /usr/bin/python3 utils/check-package -b "${tree[@]}") 2>&1 | sed 's/^/buildroot: check-package: /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "check-package found style problems"

cache=$repo/build/buildroot-cache/$(cat "$br_kit/SHA256SUMS" "$work/offline/local.mk" | sha256sum | cut -c1-16)
find "$repo/build/buildroot-cache" -mindepth 1 -maxdepth 1 ! -path "$cache" -exec rm -rf {} + 2>/dev/null
host_cache_restore "$out" "$cache" && echo "buildroot: host packages kept from $cache"

# The test's additions: the test GPIO chip, and an overlay with its /init, busybox and the
# socket wait (vm/harness/wait-socket.sh) for it, panstep's parameters for the test chip (the
# test boards' set, vm/boards/test-axes.env; the board's tree overrides them) and a preset
# within the board tree's axes.
overlay=$work/overlay
rm -rf "$overlay"
mkdir -p "$overlay"/{bin,etc}
cp scripts/buildroot/test-image/init "$overlay/init"
cp vm/harness/wait-socket.sh "$overlay/bin/"
vm/harness/test-axes.sh params >"$overlay/etc/panstep.params" || fail "the test chip's parameters"
cp scripts/buildroot/test-image/ptz-presets.txt "$overlay/etc/"
cp "$busybox" "$overlay/bin/busybox"
{
	cat scripts/buildroot/test-external/test.config
	echo "BR2_JLEVEL=$(nproc)"
	echo "BR2_ROOTFS_OVERLAY=\"$overlay\""
} >>"$out/.config"
externals=$(sed -n 's/^BR2_EXTERNAL ?= //p' "$out/.br2-external.mk")
[ -n "$externals" ] || fail "no BR2_EXTERNAL in $out/.br2-external.mk"
make -C "$br" O="$out" BR2_EXTERNAL="$externals:$repo/scripts/buildroot/test-external" olddefconfig \
	>>"$log" 2>&1 || { tail -n 40 "$log"; fail "the test's configuration"; }

# The build runs in a network namespace of its own with nothing but a loopback device that is
# down: should anything try the network after all, it fails.
offline_run=()
if unshare --net true 2>/dev/null; then
	offline_run=(unshare --net --)
else
	echo "buildroot: no network namespace here (not root?): the build is offline by its configuration only"
fi
start=$SECONDS
run_block build "${offline_run[@]}" >>"$log" 2>&1 || { tail -n 60 "$log"; fail "the build block (log: $log)"; }
echo "buildroot: built, with legal-info, in $((SECONDS - start)) s (log: $log)"
host_cache_save "$out" "$cache" host-tar host-pkgconf host-patchelf host-kmod || fail "keeping the host packages"

scripts/buildroot/check-target.sh "$out" || fail "the target tree"
scripts/buildroot/check-legal-info.sh "$out" || fail "legal-info"
scripts/buildroot/boot-test.sh "$out/target" "$kernel_kit" build/buildroot-boot || fail "the boot"
