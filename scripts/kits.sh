# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Finds the device-platform kits that some stages use: the Linux 4.19 ARMv7 kernel kit, the
# uClibc-ng ARMv7 sysroot kit and the Buildroot release. They are never part of the project;
# each is looked for, in order:
#   1. the directory in an environment variable: CAMBASE_KERNEL_KIT, CAMBASE_UCLIBC_KIT,
#      CAMBASE_BUILDROOT_KIT;
#   2. ../shared/<kind>/<kit> beside the project's top directory;
#   3. the same beside the repository this clone was made from (a clone in a scratch directory).
# Sourced.
# shellcheck shell=bash
#   kit_find kernel|uclibc|buildroot   prints the kit's directory, or fails with a note on stderr:
#                             status 1 where the kit is not here, 3 where its environment
#                             variable is set but names no kit (a mistake, never a skip)
#   kit_wanted VAR KIND [PREFIX]  for a caller that goes on without the kit: VAR gets the
#                             kit's directory (status 0) or the note why it is not here (status
#                             1); a kit variable that names no kit ends the script (status 1)
#                             with PREFIX and the note on stderr
#   kit_unpack TARBALL DEST   unpacks TARBALL into DEST once (again when the tarball changes)
#   kit_setup KIT DEST        runs the kit's own setup.sh DEST once (again when the kit or the
#                             cross compiler changes); its output goes to DEST.setup.log

kits_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

kit_find() {
	local kind=$1 var sub candidates=() origin c
	case "$kind" in
	kernel) var=CAMBASE_KERNEL_KIT sub=kernels/linux-4.19-armv7 ;;
	uclibc) var=CAMBASE_UCLIBC_KIT sub=toolchains/uclibc-ng-armv7 ;;
	buildroot) var=CAMBASE_BUILDROOT_KIT sub=buildroot ;;
	*) echo "kit_find: unknown kit '$kind'" >&2; return 2 ;;
	esac
	if [ -n "${!var:-}" ]; then
		[ -f "${!var}/SHA256SUMS" ] || {
			echo "$var=${!var} is not a $kind kit (no SHA256SUMS there; the kit is $sub)" >&2
			return 3
		}
		candidates+=("${!var}")
	else
		candidates+=("$kits_repo/../shared/$sub")
		origin=$(git -C "$kits_repo" config --get remote.origin.url 2>/dev/null || true)
		case "$origin" in
		/*) candidates+=("${origin%/}/../shared/$sub") ;;
		file://*) candidates+=("${origin#file://}/../shared/$sub") ;;
		esac
	fi
	for c in "${candidates[@]}"; do
		if [ -f "$c/SHA256SUMS" ]; then
			(cd "$c" && pwd)
			return 0
		fi
	done
	echo "the $kind kit ($sub) is not here: looked in ${candidates[*]}; set $var to its directory" >&2
	return 1
}

kit_wanted() {
	local found rc=0
	found=$(kit_find "$2" 2>&1) || rc=$?
	if [ $rc -eq 3 ]; then
		echo "${3:-}$found" >&2
		exit 1
	fi
	printf -v "$1" '%s' "$found"
	[ $rc -eq 0 ]
}

# kit_once DEST COMMAND...: runs COMMAND with DEST's lock held. Boards of one stage run side by
# side and may want the same tree: one makes it, the others wait and then find its stamp.
kit_once() {
	local dest=$1
	shift
	mkdir -p "$(dirname "$dest")"
	(
		flock 9 || exit 1
		"$@"
	) 9>"$dest.lock"
}

kit_unpack() {
	local tarball=$1 dest=$2 stamp
	stamp="$dest/.unpacked-$(stat -c '%s-%Y' "$tarball")-$(basename "$tarball")"
	[ -e "$stamp" ] && return 0
	kit_once "$dest" kit_unpack_now "$tarball" "$dest" "$stamp"
}

kit_unpack_now() {
	local tarball=$1 dest=$2 stamp=$3
	[ -e "$stamp" ] && return 0
	rm -rf "$dest"
	mkdir -p "$dest"
	tar -C "$dest" -xJf "$tarball" && touch "$stamp"
}

kit_setup() {
	local kit=$1 dest=$2 compiler stamp
	compiler=$(arm-linux-gnueabihf-gcc -dumpfullversion 2>/dev/null || echo none)
	stamp="$dest/.setup-$(sha256sum <"$kit/SHA256SUMS" | cut -c1-16)-gcc-$compiler"
	[ -e "$stamp" ] && return 0
	kit_once "$dest" kit_setup_now "$kit" "$dest" "$stamp"
}

kit_setup_now() {
	local kit=$1 dest=$2 stamp=$3
	[ -e "$stamp" ] && return 0
	"$kit/setup.sh" "$dest" >"$dest.setup.log" 2>&1 || { cat "$dest.setup.log" >&2; return 1; }
	rm -f "$dest"/.setup-*
	touch "$stamp"
}
