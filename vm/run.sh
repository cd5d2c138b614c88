#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# One board of the test VM: builds the stepper driver and the VM's test modules (vm/modules)
# for the board's kernel, takes the guest programs (vm/guest) from the board's CMake build tree,
# packs them with busybox and the C library they need into an initramfs, boots the board under
# qemu (TCG) with vm/harness/init.sh as /init, and gives its verdict.
#
#   vm/run.sh [--target BOARD] [--lib [REGEX]] [--libc-checks DIR [LIBDIR]]
#             [--uclibc BUILD LIBDIR] [--kvm] [--realtime] [--filter GTEST_FILTER] [--prebuilt] [--keep]
#   vm/run.sh [--target BOARD] --demo DIR        a demo in place of the test programs
#   vm/run.sh --help                             this usage and the boards
#
# The boards (default x86) are the files vm/boards/BOARD.board, one each: x86 is Debian's amd64
# kernel; arm-up and arm-smp are the device's Linux 4.19 on an emulated ARMv7 board, one or two
# processors; arm-dt is the uniprocessor board booted with the project's device tree, whose
# guest is vm/dt-board (the default --demo there) and whose verdict includes the comparison of
# QEMU's PL061 trace with the driver's movements (vm/harness/pl061-compare.py). A board file is
# bash, sourced with repo, here and work set, and sets
#   board_about    what the board is, one line (the usage text)
#   board_target   its target file, vm/harness/target-<board_target>.sh (x86 or arm)
#   board_cpus     its processors
#   board_kernel   (arm) the kernel kit's kernel, up or smp
#   board_tree     (arm) fragments of vm/boards appended to QEMU's own device tree, which the
#                  board then boots with (vm/harness/board-tree.sh)
#   board_machine  (array) more qemu options
#   board_guest    the guest's default --demo directory, relative to the repository (none: the
#                  driver's guest suite)
#   board_suite    (array) with a guest of its own: programs of the driver's guest suite that
#                  run before it (from /tests, as the suite does on the other boards)
#   board_check    a function: a check of the verdict's own; when it fails the board fails
#                  with board_check_failure as the reason
#   board_beside   yes: scripts/test.d/vm.sh starts it first and runs the others beside it
#   board_stage    what scripts/test.d/vm.sh adds: lib (--lib), uclibc (--libc-checks and
#                  --uclibc, where the uClibc-ng kit is here)
# Only board_about, board_target and board_cpus are needed. Adding a board is adding its file.
# The guest programs are the `vm_guest` target of the board's build tree, build/<guest_preset>
# (configured when missing, then built here; --prebuilt: built beforehand, for runs side by side
# that share the tree). A demo needs only panstepctl of them.
# --lib adds libcambase's ARMv7 test cases (from build/armhf, built whole) to an ARM guest, one
# process each (or those whose names match REGEX); --libc-checks DIR adds the C check programs
# of a build's bundle (DIR/libc-checks, see lib/testing/libc_check) with the C library they
# were built for from LIBDIR (e.g. the uClibc-ng sysroot's lib, copied to the guest's /lib),
# and lets them set the guest's clock and RTC.
# --uclibc BUILD LIBDIR adds the uClibc-ng builds of ptzd, camd and panstepctl from BUILD (the
# uclibc preset's build directory) in a root of their own, /uclibc, with only LIBDIR (the kit
# sysroot's lib) and libcambase.so.1 in its /lib; /init runs vm/harness/uclibc-guest.sh there
# after the test programs.
# --demo DIR puts DIR into the guest as /demo (its programs in DIR/bin, with the libraries they
# need from the target's C library or DIR/lib) and /init runs /demo/run.sh instead of the test
# programs, its output on the results channel; the checks of the kernel log stay the same.
#
# By default the guest's clock counts emulated instructions (-icount, sleep=off): step timing
# is then the same on a busy host as on an idle one, and idle waits take no host time.
# --realtime lets the guest clock follow the host's instead (timing then shows host jitter).
# VM_ICOUNT_SHIFT sets the emulated time an instruction takes, 2^shift ns (the target's own
# default otherwise: 4 on x86, 0 on ARM); VM_TIMEOUT bounds the whole boot in seconds.
# Every run works in a directory of its own (VM_WORK, default a new one under build/vm), so
# several VMs can run side by side; an interrupted run (SIGINT, SIGTERM, SIGHUP) removes the
# one it made. While the guest runs, a line a guest program says how it ended and when, in the
# host's seconds since the boot ("vm[TARGET] 35 s: motion_test passed in 12 s").
#
# The target interface: a target file is sourced with repo, here, work, jobs, clock (qemu's
# clock options, which it may change) and the board's settings, and must define
#   guest_preset    the CMake preset whose build tree holds the guest programs
#   guest_libdir    where the guest's loader finds shared libraries, relative to its /
#   guest_lib_path  host directories (colon-separated) the guest's libraries are copied from
#   guest_busybox   the busybox program for the guest's /bin
#   guest_env       /etc/vmtest.env: VM_RESULTS, VM_KMSG and VM_EXIT for /init
#   target_deps     the package groups of scripts/install-deps.sh the board needs
#   target_setup            checks what the board needs, sets target_describe
#   target_make_modules DIR kbuild of the module sources copied into DIR
#   target_boot CMDLINE     boots the image $work/initramfs.cpio; the channels go to
#                           $work/console.log, results.log and kmsg.log
#   target_verdict STATUS   prints nothing when target_boot's STATUS is a passed run's, else why
# and, for --lib, guest_debs (Debian's packages for the guest, unpacked).
#
# The verdict: a board passes, and vm/run.sh exits 0, exactly when
#   target_verdict accepts qemu's exit status,
#   the results end with the sentinel line "VM-END failed=0" (/init counts every failed
#     program, library case and check),
#   the console and kernel logs show no oops, BUG, WARNING or report of the kernel's debug
#     checks (vm/harness/check-kernel-log.sh), and
#   the leak detector, where the kernel has one, lists nothing (vm/harness/check-kmemleak.sh),
#     and
#   the board's own check, where it has one, passes;
# it prints "vm[TARGET]: passed" or "vm[TARGET]: FAILED: <each reason>" last.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# modinfo and the kernel build's tools are in the system directories, which an ordinary user's
# PATH may lack
for d in /usr/sbin /sbin; do
	case ":$PATH:" in *":$d:"*) ;; *) PATH=$PATH:$d ;; esac
done
here=$repo/vm/harness
# shellcheck source=vm/harness/guest-root.sh
source "$here/guest-root.sh"
# shellcheck source=vm/harness/lib-tests.sh
source "$here/lib-tests.sh"
# shellcheck source=vm/harness/boards.sh
source "$here/boards.sh"

target=x86
accel=tcg
clock=(-icount "shift=${VM_ICOUNT_SHIFT:-4},sleep=off")
filter=""
keep=0
lib=0
lib_only=.
checks=""
checks_lib=""
uclibc=""
uclibc_lib=""
prebuilt=0
demo=""
usage() {
	echo "usage: vm/run.sh [--target $(board_names | paste -sd '|')] [--lib [REGEX]] [--libc-checks DIR [LIBDIR]] [--uclibc BUILD LIBDIR] [--demo DIR] [--kvm] [--realtime] [--filter GTEST_FILTER] [--prebuilt] [--keep]"
	echo "boards (vm/boards/BOARD.board):"
	board_list
}
while [ $# -gt 0 ]; do
	case "$1" in
	-h | --help) usage; exit 0 ;;
	--target) target=$2; shift ;;
	--lib)
		lib=1
		case "${2:-}" in -* | "") ;; *) lib_only=$2 && shift ;; esac
		;;
	--libc-checks)
		checks=$(cd "$2/libc-checks" && pwd) && shift
		case "${2:-}" in -* | "") ;; *) checks_lib=$(cd "$2" && pwd) && shift ;; esac
		;;
	--uclibc) uclibc=$(cd "$2" && pwd) uclibc_lib=$(cd "$3" && pwd) && shift 2 ;;
	--kvm) accel=kvm; clock=() ;;
	--realtime) clock=() ;;
	--filter) filter=$2; shift ;;
	--keep) keep=1 ;;
	--prebuilt) prebuilt=1 ;;
	--demo) demo=$(cd "$2" && pwd) && shift ;;
	*) usage >&2; exit 2 ;;
	esac
	shift
done
[ -e "$board_dir/$target.board" ] || { echo "vm: no board $target" >&2; usage >&2; exit 2; }

t0=$SECONDS
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
mkdir -p "$repo/build/vm"
made_work=""
[ -n "${VM_WORK:-}" ] || made_work=$(mktemp -d "$repo/build/vm/run.XXXXXX")
work=${VM_WORK:-$made_work}
mkdir -p "$work"
work=$(cd "$work" && pwd)
# interrupted SIGNAL NUMBER: the guest and the builds end with the same signal (they are in
# this process group); the directory this run made goes.
interrupted() {
	trap '' INT TERM HUP
	[ -z "${boot_pid:-}" ] || kill -TERM "$boot_pid" 2>/dev/null || true
	wait 2>/dev/null || true
	[ -z "$made_work" ] || rm -rf "$made_work"
	echo "vm[$target]: interrupted (SIG$1)${made_work:+; $made_work removed}" >&2
	exit $((128 + $2))
}
trap 'interrupted INT 2' INT
trap 'interrupted TERM 15' TERM
trap 'interrupted HUP 1' HUP
log() { echo "vm[$target]: $*"; }
# shellcheck source=vm/boards/arm-dt.board
source "$board_dir/$target.board"
for v in board_about board_target board_cpus; do
	[ -n "${!v:-}" ] || { echo "vm: the $target board sets no $v" >&2; exit 2; }
done
# a board's own guest (the device-tree board's: the test programs would give the module parameters)
[ -n "$demo" ] || [ -z "${board_guest:-}" ] || demo=$repo/$board_guest
# shellcheck source=vm/harness/target-x86.sh # (the ARM target file sets the same names)
source "$here/target-$board_target.sh"
for f in target_setup target_make_modules target_boot target_verdict; do
	declare -F "$f" >/dev/null || { echo "vm: the $board_target target defines no $f" >&2; exit 2; }
done
for v in guest_preset guest_libdir guest_lib_path guest_busybox guest_env target_deps; do
	[ -n "${!v:-}" ] || { echo "vm: the $board_target target sets no $v" >&2; exit 2; }
done
[ $lib -eq 0 ] || [ -n "${guest_debs:-}" ] ||
	{ echo "vm: --lib needs a board with the library's cases (an ARM one)" >&2; exit 2; }
# What the board needs from Debian, as the test and demo commands prepare theirs (nothing to do
# when it is there; otherwise, not as root, the apt-get line to run).
# shellcheck disable=SC2086 # a list of groups
"$repo/scripts/install-deps.sh" $target_deps >&2 || exit $?
target_setup
log "$target_describe; work directory $work"

# Kernel modules: the sources of each tree are copied (kbuild writes its objects beside them;
# objects of an earlier build in the tree itself stay behind). A warning fails the build.
copy_kernel_sources() {
	mkdir -p "$2"
	(cd "$1" && find . \( -name '*.[ch]' -o -name '*.mk' -o -name Kbuild -o -name Makefile \) -print |
		cpio -pdm --quiet "$2")
}
# build_modules NAME SOURCES [FILE...]: the FILEs copied beside the sources too
build_modules() {
	local name=$1 src=$2
	shift 2
	rm -rf "${work:?}/$name"
	copy_kernel_sources "$src" "$work/$name"
	[ $# -eq 0 ] || cp "$@" "$work/$name/"
	target_make_modules "$work/$name" >"$work/$name.build.log" 2>&1 ||
		{ cat "$work/$name.build.log"; return 1; }
	if grep -qi 'warning' "$work/$name.build.log"; then
		grep -i 'warning' "$work/$name.build.log"
		echo "vm: warnings in the $name build ($work/$name.build.log)" >&2
		return 1
	fi
}
build_modules panstep "$repo/driver"
build_modules testmods "$repo/vm/modules" "$repo/vm/boards/test-axes.env"
"$here/check-modinfo.sh" "$work/panstep/panstep.ko"
log "panstep.ko vermagic: $(modinfo -F vermagic "$work/panstep/panstep.ko")"

# The guest programs, linked against the target's C library, which goes into the image.
tree=$repo/build/$guest_preset
suite=()
[ -z "$demo" ] || suite=(${board_suite[@]+"${board_suite[@]}"})
if [ $prebuilt -eq 0 ]; then
	targets=(vm_guest)
	[ -z "$demo" ] || targets=(panstepctl "${suite[@]}")
	[ $lib -eq 0 ] || targets+=(all)
	{
		"$repo/scripts/configure.sh" --if-missing "$guest_preset" &&
			cmake --build "$tree" -j "$jobs" --target "${targets[@]}"
	} >"$work/guest-build.log" 2>&1 || { cat "$work/guest-build.log"; exit 1; }
fi

# The initramfs: busybox, /init, the modules, the test programs and the libraries they need,
# as an uncompressed cpio.
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,modules,tests}
cp "$guest_busybox" "$root/bin/busybox"
cp "$here/init.sh" "$root/init"
echo "$guest_env" | tr ' ' '\n' >"$root/etc/vmtest.env"
cp "$work/panstep/panstep.ko" "$work"/testmods/{steptrace,majorhog}.ko "$root/modules/"
# (the image's helpers run as plain statements, not in a condition: a failed step in them
# then ends the run)
if [ -z "$demo" ]; then
	guest_copy_elf "$root" tests "$tree"/vm/guest/bin/*
elif [ ${#suite[@]} -gt 0 ]; then
	guest_copy_elf "$root" tests "${suite[@]/#/$tree/vm/guest/bin/}"
fi
guest_copy_elf "$root" bin "$tree/tools/panstepctl/panstepctl"
cp "$here/wait-socket.sh" "$root/bin/"
# ptzd, where the tree has the event loop, with the tree's libcambase.so.1
if [ -z "$demo" ] && [ -e "$tree/examples/ptzd/ptzd" ]; then
	guest_lib_path=$tree/lib:$guest_lib_path guest_copy_elf "$root" bin "$tree/examples/ptzd/ptzd"
fi
if [ -n "$demo" ]; then
	cp -r "$demo" "$root/demo"
	cp "$here/guest-moves.sh" "$root/bin/"
	for f in "$demo"/bin/*; do
		[ -e "$f" ] || continue
		guest_lib_path=$demo/lib:$guest_lib_path guest_copy_needs "$root" "$f"
	done
fi
if [ $lib -eq 1 ]; then
	guest_lib_tests "$tree" "$guest_debs" "$root" "$lib_only"
fi
if [ -n "$checks" ]; then
	cp -r "$checks" "$root/libc-checks"
	[ -z "$checks_lib" ] || cp -a "$checks_lib/." "$root/lib/"
fi
if [ -n "$uclibc" ]; then
	mkdir -p "$root/uclibc/bin" "$root/uclibc/lib"
	cp "$uclibc/examples/ptzd/ptzd" "$uclibc/examples/camd/camd" \
		"$uclibc/tools/panstepctl/panstepctl" "$root/uclibc/bin/"
	cp -a "$uclibc_lib/." "$root/uclibc/lib/"
	cp -L "$uclibc/lib/libcambase.so.1" "$root/uclibc/lib/"
	cp "$here/uclibc-guest.sh" "$root/uclibc/run.sh"
	# the demo's two-axis set, from panstep-sim (built natively, build/default)
	"$repo/scripts/demo.d/vm-params.sh" "$repo/build/default/tools/panstep-sim/panstep-sim" \
		>"$root/uclibc/panstep.params"
fi
(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"
t_boot=$SECONDS
log "built in $((t_boot - t0)) s ($(du -m "$work/initramfs.cpio" | cut -f1) MiB image); booting ($accel${clock:+, instruction-counted clock})"

cmdline="panic=-1 oops=panic panic_on_warn=1 quiet log_buf_len=16M"
cmdline+=" vmtest.clock=$([ ${#clock[@]} -gt 0 ] && echo icount || echo host)"
[ -n "$filter" ] && cmdline+=" vmtest.filter=$filter"
[ -z "$checks" ] || cmdline+=" cambase.guest_clock=1"
rm -f "$work"/{console,results,kmsg}.log
# progress: a line for each guest program as it ends, from the results channel as it fills
progress() {
	local line started=$t_boot name rc
	tail -s 1 -n +1 -F --pid="$1" "$work/results.log" 2>/dev/null | while IFS= read -r line; do
		line=${line%$'\r'}
		case $line in
		"VM-RUN "*) started=$SECONDS ;;
		"VM-LIB-BEGIN "*) started=$SECONDS && echo "vm[$target] $((SECONDS - t_boot)) s: the library's cases start" ;;
		"VM-RESULT "* | "VM-LIB-END "*)
			read -r _ name rc _ <<<"$line"
			case $line in
			"VM-LIB-END "*) # the counts, without the guest's uptime last
				rc=${line#VM-LIB-END } && rc=${rc% *} name="the library's cases:" ;;
			*) [ "$rc" = 0 ] && rc=passed || rc="FAILED (exit status $rc)" ;;
			esac
			echo "vm[$target] $((SECONDS - t_boot)) s: $name $rc in $((SECONDS - started)) s"
			;;
		"VM-LIB FAILED "*) echo "vm[$target] $((SECONDS - t_boot)) s: ${line#VM-LIB }" ;;
		"VM-LIB-PROGRESS "*) echo "vm[$target] $((SECONDS - t_boot)) s: the library's cases: ${line#VM-LIB-PROGRESS } done" ;;
		esac
	done
}
(
	set +e
	target_boot "$cmdline"
) &
boot_pid=$!
progress "$boot_pid" &
status=0
wait "$boot_pid" || status=$?
boot_pid=""
wait
t_end=$SECONDS
for f in console results kmsg; do # the guest's serial lines end in CR LF
	[ -e "$work/$f.log" ] && sed -i 's/\r$//' "$work/$f.log"
done
cat "$work/results.log"

fail=()
why=$(target_verdict $status)
[ -z "$why" ] || fail+=("$why")
grep -q '^VM-END failed=0$' "$work/results.log" || fail+=("no sentinel line with zero failures")
trouble=$("$here/check-kernel-log.sh" "$work/console.log" "$work/kmsg.log") ||
	fail+=("kernel trouble in the logs")
[ -z "$trouble" ] || echo "$trouble"
leaks=$("$here/check-kmemleak.sh" "$work/results.log") || fail+=("kmemleak lists objects left by the driver's suite")
[ -z "$leaks" ] || echo "$leaks"
if declare -F board_check >/dev/null; then
	board_check || fail+=("$board_check_failure")
fi
log "boot to result $((t_end - t_boot)) s, whole run $((t_end - t0)) s; logs in $work"
if [ ${#fail[@]} -ne 0 ]; then
	printf "vm[$target]: FAILED: %s\n" "${fail[@]}"
	tail -40 "$work/console.log"
	exit 1
fi
# A passed run keeps only its logs (and everything with --keep).
[ $keep -eq 1 ] || find "$work" -mindepth 1 -maxdepth 1 ! -name '*.log' -exec rm -rf {} +
log "passed"
