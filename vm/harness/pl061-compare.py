#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
"""The device-tree board's movements as QEMU's PL061 saw them.

    vm/harness/pl061-compare.py PL061.LOG RESULTS.LOG

PL061.LOG is QEMU's trace of the controller's line changes (-d trace:pl061_set_output, one
"setting output N to V" a change); RESULTS.LOG has the guest's "DT-MOVE AXIS KIND BEFORE AFTER"
lines (vm/dt-board/run.sh) and the driver's "Registered character driver" lines at each load.
Pan is on lines 0-3, tilt on 4-7 (coils A-D, vm/boards/panstep-pl061.dtsi, DIRECTION 1).

For each movement the driver writes, per step, the next half-step table entry on A, B, C, D,
and at the end the idle levels: the changes that writes make are computed from the step count
the driver reports and compared with the trace one for one. The phase index starts at 0 at each
load and carries over between movements. A calibration (the run's last pan movement) has no
reported count: its changes must be half steps from that index, one table entry at a time,
ending idle. Exit status 0 when all match; a line per axis says what was compared.
"""
import re
import sys

TABLE = [(1, 0, 0, 0), (1, 1, 0, 0), (0, 1, 0, 0), (0, 1, 1, 0),
         (0, 0, 1, 0), (0, 0, 1, 1), (0, 0, 0, 1), (1, 0, 0, 1)]
FIRST_LINE = {"x": 0, "y": 4}
NAMES = {"x": "pan", "y": "tilt"}


def writes(state, levels, out):
    """The changes that writing levels to A..D makes, in that order."""
    for line, level in enumerate(levels):
        if state[line] != level:
            state[line] = level
            out.append((line, level))


def expected_move(idx, delta):
    state, out = [0, 0, 0, 0], []
    step = 1 if delta > 0 else -1
    for _ in range(abs(delta)):
        idx = (idx + step) % 8
        writes(state, TABLE[idx], out)
    writes(state, (0, 0, 0, 0), out)
    return idx, out


def calibration(changes, idx):
    """Half steps from idx through changes, each segment from idle back to idle.

    A two-coil entry goes idle through a one-coil one (A..D cleared in order), which may be
    its neighbour: a last step to that neighbour then idle makes the same changes. Which one
    it was, the next segment's first frame tells (a neighbour of only one of the two); at the
    end of the trace, the idle one."""
    state, pos, steps, segments = [0, 0, 0, 0], 0, 0, 0
    starts = [idx]
    while pos < len(changes):
        # from idle: the first frame is the entry next to the last one, its lines set in order
        found = None
        for start in starts:
            for d in (1, -1):
                first = []
                writes([0, 0, 0, 0], TABLE[(start + d) % 8], first)
                if changes[pos:pos + len(first)] == first:
                    found = start, d
                    break
            if found:
                break
        if not found:
            return None, "the first frame after idle at change %d is no neighbour of entry %s" % (
                pos, " or ".join(str(s) for s in starts))
        start, d = found
        if start != starts[0]:
            steps -= 1  # the last segment went idle from the two-coil entry: no step there
        idx = (start + d) % 8
        writes(state, TABLE[idx], [])
        pos += len(first)
        steps += 1
        segments += 1
        cleared_from = None  # the entry a step made by clearing a line came from
        while any(state):
            if pos >= len(changes):
                return None, "the trace ends with lines energised"
            line, level = changes[pos]
            state[line] = level
            pos += 1
            if tuple(state) in (TABLE[(idx + 1) % 8], TABLE[(idx - 1) % 8]):
                cleared_from = idx if level == 0 else None
                idx = TABLE.index(tuple(state))
                steps += 1
            elif any(state):
                cleared_from = None
                # a two-coil entry going idle passes through one coil: A..D cleared in order
                if pos < len(changes) and sum(state) == 1:
                    continue
                return None, "change %d leaves %s, which is no half step from entry %d" % (pos - 1, state, idx)
        starts = [idx] if cleared_from is None else [idx, cleared_from]
    if len(starts) > 1:
        steps -= 1  # at rest the lines go idle: no last step to the one-coil entry
    return (steps, segments), None


def main(pl061_log, results_log):
    changes = {"x": [], "y": []}
    # a line is low from reset; taking the lines as outputs at their inactive level (each
    # load) is traced too, but changes nothing
    level_of = [0] * 8
    for text in open(pl061_log):
        m = re.search(r"setting output (\d+) to (\d+)", text)
        if m:
            line, level = int(m.group(1)), int(m.group(2))
            if level_of[line] == level:
                continue
            level_of[line] = level
            axis = "x" if line < 4 else "y"
            changes[axis].append((line - FIRST_LINE[axis], level))
    idx = {"x": 0, "y": 0}
    pos = {"x": 0, "y": 0}
    moves = {"x": 0, "y": 0}
    steps = {"x": 0, "y": 0}
    failed = []
    calibrated = None
    for text in open(results_log):
        words = text.split()
        if text.startswith("Registered character driver "):
            axis = "x" if words[-1] == "x-motor" else "y"
            idx[axis] = 0
        if not words or words[0] != "DT-MOVE":
            continue
        axis, kind, before, after = words[1], words[2], int(words[3]), int(words[4])
        if kind == "calibrate":
            got, why = calibration(changes[axis][pos[axis]:], idx[axis])
            if why:
                failed.append("%s calibration: %s" % (NAMES[axis], why))
            else:
                calibrated = got
            pos[axis] = len(changes[axis])
            continue
        idx[axis], want = expected_move(idx[axis], after - before)
        got = changes[axis][pos[axis]:pos[axis] + len(want)]
        if got != want:
            at = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
            failed.append("%s movement %d (%s %d -> %d): change %d is %s, the driver's steps make %s" % (
                NAMES[axis], moves[axis] + 1, kind, before, after, at,
                got[at] if at < len(got) else "missing", want[at] if at < len(want) else "nothing"))
            break
        pos[axis] += len(want)
        moves[axis] += 1
        steps[axis] += abs(after - before)
    for axis in ("x", "y"):
        left = len(changes[axis]) - pos[axis]
        if left and not failed:
            failed.append("%s: %d line changes in the trace after the last movement" % (NAMES[axis], left))
        print("pl061: %s: %d movements, %d steps: every phase and the idle levels as the driver "
              "reported them (%d line changes)" % (NAMES[axis], moves[axis], steps[axis], pos[axis]))
    if calibrated:
        print("pl061: pan calibration: %d half steps in %d runs, each from idle to idle" % calibrated)
    for f in failed:
        print("pl061: MISMATCH: " + f)
    return 1 if failed or not (moves["x"] and moves["y"]) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
