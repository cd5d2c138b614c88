#!/usr/bin/env bash
# Stage buildroot: the integrator's build. Buildroot's utils/check-package checks the external
# trees; then Buildroot (the release in ../shared/buildroot) builds cambase_armv7_defconfig of
# the external tree buildroot/ from scratch into build/buildroot, offline
# (scripts/buildroot/offline.sh), on the uClibc-ng kit made into an external toolchain
# (scripts/buildroot/toolchain.sh). The test's own external tree scripts/buildroot/test-external
# makes the 4.19 kit's module-build tree Buildroot's kernel and adds the test GPIO chip. Then
# the target tree is checked (scripts/buildroot/check-target.sh) and booted on the 4.19
# uniprocessor board, whose /init (scripts/buildroot/test-image) runs camd, loads panstep on
# the test GPIO chip, moves an axis with panstepctl and both to a preset with ptzd. Host
# packages that do not change (host-tar, host-pkgconf, host-patchelf, host-kmod) are kept in
# build/buildroot-cache.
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
# (a kit variable set to no kit fails, status 3)
br_kit=$(kit_find buildroot 2>&1) || { [ $? -ne 3 ] || fail "$br_kit"; skip "$br_kit"; }
uclibc_kit=$(kit_find uclibc 2>&1) || { [ $? -ne 3 ] || fail "$uclibc_kit"; skip "$uclibc_kit"; }
kernel_kit=$(kit_find kernel 2>&1) || { [ $? -ne 3 ] || fail "$kernel_kit"; skip "$kernel_kit"; }
for tool in arm-linux-gnueabihf-gcc arm-linux-gnueabihf-g++ qemu-arm-static qemu-system-arm \
	rsync patchelf kmod bison flex bc cpio; do
	command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh buildroot)"
done
busybox=build/debs/armhf/root/bin/busybox
[ -x "$busybox" ] || skip "$busybox is missing (scripts/install-deps.sh vm-arm)"
tarball=$(find "$br_kit" -maxdepth 1 -name 'buildroot-*.tar.xz' | sort | head -n 1)
[ -n "$tarball" ] || skip "no buildroot-*.tar.xz in $br_kit"

# The kits and the offline preparation; each kept once made.
kit_unpack "$tarball" build/kits/buildroot || fail "unpacking $tarball"
br=$(find "$repo/build/kits/buildroot" -mindepth 1 -maxdepth 1 -type d -name 'buildroot-*' | sort | head -n 1)/
# The external trees in Buildroot's style: its own checker, with Debian's python3 (python3-magic,
# python3-flake8 and shellcheck from the deps group buildroot).
mapfile -t tree < <(find "$repo/buildroot" "$repo/scripts/buildroot/test-external" -type f | sort)
(cd "$br" && /usr/bin/python3 utils/check-package -b "${tree[@]}") 2>&1 | sed 's/^/buildroot: check-package: /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "check-package found style problems"
kit_setup "$uclibc_kit" build/kits/uclibc-ng || fail "setting up the uClibc-ng kit"
scripts/buildroot/toolchain.sh build/kits/uclibc-ng build/buildroot-toolchain || fail "the toolchain"
kit_unpack "$kernel_kit/headers-up.tar.xz" build/kits/headers-up || fail "unpacking the 4.19 tree"
ktree=$repo/build/kits/headers-up/linux-4.19-up
scripts/buildroot/offline.sh build/buildroot-offline || fail "the offline preparation"
offline=$repo/build/buildroot-offline

# The test's additions: the external tree scripts/buildroot/test-external (the kit's prepared
# tree as the kernel, the test GPIO chip), and an overlay with its /init, busybox for it and
# panstep's parameters.
overlay=$repo/build/buildroot-overlay
rm -rf "$overlay"
mkdir -p "$overlay"/{bin,etc}
cp scripts/buildroot/test-image/init "$overlay/init"
cp scripts/buildroot/test-image/panstep.params scripts/demo.d/ptz-presets.txt "$overlay/etc/"
cp "$busybox" "$overlay/bin/busybox"
overrides=$repo/build/buildroot-overrides.mk
printf 'include %s\nLINUX_OVERRIDE_SRCDIR = %s\n' "$offline/local.mk" "$ktree" >"$overrides"

# From scratch, but for the kept host packages.
out=$repo/build/buildroot
cache=$repo/build/buildroot-cache/$(cat "$br_kit/SHA256SUMS" "$offline/local.mk" | sha256sum | cut -c1-16)
rm -rf "$out"
find "$repo/build/buildroot-cache" -mindepth 1 -maxdepth 1 ! -path "$cache" -exec rm -rf {} + 2>/dev/null
host_cache_restore "$out" "$cache" && echo "buildroot: host packages kept from $cache"
export PATH=$offline/bin:$PATH # a refusing wget first, for Buildroot's check that one exists
export FORCE_UNSAFE_CONFIGURE=1 # host-tar's configure, as root
# The build itself runs in a network namespace of its own with nothing but a loopback device
# that is down: should anything try the network after all, it fails.
offline_run=()
if unshare --net true 2>/dev/null; then
	offline_run=(unshare --net --)
else
	echo "buildroot: no network namespace here (not root?): the build is offline by its configuration only"
fi
brmake() { "${offline_run[@]}" make -C "$br" O="$out" "$@"; }
brmake BR2_EXTERNAL="$repo/buildroot:$repo/scripts/buildroot/test-external" cambase_armv7_defconfig >"$out.log" 2>&1 ||
	{ cat "$out.log"; fail "the defconfig"; }
{
	cat "$offline/offline.config" scripts/buildroot/test-external/test.config
	echo "BR2_PACKAGE_OVERRIDE_FILE=\"$overrides\""
	echo "BR2_JLEVEL=$(nproc)"
	echo "BR2_ROOTFS_OVERLAY=\"$overlay\""
} >>"$out/.config"
brmake olddefconfig >>"$out.log" 2>&1 || { cat "$out.log"; fail "the configuration"; }
start=$SECONDS
brmake >>"$out.log" 2>&1 || { tail -n 60 "$out.log"; fail "the build (log: $out.log)"; }
echo "buildroot: built in $((SECONDS - start)) s (log: $out.log)"
host_cache_save "$out" "$cache" host-tar host-pkgconf host-patchelf host-kmod || fail "keeping the host packages"

scripts/buildroot/check-target.sh "$out" || fail "the target tree"
scripts/buildroot/boot-test.sh "$out/target" "$kernel_kit" build/buildroot-boot || fail "the boot"
