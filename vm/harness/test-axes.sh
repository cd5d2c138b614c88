#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The test boards' two axes (vm/boards/test-axes.env) in the forms that use them:
#   vm/harness/test-axes.sh params        panstep.ko's parameters, one a line: both axes on the
#                                         test GPIO chip's lines (pan from chip_base, then tilt)
#   vm/harness/test-axes.sh node X|Y      the properties of that axis's child of a
#                                         cambase,panstep node (cambase,<name> = ...;)
#   vm/harness/test-axes.sh get NAME      one setting (e.g. chip_base)
set -euo pipefail
facts=$(cd "$(dirname "$0")/../boards" && pwd)/test-axes.env
settings() { grep -E '^[A-Za-z_]+=' "$facts"; }
get() {
	local v
	v=$(settings | sed -n "s/^$1=//p")
	[ -n "$v" ] || { echo "test-axes.sh: no $1 in $facts" >&2; return 1; }
	echo "$v"
}
case ${1:-} in
params)
	base=$(get chip_base) lines=$(get axis_lines)
	first=$base
	for axis in X Y; do
		echo "CONFIG_${axis}_MOTOR_SUPPORT=1"
		i=0
		for coil in A B C D; do
			echo "CONFIG_${axis}_MOTOR_GPIO_$coil=$((first + i))"
			i=$((i + 1))
		done
		settings | sed -n "s/^${axis}_/CONFIG_${axis}_MOTOR_/p"
		first=$((first + lines))
	done
	;;
node)
	case ${2:-} in X | Y) ;; *) echo "usage: test-axes.sh node X|Y" >&2; exit 2 ;; esac
	# cambase,<name in lower case, - for _>; the model a string, the rest one cell each
	settings | sed -n "s/^${2}_//p" | awk -F= '{
		name = tolower($1); gsub("_", "-", name)
		if (name == "model") printf "cambase,%s = \"%s\";\n", name, $2
		else if ($2 < 0) printf "cambase,%s = <(%s)>;\n", name, $2
		else printf "cambase,%s = <%s>;\n", name, $2
	}'
	;;
get) get "${2:?usage: test-axes.sh get NAME}" ;;
*) echo "usage: test-axes.sh params | node X|Y | get NAME" >&2; exit 2 ;;
esac
