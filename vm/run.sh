#!/usr/bin/env bash
# Builds the stepper driver and the VM's test modules against Debian's kernel headers, builds
# the static guest test programs, packs them into a busybox initramfs, boots Debian's kernel
# under qemu (TCG; KVM only with --kvm) and checks what came back: every program passed, the
# sentinel line arrived, and the kernel log has no oops, BUG or WARN.
#
#   vm/run.sh [--kvm] [--realtime] [--filter GTEST_FILTER] [--keep]
#
# By default the guest's clock counts emulated instructions (-icount, sleep=off): step timing
# is then the same on a busy host as on an idle one, and idle waits take no host time.
# --realtime lets the guest clock follow the host's instead (timing then shows host jitter).
#
# Every run works in a directory of its own (VM_WORK, default a new one under build/vm), so
# several VMs can run side by side. Exit status 0 only when everything passed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
source "$here/kernel.sh"

accel=tcg
clock=(-icount shift=4,sleep=off)
filter=""
keep=0
while [ $# -gt 0 ]; do
	case "$1" in
	--kvm) accel=kvm; clock=() ;;
	--realtime) clock=() ;;
	--filter) filter=$2; shift ;;
	--keep) keep=1 ;;
	*) echo "usage: vm/run.sh [--kvm] [--realtime] [--filter GTEST_FILTER] [--keep]" >&2; exit 2 ;;
	esac
	shift
done

t0=$SECONDS
kver=$(vm_kver)
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
mkdir -p "$repo/build/vm"
work=${VM_WORK:-$(mktemp -d "$repo/build/vm/run.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
log() { echo "vm: $*"; }
log "kernel $kver, work directory $work"

# Kernel modules: the sources of each tree are copied (kbuild writes its objects beside them;
# objects of an earlier build in the tree itself stay behind).
copy_kernel_sources() {
	mkdir -p "$2"
	(cd "$1" && find . \( -name '*.[ch]' -o -name Kbuild -o -name Makefile \) -print |
		cpio -pdm --quiet "$2")
}
build_modules() {
	local name=$1 src=$2
	rm -rf "${work:?}/$name"
	copy_kernel_sources "$src" "$work/$name"
	make -s -C "/lib/modules/$kver/build" M="$work/$name" -j "$jobs" modules \
		>"$work/$name.log" 2>&1 || { cat "$work/$name.log"; return 1; }
}
build_modules panstep "$repo/driver"
build_modules testmods "$here/modules"
"$here/check-modinfo.sh" "$work/panstep/panstep.ko"

# libcambase's static twin for the clock tests, then the static guest programs.
cmake -S "$repo" -B "$work/lib" -G Ninja -DCMAKE_BUILD_TYPE=Release \
	-DCAMBASE_SUBSYSTEMS="foundation;time" -DCAMBASE_BUILD_TESTS=OFF \
	-DCAMBASE_BUILD_DRIVER=OFF >"$work/lib.log" 2>&1 &&
	cmake --build "$work/lib" --target cambase_testlib -j "$jobs" >>"$work/lib.log" 2>&1 ||
	{ cat "$work/lib.log"; exit 1; }
make -s -C "$here/guest" -j "$jobs" OUT="$work/guest" REPO="$repo" \
	CAMBASE_LIB="$work/lib/lib/libcambase_testlib.a"

# The initramfs: busybox, /init, the modules and the test programs, as an uncompressed cpio.
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,modules,tests}
cp /bin/busybox "$root/bin/"
cp "$here/init.sh" "$root/init"
cp "$work/panstep/panstep.ko" "$work"/testmods/{steptrace,majorhog}.ko "$root/modules/"
cp "$work"/guest/bin/* "$root/tests/"
cp "$work/guest/panstepctl/panstepctl" "$root/bin/"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

vmlinux=$work/vmlinux-$kver
vm_extract_vmlinux "/boot/vmlinuz-$kver" "$vmlinux"
t_boot=$SECONDS
log "built in $((t_boot - t0)) s; booting ($accel${clock:+, instruction-counted clock})"

cmdline="console=ttyS0 panic=-1 oops=panic panic_on_warn=1 quiet log_buf_len=16M"
[ -n "$filter" ] && cmdline+=" vmtest.filter=$filter"
rm -f "$work"/{console,results,kmsg}.log
set +e
timeout --foreground -k 5 "${VM_TIMEOUT:-600}" qemu-system-x86_64 \
	-machine q35,accel="$accel" -cpu max -smp 1 -m 768 "${clock[@]}" \
	-display none -monitor none -no-reboot -nic none \
	-kernel "$vmlinux" -initrd "$work/initramfs.cpio" -append "$cmdline" \
	-serial file:"$work/console.log" -serial file:"$work/results.log" \
	-serial file:"$work/kmsg.log" \
	-device isa-debug-exit,iobase=0xf4,iosize=1
status=$?
set -e
t_end=$SECONDS
for f in console results kmsg; do # the guest's serial lines end in CR LF
	[ -e "$work/$f.log" ] && sed -i 's/\r$//' "$work/$f.log"
done
cat "$work/results.log"

fail=()
case $status in
1) ;;                                   # guest reported success
3) fail+=("a guest test program failed") ;;
124 | 137) fail+=("the VM timed out") ;;
*) fail+=("qemu exited with status $status (kernel panic or reboot?)") ;;
esac
grep -q '^VM-END failed=0$' "$work/results.log" || fail+=("no sentinel line with zero failures")
bad='Oops|BUG:|WARNING:|Call Trace|Kernel panic|general protection|list_del corruption'
for f in console kmsg; do
	if grep -Eq "$bad" "$work/$f.log"; then
		fail+=("kernel trouble in $f.log")
		grep -En -B2 -A20 "$bad" "$work/$f.log" | head -80
	fi
done
log "boot to result $((t_end - t_boot)) s, whole run $((t_end - t0)) s; logs in $work"
if [ ${#fail[@]} -ne 0 ]; then
	printf 'vm: FAILED: %s\n' "${fail[@]}"
	tail -40 "$work/console.log"
	exit 1
fi
# A passed run keeps only its logs (and everything with --keep).
[ $keep -eq 1 ] || find "$work" -mindepth 1 -maxdepth 1 ! -name '*.log' -exec rm -rf {} +
log "passed"
