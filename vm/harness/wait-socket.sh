# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2027 The cambase authors
# shellcheck shell=sh
# Sourced by the guests' scripts that start a daemon (vm/run.sh puts it into every guest's
# image as /bin/wait-socket.sh; the Buildroot boot test into its image's /bin). Plain POSIX
# sh (busybox).
#   wait_socket PATH [SECONDS]   until there is a socket at PATH, at most SECONDS (10): at the
#                                timeout a line that says so on stderr, status 1
wait_socket() {
	ws_waited=0
	while [ ! -S "$1" ]; do
		if [ "$ws_waited" -ge "${2:-10}" ]; then
			echo "timed out: no socket at $1 after ${2:-10} s" >&2
			return 1
		fi
		sleep 1
		ws_waited=$((ws_waited + 1))
	done
}
