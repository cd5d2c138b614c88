#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
"""panstep-sim end to end: the CSV is the driver's trace, the SVG is valid XML whose plotted
points are exactly the trace's rows (through each chart's transforms), the ramp parts, end
stops and calibrations are marked, and the picture renders.

    plot_test.py PANSTEP_SIM WORK_DIR
"""
import csv
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

SIM = WORK = None
NS = {"s": "http://www.w3.org/2000/svg"}
PHASES = [(1, 0, 0, 0), (1, 1, 0, 0), (0, 1, 0, 0), (0, 1, 1, 0),
          (0, 0, 1, 0), (0, 0, 1, 1), (0, 0, 0, 1), (1, 0, 0, 1)]
TOL = 0.011  # pixels: coordinates are written with two decimals

# Calibrate the pan axis against its high end and stay there; tilt: calibrate, then a move
# that a stop cuts short; a refused move; the geometry as JSON.
SCENARIO = ["x:info --json", "y:info --json", "x:calibrate 1 --stay", "y:calibrate -1",
            "y:move-to 10", "wait", "x:move-to 2000 --speed 300", "y:move-to 600 --speed 300",
            "y:stop@+400ms", "x:move-to 9000", "wait", "status --json"]


def run_sim(*args):
    return subprocess.run([SIM, *args], capture_output=True, text=True, timeout=60)


def chart_map(g):
    a = {k: float(g.get("data-" + k)) for k in
         ("t0-ns", "t1-ns", "x0", "x1", "v0", "v1", "y0", "y1")}

    def to_px(t, v):
        x = a["x0"] + (t - a["t0-ns"]) * (a["x1"] - a["x0"]) / (a["t1-ns"] - a["t0-ns"])
        y = a["y0"] + (v - a["v0"]) * (a["y1"] - a["y0"]) / (a["v1"] - a["v0"])
        return x, y
    return to_px, a


def points(el):
    return [tuple(map(float, p.split(","))) for p in el.get("points").split()]


def classes(el):
    return el.get("class", "").split()


class Scenario(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = os.path.join(WORK, "scenario")
        cls.result = run_sim("-o", cls.prefix, *SCENARIO)
        with open(cls.prefix + ".csv") as f:
            cls.header = f.readline().strip()
        with open(cls.prefix + ".csv") as f:
            cls.rows = list(csv.DictReader(f))
        for r in cls.rows:
            for k in ("t_ns", "position", "phase", "a", "b", "c", "d", "freq_hz", "calibrating"):
                r[k] = int(r[k])
        cls.svg = ET.parse(cls.prefix + ".svg").getroot()
        cls.json = {}
        for line in cls.result.stdout.splitlines():
            if line.startswith("{"):
                obj = json.loads(line)
                cls.json.setdefault(obj["device"], []).append(obj)

    def axis_rows(self, axis, kind=None):
        return [r for r in self.rows if r["axis"] == axis and (kind is None or r["kind"] == kind)]

    def charts(self, cls, axis):
        return [g for g in self.svg.iter("{%s}g" % NS["s"])
                if cls in classes(g) and "chart" in classes(g) and g.get("data-axis") == axis]

    def test_run_finishes_and_reports_the_refused_actions(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        out = self.result.stdout
        # during the calibration, and out of the user range
        self.assertIn("y-motor: move-to 10\npanstep-sim: y-motor: move-to: Device or resource busy",
                      out)
        self.assertIn("panstep-sim: x-motor: move-to: Invalid argument", out)
        self.assertIn("kernel: abs mv steps_pos:9000 invalid", out)
        self.assertIn("12 actions, 2 refused", out)
        self.assertIn("plot:  %s.svg" % self.prefix, self.result.stdout)

    def test_csv_rows_are_the_coil_frames_of_the_driver(self):
        self.assertEqual(self.header,
                         "t_ns,axis,kind,position,phase,a,b,c,d,freq_hz,ramp,calibrating")
        for axis in ("x-motor", "y-motor"):
            rows = self.axis_rows(axis)
            self.assertEqual(rows[-1]["kind"], "end")
            self.assertEqual(sorted(r["t_ns"] for r in rows), [r["t_ns"] for r in rows])
            for r, nxt in zip(rows, rows[1:]):
                if r["kind"] == "step":
                    self.assertEqual(PHASES[r["phase"]], (r["a"], r["b"], r["c"], r["d"]))
                    self.assertIn(r["ramp"], ("acc", "cruise", "dec"))
                    if nxt["kind"] != "end":
                        self.assertEqual(r["freq_hz"], 10**9 // (nxt["t_ns"] - r["t_ns"]))
                    if nxt["kind"] == "step" and not (r["calibrating"] and nxt["calibrating"]
                                                      and abs(nxt["position"] - r["position"]) > 1):
                        self.assertEqual(abs(nxt["position"] - r["position"]), 1, r)
                        self.assertEqual((nxt["phase"] - r["phase"]) % 8,
                                         (nxt["position"] - r["position"]) % 8)
                else:
                    self.assertEqual((r["freq_hz"], r["ramp"]), (0, ""))

    def test_calibration_sweeps_and_sets_the_count_at_the_end_stop(self):
        # x: against the high end, staying there; y: against the low end, then across
        for axis, end, opposite, sign in (("x-motor", "phy_max_steps", None, 1),
                                         ("y-motor", "phy_min_steps", "phy_max_steps", -1)):
            info = self.json[axis][0]
            travel = info["phy_max_steps"] - info["phy_min_steps"]
            rows = [r for r in self.axis_rows(axis) if r["calibrating"]]
            sweep_steps = 10 * info["max_steps"] // info["angle_range"] + travel
            # the sweep starts from 0 (the count at load) and runs the whole travel + 10 degrees
            self.assertIn(sign * sweep_steps, [r["position"] for r in rows])
            (pos,) = self.charts("position", axis)
            resets = [l for l in pos.iter("{%s}line" % NS["s"]) if "calib-reset" in classes(l)]
            self.assertEqual([int(l.get("data-count")) for l in resets], [info[end]])
            if opposite:
                self.assertEqual(rows[-1]["position"], info[opposite])

    def test_plotted_points_are_the_trace_rows(self):
        for axis in ("x-motor", "y-motor"):
            (freq,) = self.charts("freq", axis)
            to_px, _ = chart_map(freq)
            for part in ("acc", "cruise", "dec"):
                want = [to_px(r["t_ns"], r["freq_hz"]) for r in self.axis_rows(axis, "step")
                        if r["ramp"] == part]
                got = [p for pl in freq.iter("{%s}polyline" % NS["s"]) if part in classes(pl)
                       for p in points(pl)]
                self.assertEqual(len(got), len(want), (axis, part))
                for g, w in zip(sorted(got), sorted(want)):
                    self.assertAlmostEqual(g[0], w[0], delta=TOL)
                    self.assertAlmostEqual(g[1], w[1], delta=TOL)
                bands = [r for r in freq.iter("{%s}rect" % NS["s"])
                         if "band" in classes(r) and part in classes(r)]
                self.assertTrue(bands, (axis, part))

            (pos,) = self.charts("position", axis)
            to_px, _ = chart_map(pos)
            want = [to_px(r["t_ns"], r["position"]) for r in self.axis_rows(axis)]
            got = [p for pl in pos.iter("{%s}polyline" % NS["s"]) for p in points(pl)]
            self.assertEqual(len(got), len(want), axis)
            for g, w in zip(got, want):
                self.assertAlmostEqual(g[0], w[0], delta=TOL)
                self.assertAlmostEqual(g[1], w[1], delta=TOL)

    def test_close_ups_show_each_movement_within_their_windows(self):
        for axis in ("x-motor", "y-motor"):
            steps = self.axis_rows(axis, "step")
            windows = self.charts("ramp", axis)
            self.assertTrue(windows, axis)
            for g in windows:
                to_px, a = chart_map(g)
                got = sorted(p for pl in g.iter("{%s}polyline" % NS["s"]) for p in points(pl))
                inside = [r for r in steps if a["t0-ns"] - 0.01 <= r["t_ns"] <= a["t1-ns"] + 0.01]
                # the rows of this window's movement: those between its first and last point
                first, last = got[0][0], got[-1][0]
                want = sorted(to_px(r["t_ns"], r["freq_hz"]) for r in inside
                              if first - TOL <= to_px(r["t_ns"], 0)[0] <= last + TOL)
                self.assertEqual(len(got), len(want), g.attrib)
                for p, w in zip(got, want):
                    self.assertAlmostEqual(p[0], w[0], delta=TOL)
                    self.assertAlmostEqual(p[1], w[1], delta=TOL)

    def test_end_stops_user_range_and_calibrations_are_drawn(self):
        for axis in ("x-motor", "y-motor"):
            info = self.json[axis][0]
            (pos,) = self.charts("position", axis)
            lines = {(tuple(classes(l)), int(l.get("data-steps")))
                     for l in pos.iter("{%s}line" % NS["s"]) if l.get("data-steps")}
            self.assertIn((("endstop",), info["phy_min_steps"]), lines)
            self.assertIn((("endstop",), info["phy_max_steps"]), lines)
            self.assertIn((("user-range",), 0), lines)
            self.assertIn((("user-range",), info["max_steps"]), lines)
            to_px, _ = chart_map(pos)
            for l in pos.iter("{%s}line" % NS["s"]):
                if l.get("data-steps"):
                    self.assertAlmostEqual(float(l.get("y1")),
                                           to_px(0, int(l.get("data-steps")))[1], delta=TOL)
            calib = [r["t_ns"] for r in self.axis_rows(axis) if r["calibrating"]]
            bands = [b for b in pos.iter("{%s}rect" % NS["s"]) if "calibration" in classes(b)]
            self.assertEqual(len(bands), 1, axis)
            self.assertEqual(float(bands[0].get("data-t0-ns")), calib[0])
            self.assertEqual(float(bands[0].get("data-t1-ns")), calib[-1])

    def test_action_labels_stay_clear_of_the_curves_and_of_each_other(self):
        char_px, height_px = 6.2, 10  # 10 px DejaVu Sans: no glyph of these labels is wider
        for axis in ("x-motor", "y-motor"):
            (freq,) = self.charts("freq", axis)
            _, a = chart_map(freq)
            lines = [float(l.get("x1"))
                     for l in freq.iter("{%s}line" % NS["s"]) if "action" in classes(l)]
            boxes = []
            for t in freq.iter("{%s}text" % NS["s"]):
                if "action-label" not in classes(t):
                    continue
                x, y, w = float(t.get("x")), float(t.get("y")), char_px * len(t.text)
                x0 = x - w if t.get("text-anchor") == "end" else x
                self.assertLess(y, a["y1"], "%s: label %r inside the chart" % (axis, t.text))
                self.assertTrue(any(abs(x0 - lx) <= 4 or abs(x0 + w - lx) <= 4
                                    for lx in lines), t.text)
                boxes.append((x0, x0 + w, y - height_px, y, t.text))
            self.assertEqual(len(boxes), len(lines), axis)
            for i, b in enumerate(boxes):
                for c in boxes[i + 1:]:
                    overlap = b[0] < c[1] and c[0] < b[1] and b[2] < c[3] and c[2] < b[3]
                    self.assertFalse(overlap, "%s: %r and %r overlap" % (axis, b[4], c[4]))

    def test_the_picture_renders(self):
        rsvg = shutil.which("rsvg-convert")
        if not rsvg:
            self.skipTest("rsvg-convert (librsvg2-bin) is not installed")
        png = self.prefix + ".png"
        subprocess.run([rsvg, "-o", png, self.prefix + ".svg"], check=True, timeout=60)
        with open(png, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", head[16:24])
        self.assertEqual(width, 1280)
        self.assertGreater(height, 1000)


class Usage(unittest.TestCase):
    def test_bad_parameters_and_actions_are_usage_errors(self):
        cases = [
            (["CONFIG_X_MOTOR_SPEED=3"], "unknown parameter 'CONFIG_X_MOTOR_SPEED'"),
            (["CONFIG_X_MOTOR_MAX_SPEED=70000"],
             "invalid value '70000' for CONFIG_X_MOTOR_MAX_SPEED (ushort)"),
            (["CONFIG_Y_MOTOR_START_ANGLE=1.5"],
             "invalid value '1.5' for CONFIG_Y_MOTOR_START_ANGLE (short)"),
            (["x:spin"], "unknown command 'spin' in 'x:spin'"),
            (["x:move-to@soon 3"], "invalid time '@soon'"),
            (["--fast"], "unknown option '--fast'"),
        ]
        for args, message in cases:
            r = run_sim("-o", os.path.join(WORK, "usage"), *args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(message, r.stderr)

    def test_a_module_that_does_not_load_is_a_failure(self):
        r = run_sim("-o", os.path.join(WORK, "noload"), "CONFIG_Y_MOTOR_MODEL=35byj46_30")
        self.assertEqual(r.returncode, 1)
        self.assertIn("kernel: motor model 35byj46_30 match failed", r.stdout)
        self.assertIn("kernel: motor 1 init failed", r.stdout)


if __name__ == "__main__":
    SIM, WORK = sys.argv[1], sys.argv[2]
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
