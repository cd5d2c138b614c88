#!/usr/bin/env bash
# Prepares Debian's linux-source-6.1 as a kernel tree for ARMv7 module builds, with the .config
# and Module.symvers of the matching linux-headers-*-armmp package (downloaded and unpacked,
# never installed: installing it through multiarch would remove packages). Prints the tree's
# path. The tree is kept under build/kernel-tree and reused while the source version matches.
#
#   vm/kernel-tree.sh [KVER]     KVER: the amd64 release whose ABI the tree follows
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
source "$here/kernel.sh"

kver=${1:-$(vm_kver)}
abi=${kver%-amd64}
version=$(dpkg-query -W -f='${Version}' linux-source-6.1)
base=$repo/build/kernel-tree
tree=$base/linux-source-6.1
stamp=$base/prepared-$abi-armmp-$version
if [ -e "$stamp" ] && [ -d "$tree" ]; then
	echo "$tree"
	exit 0
fi

rm -rf "$base"
mkdir -p "$base/deb"
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
	dpkg --add-architecture armhf # lets apt find the armhf headers package; installs nothing
	apt-get update -qq
fi
(cd "$base/deb" && apt-get download -q "linux-headers-$abi-armmp:armhf=$version") >&2
dpkg-deb -x "$base"/deb/linux-headers-*.deb "$base/headers"
tar -C "$base" -xf /usr/src/linux-source-6.1.tar.xz
hdr=$base/headers/usr/src/linux-headers-$abi-armmp
cp "$hdr/.config" "$hdr/Module.symvers" "$tree/"
make -s -C "$tree" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- -j "$(nproc)" \
	olddefconfig modules_prepare >&2
rm -rf "$base/deb" "$base/headers"
touch "$stamp"
echo "$tree"
