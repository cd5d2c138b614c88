# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The test VM's boards, one file each: vm/boards/NAME.board (the keys are described at the top
# of vm/run.sh). Sourced by vm/run.sh and scripts/test.d/vm.sh.
# shellcheck shell=bash

board_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../boards" && pwd)

# board_names: every board's name, one a line
board_names() {
	local f
	for f in "$board_dir"/*.board; do
		f=${f##*/}
		echo "${f%.board}"
	done
}

# board_key NAME KEY: the board's setting KEY (board_KEY), read in a shell of its own
board_key() {
	(
		# (the directories a board's settings may name, not needed for these)
		# shellcheck source=vm/boards/x86.board
		work="" here="" source "$board_dir/$1.board"
		var=board_$2
		echo "${!var:-}"
	)
}

# board_list: a line a board, its name and what it is, for usage texts
board_list() {
	local name
	for name in $(board_names); do
		printf '  %-8s %s\n' "$name" "$(board_key "$name" about)"
	done
}
