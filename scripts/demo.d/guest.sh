#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The demo in the test VM, as /demo/run.sh (vm/run.sh --demo; /init runs it in place of the
# test programs): camd on the guest's libcambase, then the real panstep.ko on the test GPIO
# chip steptrace, driven with panstepctl through the demo's commands (ptz-commands.sh). It
# prints a terminal transcript, each section under the line that says what it shows, and
# unloads the modules at the end. Exit status 0 when every command succeeded.
# Every command's time and exit status, the step counts the driver reports after each status,
# and the chip's record of the coil lines go to the results channel at the end, between the
# lines DEMO-TRACE-BEGIN and DEMO-TRACE-END, the chip's rows after DEMO-TRACE-CHIP as
# gzip in base64 (for panstep-replay, see vm.sh).
# The directory holds this script, ptz-commands.sh, ptz-presets.txt, wrap.awk, panstep.params
# (the module's parameters, one a line) and camd and ptzd in bin/. Plain POSIX sh (busybox).
cd /demo || exit 1
# shellcheck source=vm/harness/wait-socket.sh
. /bin/wait-socket.sh
export PATH="/demo/bin:$PATH"
failed=0

section() { printf '\n--- %s\n' "$*"; }
# run COMMAND...: the command after a prompt, then what it prints, and its exit status if not 0
run() {
	cmd=$1
	shift
	printf '%s\n' "$*" | awk -v prefix="guest# $cmd" -v indent=7 -v cont=1 -f wrap.awk
	"$cmd" "$@" </dev/null
	rc=$?
	[ $rc -eq 0 ] || { echo "(the command failed, exit status $rc)"; failed=1; }
	return $rc
}
kernel_lines() { dmesg | wc -l; }
# kernel_since N WHEN: the kernel log's lines after the first N, without their time stamps
kernel_since() {
	if [ "$(kernel_lines)" -eq "$1" ]; then
		echo "The kernel log stayed quiet $2 (no refusal or error from the driver)."
	else
		echo "The kernel log $2 (the driver's messages, and any of the kernel's own):"
		dmesg | sed "1,${1}d; s/^\[[ 0-9.]*\] /  /"
	fi
}

section "camd, the example daemon, on this guest's libcambase.so.1 ($(uname -m), Linux $(uname -r))"
echo "As on the device, new network namespaces get no fallback tunnel devices (camd's own then" \
	"has only loopback):"
run sysctl -w net.core.fb_tunnels_only_for_init_net=1
run camd --private-net

# the axes' first lines on the test chip, as the parameters give them
x_line=$(sed -n 's/^CONFIG_X_MOTOR_GPIO_A=//p' panstep.params)
y_line=$(sed -n 's/^CONFIG_Y_MOTOR_GPIO_A=//p' panstep.params)
section "The test GPIO chip steptrace: 32 output lines from number $x_line, recording every level written"
run insmod /modules/steptrace.ko

section "panstep.ko with panstep-sim's two-axis set, the coils on lines $x_line-$((x_line + 3)) (pan) and $y_line-$((y_line + 3)) (tilt)"
before=$(kernel_lines)
# shellcheck disable=SC2046 # one parameter a line, none with a space
run insmod /modules/panstep.ko $(cat panstep.params) || exit 1
kernel_since "$before" "since the load"
echo "Each axis has a device number of its own in the region \"motor\", major 151 (minor 0 pan," \
	"1 tilt), and a node that the device manager made from it:"
run grep motor /proc/devices
run ls /dev/x-motor /dev/y-motor

# last_steps SINCE_NS: when each axis made its last step since SINCE_NS (the guest's clock),
# from the test chip's record of the coil writes (a step sets a line, the finish only clears
# them): pan's lines are x_line.., tilt's y_line.., four each.
trace=/sys/kernel/debug/steptrace/trace
last_steps() {
	awk -v since="$1" -v xl="$x_line" -v yl="$y_line" '$1 >= since && $4 == "s" && $3 == 1 {
		if ($2 >= xl && $2 < xl + 4) x = $1; else if ($2 >= yl && $2 < yl + 4) y = $1
	}
	END {
		d = x - y; if (d < 0) d = -d
		printf "From the coil trace: the last steps of pan and tilt came %.3f ms apart" \
			" (pan at %.6f s, tilt at %.6f s).\n", d / 1e6, x / 1e9, y / 1e9
	}' "$trace"
}

# The demo's commands, the presets' steps computed from the geometry the driver reports.
xinfo=$(panstepctl --json x info) && yinfo=$(panstepctl --json y info) &&
	sh ./ptz-commands.sh "$xinfo" "$yinfo" >/tmp/ptz-commands || exit 1
start=$(cut -d' ' -f1 /proc/uptime)
before=$(kernel_lines)
chip=/sys/kernel/debug/steptrace
record=/tmp/ptz-record
echo clear >$chip/trace
: >$record
# The guest's clock in ns: uptime counts from boot, as the chip's time stamps do.
now_ns() { awk '{ printf "%.0f\n", $1 * 1e9 }' /proc/uptime; }
while IFS= read -r line; do
	case $line in
	'# '*) section "${line#\# }" ;;
	*)
		t=$(now_ns)
		# shellcheck disable=SC2086 # a command line: its words are panstepctl's arguments
		run panstepctl $line
		echo "action $t $? $line" >>$record
		case $line in
		goto*) last_steps "$t" ;;
		*" status")
			# shellcheck disable=SC2086 # as above
			steps=$(panstepctl --json $line | sed -n 's/.*"steps":\(-\{0,1\}[0-9]*\).*/\1/p')
			echo "status $(now_ns) ${line%% *} $steps" >>$record
			;;
		esac
		;;
	esac
done </tmp/ptz-commands
end=$(cut -d' ' -f1 /proc/uptime)
echo
kernel_since "$before" "during these commands"
echo "The pan/tilt commands took $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s" \
	"of the guest's clock."

echo DEMO-TRACE-BEGIN
cat $record
grep '^dropped ' $chip/state
echo DEMO-TRACE-CHIP # the chip's rows, compressed (about 2 MB as text)
gzip -c $chip/trace | base64
echo DEMO-TRACE-END

section "ptzd, the pan/tilt daemon: the library's event loop watching its control socket and both" \
	"axis nodes; each preset planned like goto, each arrival answered from the nodes' events"
ptzd --presets ptz-presets.txt >/tmp/ptzd.log 2>&1 &
wait_socket /run/ptzd/ptzd.sock || failed=1
grep -v '^#' ptz-presets.txt | awk 'NF == 3 { print $1 }' >/tmp/ptz-preset-names
while read -r p; do
	run ptzd send preset "$p"
done </tmp/ptz-preset-names
run ptzd send status
run ptzd send quit
wait
echo "ptzd's own output (the events it read, its replies):"
sed 's/^/  /' /tmp/ptzd.log

section "Unloading: the driver lets go of its devices and lines"
run rmmod panstep
run rmmod steptrace
exit $failed
