#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# shellcheck shell=dash
# /init of the test VM. Mounts the kernel's file systems, loads the test GPIO chip, runs every
# program in /tests (the driver's guest suite), then a demo's /demo/run.sh where the image has
# one, checks what the kernel's leak detector says after the last unload, then runs the
# library's test cases listed in /libtests/list and the C check programs in /libc-checks where
# the image has them. Results go to the results channel, ending with a sentinel line; the
# whole kernel log goes to the log channel.
# /etc/vmtest.env names the channels and how the guest leaves (VM_EXIT: debug-port, the x86
# isa-debug-exit port 0xf4 with 0 for success; poweroff otherwise).
/bin/busybox --install -s /bin
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mount -t debugfs debugfs /sys/kernel/debug
mount -t tmpfs tmp /tmp
mkdir -p /run /var && mount -t tmpfs run /run && ln -s /run /var/run
dmesg -n 1 # only emergencies on the console; oopses and panics raise it themselves
# The wall clock from the board's RTC (qemu starts it at the host's time, in UTC): the kernels
# do not read it themselves (no RTC_HCTOSYS).
[ -e /dev/rtc0 ] && hwclock -s -u -f /dev/rtc0 2>/dev/null
# shellcheck source=/dev/null # written by vm/run.sh into the image
. /etc/vmtest.env

exec 3>"$VM_RESULTS"
say() { echo "$*" >&3; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }

# Leaks found before the tests are the kernel's own: scanned and set aside.
kmemleak=/sys/kernel/debug/kmemleak
if [ -w $kmemleak ]; then
	echo scan >$kmemleak
	echo clear >$kmemleak
fi

failed=0
if ! insmod /modules/steptrace.ko; then
	say "VM-FAIL steptrace.ko did not load"
	failed=1
fi
filter=$(sed -n 's/.*vmtest.filter=\([^ ]*\).*/\1/p' /proc/cmdline)
for t in /tests/*; do
	[ -x "$t" ] || continue
	name=${t##*/}
	say "VM-RUN $name"
	start=$(uptime_s)
	"$t" --gtest_color=no ${filter:+--gtest_filter=$filter} >&3 2>&1 </dev/null
	rc=$?
	say "VM-RESULT $name $rc guest uptime $(uptime_s) s (started at $start)"
	[ $rc -eq 0 ] || failed=$((failed + 1))
done
rmmod steptrace 2>/dev/null

# A demo loads and unloads the modules itself.
if [ -x /demo/run.sh ]; then
	say "VM-RUN demo"
	(cd /demo && ./run.sh) >&3 2>&1 </dev/null
	rc=$?
	say "VM-RESULT demo $rc guest uptime $(uptime_s) s"
	[ $rc -eq 0 ] || failed=$((failed + 1))
fi

# The uClibc-ng programs in their own root (vm/harness/uclibc-guest.sh); they load the modules themselves.
if [ -x /uclibc/run.sh ]; then
	say "VM-RUN uclibc-programs"
	timeout 600 /uclibc/run.sh >&3 2>&1 </dev/null
	rc=$?
	say "VM-RESULT uclibc-programs $rc guest uptime $(uptime_s) s"
	[ $rc -eq 0 ] || failed=$((failed + 1))
fi

# After the last unload, two scans (an object is reported from its second sighting on).
if [ -w $kmemleak ]; then
	echo scan >$kmemleak
	sleep 6
	echo scan >$kmemleak
	say "VM-KMEMLEAK-BEGIN"
	cat $kmemleak >&3
	say "VM-KMEMLEAK-END"
fi

# One library test case a line: "<name> <program> <arguments...>", each in a process of its own.
# The cases run on a machine set up as the device's: loopback up, a plain /bin/sh (busybox's
# shell would take ip and arping for its own applets), and no fallback tunnel devices in new
# network namespaces (the resolver tests refuse a namespace with anything besides lo).
if [ -f /libtests/list ]; then
	ip link set lo up
	[ -x /bin/dash ] && ln -sf dash /bin/sh
	sysctl -qw net.core.fb_tunnels_only_for_init_net=1
	lib_total=$(wc -l </libtests/list)
	say "VM-LIB-BEGIN $(uptime_s)"
	lib_failed=0 lib_passed=0 lib_skipped=0 lib_done=0
	mkdir -p /tmp/libtests && cd /tmp/libtests || exit 1
	# The seeded random run's time budget in the guest's seconds: this board's clock counts
	# instructions, so a busy minute there takes several on the host; the host stages run it
	# whole, here a part of the same steps is enough.
	export CAMBASE_RANDOM_SECONDS=10
	while read -r name prog args; do
		# shellcheck disable=SC2086 # the case's arguments, as ctest gives them
		timeout 300 "/libtests/bin/$prog" $args >out 2>&1 </dev/null
		rc=$?
		if [ $rc -ne 0 ]; then
			say "VM-LIB FAILED $name (exit $rc)"
			tail -40 out >&3
			lib_failed=$((lib_failed + 1))
		elif grep -q '^\[  SKIPPED \]' out; then
			why=$(sed -n '/^\[ RUN      \]/,/^\[  SKIPPED \]/p' out | sed '1d;$d' |
				grep -v '^$' | grep -v 'Skipped$' | tr '\n' ' ')
			say "VM-LIB skipped $name: $why"
			lib_skipped=$((lib_skipped + 1))
		else
			lib_passed=$((lib_passed + 1))
		fi
		lib_done=$((lib_done + 1))
		[ $((lib_done % 50)) -ne 0 ] || say "VM-LIB-PROGRESS $lib_done of $lib_total"
	done </libtests/list
	cd /
	say "VM-LIB-END passed=$lib_passed skipped=$lib_skipped failed=$lib_failed $(uptime_s)"
	failed=$((failed + lib_failed))
fi

# The C check programs (built for the device's C library), with the real clock and RTC: the
# guest may set its own clock, and says so in the environment and on its command line.
if [ -x /libc-checks/run-libc-checks.sh ]; then
	say "VM-RUN libc-checks"
	CAMBASE_GUEST_CLOCK=1 timeout 600 sh /libc-checks/run-libc-checks.sh >&3 2>&1 </dev/null
	rc=$?
	say "VM-RESULT libc-checks $rc guest uptime $(uptime_s) s"
	[ $rc -eq 0 ] || failed=$((failed + 1))
fi

say "VM-UPTIME $(uptime_s)"
say "VM-END failed=$failed"
exec 3>&-
dmesg >"$VM_KMSG"
if [ "$VM_EXIT" = debug-port ]; then
	code=0
	[ $failed -eq 0 ] || code=1
	printf '%b' "\\0$(printf %o $code)" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
fi
poweroff -f
