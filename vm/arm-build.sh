#!/usr/bin/env bash
# Builds panstep.ko for ARMv7 against Debian's linux-source-6.1 prepared with the armmp
# configuration and Module.symvers (vm/kernel-tree.sh), so an unexported symbol fails the
# build; checks its module information; and runs the kernel's checkpatch.pl on the driver's
# kernel-side C sources.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

tree=$("$here/kernel-tree.sh")
out=$repo/build/arm-module
rm -rf "$out"
mkdir -p "$out"
(cd "$repo/driver" && find . \( -name '*.[ch]' -o -name Kbuild -o -name Makefile \) -print |
	cpio -pdm --quiet "$out")
make -s -C "$tree" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- M="$out" -j "$(nproc)" modules
echo "arm-build: $(modinfo -F vermagic "$out/panstep.ko")"
"$here/check-modinfo.sh" "$out/panstep.ko"

# Style: errors fail the stage unless vm/checkpatch-allow.txt accepts them; warnings show.
mapfile -t sources < <(cd "$repo" && git ls-files -co --exclude-standard \
	'driver/core/*.[ch]' 'driver/kernel/*.[ch]' 'driver/include/*.h' 'vm/modules/*.c')
log=$out/checkpatch.log
(cd "$repo" && "$tree/scripts/checkpatch.pl" --no-tree --terse --file --show-types \
	--ignore FILE_PATH_CHANGES "${sources[@]}") >"$log" 2>&1 || true
cat "$log"
errors=0
while IFS= read -r line; do
	file=${line%%:*}
	type=$(sed -n 's/.*: ERROR:\([A-Z_]*\):.*/\1/p' <<<"$line")
	if grep -qx "$file $type" <(grep -v '^#' "$here/checkpatch-allow.txt"); then
		echo "checkpatch: accepted: $file $type (vm/checkpatch-allow.txt)"
	else
		errors=$((errors + 1))
	fi
done < <(grep ': ERROR:' "$log")
if [ $errors -ne 0 ]; then
	echo "checkpatch: $errors errors in the driver sources" >&2
	exit 1
fi
echo "checkpatch: no errors in ${#sources[@]} files"
