#!/bin/busybox sh
# /init of the test VM: mounts the kernel's file systems, loads the test GPIO chip, runs every
# program in /tests and reports on the second serial port (ttyS1), ending with a sentinel line.
# The whole kernel log goes to the third port (ttyS2); the exit status leaves through the
# isa-debug-exit port (0xf4): 0 when every program passed.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t debugfs debugfs /sys/kernel/debug
mount -t tmpfs tmp /tmp
dmesg -n 1 # only emergencies on the console; oopses and panics raise it themselves

exec 3>/dev/ttyS1
say() { echo "$*" >&3; }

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
	start=$(cut -d' ' -f1 /proc/uptime)
	"$t" --gtest_color=no ${filter:+--gtest_filter=$filter} >&3 2>&1 </dev/null
	rc=$?
	say "VM-RESULT $name $rc $(cut -d' ' -f1 /proc/uptime) s (started $start)"
	[ $rc -eq 0 ] || failed=$((failed + 1))
done
say "VM-UPTIME $(cut -d' ' -f1 /proc/uptime)"
say "VM-END failed=$failed"
exec 3>&-
dmesg >/dev/ttyS2
code=0
[ $failed -eq 0 ] || code=1
printf "\\$(printf %03o $code)" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
poweroff -f
