#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
"""vm/harness/pl061-compare.py's reading of a calibration, on made-up traces: runs of half
steps, each from idle to idle, in the order the driver writes the lines (A..D). A run that
ends on a two-coil entry goes idle through a one-coil one; at the trace's end that reads as
idle, so the counts below are those of the runs' entries."""
import importlib.util
import os
import unittest

source = importlib.util.spec_from_file_location(
    "pl061_compare", os.path.join(os.path.dirname(os.path.abspath(__file__)), "pl061-compare.py"))
pc = importlib.util.module_from_spec(source)
source.loader.exec_module(pc)


def trace(*runs):
    """The line changes of runs of table entries, each run from idle and back to idle."""
    out = []
    for run in runs:
        state = [0, 0, 0, 0]
        for entry in run:
            pc.writes(state, pc.TABLE[entry], out)
        pc.writes(state, (0, 0, 0, 0), out)
    return out


class Calibration(unittest.TestCase):
    def test_runs_that_match(self):
        cases = [
            # (what, runs, start index, half steps)
            ("one run up", [[1, 2, 3]], 0, 3),
            ("one run down, across the table's end", [[7, 6, 5]], 0, 3),
            # idle from the two-coil entry 7 passes through entry 6: the next run starts at 6
            ("a run ending on a two-coil entry, then back", [[5, 6, 7], [6, 5]], 4, 5),
            ("a run ending on a one-coil entry, then back", [[5, 6], [5]], 4, 3),
            ("a run ending on a one-coil entry, then on", [[1, 2], [3]], 0, 3),
            # a last step to the one-coil entry 6 makes the same changes as idle from 7: the
            # next run's first frame tells which
            ("a last step to a one-coil entry, then on", [[6, 7, 6], [5]], 5, 4),
        ]
        for what, runs, start, steps in cases:
            with self.subTest(what):
                got, why = pc.calibration(trace(*runs), start)
                self.assertIsNone(why)
                self.assertEqual(got, (steps, len(runs)))

    def test_runs_that_do_not(self):
        cases = [
            ("a first frame two entries away", [[2, 3]], 0, "no neighbour of entry 0"),
            # from entry 3 to 7 the first change sets A: three coils
            ("a jump inside a run", [[2, 3, 7]], 1, "no half step from entry 3"),
            ("a second run that starts two entries away", [[1, 2], [5]], 0,
             "no neighbour of entry 2"),
            ("after a two-coil end, a start next to neither reading", [[5, 6, 7], [4]], 4,
             "no neighbour of entry 6 or 7"),
        ]
        for what, runs, start, message in cases:
            with self.subTest(what):
                got, why = pc.calibration(trace(*runs), start)
                self.assertIsNone(got)
                self.assertIn(message, why)

    def test_lines_left_energised(self):
        changes = trace([1, 2])[:-1]
        self.assertEqual(pc.calibration(changes, 0), (None, "the trace ends with lines energised"))


if __name__ == "__main__":
    unittest.main()
