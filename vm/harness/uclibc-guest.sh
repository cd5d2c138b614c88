#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# In the test guest, as /uclibc/run.sh: the device's daemons and panstepctl built for
# uClibc-ng (the kit's compiler, dynamically linked) against the real panstep.ko. /uclibc is
# a root of its own with the programs in bin/ and in lib/ only the kit's C library and
# libcambase.so.1: each program runs chrooted there, so its loader (/lib/ld-uClibc.so.1) finds
# no other C library. Prints a transcript; exit status 0 when every step behaved.
# Plain POSIX sh (busybox).
# shellcheck source=vm/harness/wait-socket.sh
. /bin/wait-socket.sh
root=/uclibc
failed=0
trace=/sys/kernel/debug/steptrace/trace
u() { chroot "$root" "$@"; }
step() {
	echo "uclibc\$ $*"
	u "$@" </dev/null
	rc=$?
	[ $rc -eq 0 ] || { echo "(exit status $rc)"; failed=1; }
	return $rc
}

for fs in dev:devtmpfs proc:proc sys:sysfs tmp:tmpfs; do
	mkdir -p "$root/${fs%%:*}"
	mount -t "${fs#*:}" "${fs%%:*}" "$root/${fs%%:*}" || failed=1
done
insmod /modules/steptrace.ko || failed=1
# the demo's two-axis set on the test chip's lines 256-263
# shellcheck disable=SC2046 # one parameter a line, none with a space
insmod /modules/panstep.ko $(cat "$root/panstep.params") || { echo "panstep.ko did not load"; exit 1; }

step /bin/panstepctl x info

step /bin/panstepctl x calibrate 1 --stay --wait
step /bin/panstepctl y calibrate 1 --stay --wait
echo 0 >"$trace"
step /bin/panstepctl goto 120 30 --deg --wait
awk '$4 == "s" && $3 == 1 { if ($2 < 260) x = $1; else y = $1 }
	END { d = x - y; if (d < 0) d = -d; printf "goto: last steps %.3f ms apart\n", d / 1e6 }' "$trace"

printf 'home 175 45\ndoor 40 20\n' >"$root/tmp/presets"
u /bin/ptzd --socket /tmp/ptzd.sock --presets /tmp/presets >"$root/tmp/ptzd.log" 2>&1 &
wait_socket "$root/tmp/ptzd.sock" || failed=1
pid=$(pidof ptzd)
echo "ptzd (pid $pid) has mapped these shared objects (paths outside its root):"
grep '\.so' "/proc/$pid/maps" | awk '{ print "  " $6 }' | sort -u
if grep '\.so' "/proc/$pid/maps" | awk '{ print $6 }' |
	grep -qv "^$root/lib/\(ld-uClibc\|libuClibc\|libcambase\.so\.1\|libgcc_s\)"; then
	echo "ptzd maps a library that is not the kit's or libcambase"
	failed=1
fi
step /bin/ptzd --socket /tmp/ptzd.sock send preset home
step /bin/ptzd --socket /tmp/ptzd.sock send preset door
step /bin/ptzd --socket /tmp/ptzd.sock send status
step /bin/ptzd --socket /tmp/ptzd.sock send quit
wait
echo "ptzd's own output:"
sed 's/^/  /' "$root/tmp/ptzd.log"
grep -q '^ptzd: \[uid 0 pid [0-9]*\] arrived door:' "$root/tmp/ptzd.log" || { echo "no arrival at door"; failed=1; }

# The same daemon on uClibc-ng as a device meets it: a second instance refused by the lock, a
# log to a FIFO nobody reads (every command still answered, the dropped lines said once it is
# read), and SIGTERM ending it with its socket, lock and the loop's wake-up path removed.
i=0
while [ $i -lt 32 ]; do
	printf 'preset_with_a_long_name_%07d 90 45\n' $i
	i=$((i + 1))
done >"$root/tmp/many-presets"
mkfifo "$root/tmp/log.fifo"
exec 9<>"$root/tmp/log.fifo" # held open, never read until the end
# chroot itself in the background (not the function u, a subshell): it execs ptzd, so $! is
# ptzd's pid
chroot "$root" /bin/ptzd --socket /tmp/ptzd.sock --presets /tmp/many-presets >"$root/tmp/log.fifo" 2>&1 &
pid=$!
wait_socket "$root/tmp/ptzd.sock" || failed=1
if u /bin/ptzd --socket /tmp/ptzd.sock >"$root/tmp/second.log" 2>&1; then
	echo "a second ptzd on the same socket started"
	failed=1
fi
echo "a second ptzd: $(cat "$root/tmp/second.log")"
answered=0
i=0
while [ $i -lt 200 ]; do
	u /bin/ptzd --socket /tmp/ptzd.sock send presets >/dev/null 2>&1 && answered=$((answered + 1))
	i=$((i + 1))
done
echo "log to a FIFO nobody reads: $answered of 200 presets replies (1.4 KB each) answered"
[ $answered -eq 200 ] || failed=1
timeout 5 cat "$root/tmp/log.fifo" >"$root/tmp/fifo.out" &
reader=$!
sleep 1
u /bin/ptzd --socket /tmp/ptzd.sock send status >/dev/null
sleep 1
kill -TERM "$pid"
wait "$pid"
rc=$?
wait "$reader"
exec 9>&-
grep 'log lines dropped' "$root/tmp/fifo.out" || { echo "no count of dropped log lines"; failed=1; }
echo "ptzd after SIGTERM: exit status $rc"
[ $rc -eq 0 ] || failed=1
for left in ptzd.sock ptzd.sock.lock "inet_triger_$pid"; do
	[ ! -e "$root/tmp/$left" ] || { echo "left behind: /tmp/$left"; failed=1; }
done

rmmod panstep || failed=1
rmmod steptrace || failed=1
sysctl -qw net.core.fb_tunnels_only_for_init_net=1
step /bin/camd --private-net >"$root/tmp/camd.log" 2>&1
tail -n 1 "$root/tmp/camd.log"
for fs in tmp sys proc dev; do umount "$root/$fs"; done
echo "uclibc programs: $([ $failed -eq 0 ] && echo ok || echo FAILED)"
exit $failed
