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
ending idle. The guest suite's programs run before the rounds and move the axes too: the
rounds' changes are the end of each axis's trace, found where they match to the last change;
the changes before them must be runs of half steps from idle to idle.
Exit status 0 when all match; a line per axis says what was compared.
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


def calibration(changes, idx, reloads=False):
    """Half steps from idx through changes, each segment from idle back to idle.

    A two-coil entry goes idle through a one-coil one (A..D cleared in order), which may be
    its neighbour: a last step to that neighbour then idle makes the same changes. Which one
    it was, the next segment's first frame tells (a neighbour of only one of the two); at the
    end of the trace, the idle one. With reloads a segment may also start from entry 0 (the
    module loaded again in between)."""
    state, pos, steps, segments = [0, 0, 0, 0], 0, 0, 0
    starts = [idx]
    while pos < len(changes):
        # from idle: the first frame is the entry next to the last one, its lines set in order
        found = None
        for start in starts + ([0] if reloads else []):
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
        if len(starts) > 1 and start == starts[1]:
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


def common_prefix(a, b):
    n = 0
    for x, y in zip(a, b):
        if x != y:
            break
        n += 1
    return n


def locate(changes, want, rest_ok):
    """Where want starts in changes with the rest of the trace after it accepted by rest_ok:
    (position, None), or (None, (matched, position)) for the longest partial match."""
    best = (-1, 0)
    for p in range(len(changes) - len(want), -1, -1):
        n = common_prefix(changes[p:p + len(want)], want)
        if n == len(want) and rest_ok(changes[p + len(want):]):
            return p, None
        if n > best[0]:
            best = (n, p)
    return None, best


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
    # The rounds' movements as the driver reported them: the changes each must make.
    idx = {"x": 0, "y": 0}
    want = {"x": [], "y": []}
    moves = {"x": [], "y": []}  # (label, first change, changes) of each movement
    steps = {"x": 0, "y": 0}
    calibrate_from = None
    for text in open(results_log):
        words = text.split()
        if text.startswith("Registered character driver "):
            axis = "x" if words[-1] == "x-motor" else "y"
            idx[axis] = 0
        if not words or words[0] != "DT-MOVE":
            continue
        axis, kind, before, after = words[1], words[2], int(words[3]), int(words[4])
        if kind == "calibrate":
            calibrate_from = idx[axis]
            continue
        idx[axis], out = expected_move(idx[axis], after - before)
        moves[axis].append(("%s movement %d (%s %d -> %d)" % (NAMES[axis], len(moves[axis]) + 1,
                                                               kind, before, after),
                            len(want[axis]), len(out)))
        want[axis] += out
        steps[axis] += abs(after - before)
    # The guest suite's movements come first (its programs run before the rounds): the rounds
    # are the end of the trace, the pan axis's calibration last of all.
    calibrated = []

    def pan_rest(rest):
        if calibrate_from is None:
            return not rest
        got, why = calibration(rest, calibrate_from)
        calibrated[:] = [got] if got else []
        return why is None

    rest_ok = {"x": pan_rest, "y": lambda rest: not rest}
    failed = []
    for axis in ("x", "y"):
        at, best = locate(changes[axis], want[axis], rest_ok[axis])
        if at is None:
            matched, p = best
            where = next((m for m in moves[axis] if m[1] <= matched < m[1] + m[2]), None)
            if matched == len(want[axis]):
                rest = changes[axis][p + len(want[axis]):]
                why = calibration(rest, calibrate_from)[1] if axis == "x" and calibrate_from is not None \
                    else "%d line changes in the trace after the last movement" % len(rest)
                failed.append("%s: after the movements: %s" % (NAMES[axis], why))
            else:
                got = changes[axis][p + matched] if p + matched < len(changes[axis]) else "missing"
                failed.append("%s: change %d is %s, the driver's steps make %s" % (
                    where[0] if where else NAMES[axis], matched - (where[1] if where else 0), got,
                    want[axis][matched]))
            continue
        print("pl061: %s: %d movements, %d steps: every phase and the idle levels as the driver "
              "reported them (%d line changes)" % (NAMES[axis], len(moves[axis]), steps[axis],
                                                   len(want[axis])))
        # before them, the guest suite's: no counts to compare, but half steps all the same
        got, why = calibration(changes[axis][:at], 0, reloads=True)
        if why:
            failed.append("%s, the guest suite's movements: %s" % (NAMES[axis], why))
        elif at:
            print("pl061: %s: before them, the guest suite's: %d half steps in %d runs, each from "
                  "idle to idle (%d line changes)" % ((NAMES[axis],) + got + (at,)))
    if calibrated:
        print("pl061: pan calibration: %d half steps in %d runs, each from idle to idle" % calibrated[0])
    for f in failed:
        print("pl061: MISMATCH: " + f)
    return 1 if failed or not (moves["x"] and moves["y"]) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
