#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2027 The cambase authors
# The kernel's own checkers on panstep.ko, for each kernel it is built for that is here
# (Debian's 6.1 headers; the 4.19 kit's uniprocessor tree, when the kit is here):
#   - sparse: the module built with C=2 W=1; any warning fails;
#   - reproducible: the same sources built in a second directory give a byte-identical
#     panstep.ko (6.1 through driver/Makefile, 4.19 with the kernel's own command, as
#     Buildroot builds it);
#   - coccicheck: the semantic patches of Debian's linux-source-6.1 (scripts/coccinelle) in
#     report mode on the module's sources; any report fails.
# One line a check when clean, the findings otherwise; logs in build/module-checks/.
#   scripts/style/module-checks.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=$repo/build/module-checks
source "$repo/scripts/kits.sh"
source "$repo/scripts/style/linux-scripts.sh"
jobs=$(nproc)
for tool in sparse spatch; do
	command -v "$tool" >/dev/null || { echo "module-checks: $tool is missing (scripts/install-deps.sh style)"; exit 1; }
done
rm -rf "$out"
mkdir -p "$out"
failed=()

# copy_module DIR: the module's sources as Kbuild sees them, in DIR
copy_module() {
	mkdir -p "$1"
	(cd "$repo/driver" && cp -r Kbuild Makefile core kernel include "$1/")
}

# The trees: name, how to build (make arguments before M=, or "driver" for driver/Makefile).
kver=$(for k in /lib/modules/*/build/Makefile; do
	[ -e "$k" ] && basename "$(dirname "$(dirname "$k")")"
done | sort -V | tail -n1)
[ -n "$kver" ] || { echo "module-checks: no kernel headers in /lib/modules (scripts/install-deps.sh vm)"; exit 1; }
trees=("6.1:$kver")
kit_rc=0
kit_wanted kit kernel "module-checks: FAILED: " || kit_rc=$?
if ! command -v arm-linux-gnueabihf-gcc >/dev/null; then
	echo "module-checks: no ARM cross compiler (scripts/install-deps.sh armhf): 6.1 only"
elif [ $kit_rc -eq 0 ]; then
	kit_unpack "$kit/headers-up.tar.xz" "$repo/build/kits/headers-up"
	trees+=("4.19:$repo/build/kits/headers-up/linux-4.19-up")
else
	echo "module-checks: the 4.19 kit is not here: 6.1 only"
fi

# build NAME WHERE DIR [MAKE ARGS]: one build of the module in DIR, its output in DIR.log
build() {
	local name=$1 where=$2 dir=$3
	shift 3
	copy_module "$dir"
	if [ "$name" = 6.1 ]; then
		make -C "$dir" KVER="$where" "$@" >"$dir.log" 2>&1
	else
		make -C "$where" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- \
			"CC=arm-linux-gnueabihf-gcc -mfloat-abi=soft" M="$dir" -j "$jobs" "$@" modules \
			>"$dir.log" 2>&1
	fi
}

for t in "${trees[@]}"; do
	name=${t%%:*} where=${t#*:}
	if ! build "$name" "$where" "$out/$name-a/panstep" C=2 W=1; then
		cat "$out/$name-a/panstep.log"
		echo "sparse ($name): the build failed"
		failed+=("sparse-$name")
		continue
	fi
	if grep -E 'warning:|error:' "$out/$name-a/panstep.log"; then
		echo "sparse ($name): $(grep -cE 'warning:|error:' "$out/$name-a/panstep.log") findings"
		failed+=("sparse-$name")
	else
		echo "sparse ($name): C=2 W=1 clean"
	fi
	build "$name" "$where" "$out/$name-b/panstep" || { cat "$out/$name-b/panstep.log"; failed+=("reproducible-$name"); continue; }
	if cmp "$out/$name-a/panstep/panstep.ko" "$out/$name-b/panstep/panstep.ko"; then
		echo "reproducible ($name): panstep.ko the same from two directories"
	else
		echo "reproducible ($name): panstep.ko differs between two build directories"
		failed+=("reproducible-$name")
	fi
done

# coccicheck: its scripts from the source tarball (shared with checkpatch)
cocci=$(linux_scripts coccicheck "$repo") || exit 1
src=$out/cocci-src
copy_module "$src"
srctree=$cocci KBUILD_EXTMOD=$src MODE=report J=$jobs LINUXINCLUDE="" \
	bash "$cocci/scripts/coccicheck" >"$out/coccicheck.log" 2>&1 || {
	cat "$out/coccicheck.log"
	echo "coccicheck: failed to run"
	exit 1
}
# its reports name a file of ours; the rest is the script's own talk and notes on the patches
if grep "^$src/" "$out/coccicheck.log"; then
	echo "coccicheck: $(grep -c "^$src/" "$out/coccicheck.log") reports"
	failed+=(coccicheck)
else
	echo "coccicheck: $(find "$cocci/scripts/coccinelle" -name '*.cocci' | wc -l) semantic patches, no report"
fi

[ ${#failed[@]} -eq 0 ] || { echo "module-checks: failed: ${failed[*]}"; exit 1; }
