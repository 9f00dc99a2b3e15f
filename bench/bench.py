#!/usr/bin/python3
"""Runs every benchmark of the panel against its baseline in one go and reports the ratios.

usage: bench.py --build DIR [--out FILE] [--quick] [--only STEP,...]

Prints one line per figure ("name: ours X, baseline Y, ratio X/Y") and a Markdown table, which
it also writes to FILE (default DIR/bench-results.md).  --quick shortens every run, for trying
the benchmarks out; its figures are not the ones to quote.  --only runs some of the steps
(twin_pixels, instructions, first_paint, startup, running, one_tick, roundtrip, rtu,
worst_calls, serve).  How each figure is taken, and why
that way, is in bench/README.md.
"""

import argparse
import datetime
import glob
import os
import platform
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.join(ROOT, "tests"))
from harness import wait_for  # noqa: E402
from harness.panel import (ALL_BLACK, BUTTON1, TWO_SIM_BOARDS, centre,  # noqa: E402
                           check_box_centre, indicators, main_window, painted)
from harness.peers import modbus_board, start_peer  # noqa: E402
from harness.processes import end  # noqa: E402
from harness.session import Session  # noqa: E402

import callgrind  # noqa: E402
import startup_profile  # noqa: E402

TICK_NS = 100_000_000
FOREVER = str(1 << 30)  # a bad peer's faults before it behaves


class Bench:
    def __init__(self, build, quick):
        self.build = os.path.abspath(build)
        self.quick = quick
        self.tmp = tempfile.mkdtemp(prefix="kesto-bench-")
        self.program = os.path.join(self.build, "app", "kesto-dio-demo")
        self.bare = self.binary("bench-bare-window")
        self.twin = self.binary("bench-twin")
        self.shim = self.binary("first_paint.so")
        self.peer = self.binary("bench-modbus-peer")
        self.bad_peer = self.binary("bench-bad-peer")
        self.kesto_io = os.path.join(self.build, "tools", "kesto-io")
        self.rows = []
        self.notes = []
        self.sections = []  # (heading, Markdown) after the details

    def binary(self, name):
        return os.path.join(self.build, "bench", name)

    def config(self, text):
        path = os.path.join(self.tmp, f"boards-{len(os.listdir(self.tmp))}.conf")
        with open(path, "w") as f:
            f.write(text)
        return path

    def sim_config(self):
        return self.config(TWO_SIM_BOARDS)

    def modbus_config(self, port):
        return self.config(modbus_board(port))

    # --- reporting -------------------------------------------------------------------------

    def row(self, name, unit, ours, baseline=None, goal=None, met=None, fmt="{:.2f}"):
        ratio = ours / baseline if baseline else None
        self.rows.append(dict(name=name, unit=unit, ours=ours, baseline=baseline, ratio=ratio,
                              goal=goal, met=met, fmt=fmt))
        line = f"{name}: ours {fmt.format(ours)} {unit}"
        if baseline is not None:
            line += f", baseline {fmt.format(baseline)} {unit}"
            line += f", ratio {ratio:.2f}" if ratio is not None else ", ratio -"
        if goal:
            line += f"  [goal {goal}: {'met' if met else 'NOT met'}]"
        print(line, flush=True)

    def ratio_row(self, name, unit, ours, baseline, limit, fmt="{:.2f}"):
        met = baseline > 0 and ours / baseline <= limit
        self.row(name, unit, ours, baseline, f"ratio <= {limit}", met, fmt)

    def table(self):
        out = ["| figure | ours | baseline | ratio | goal | met |", "|---|---|---|---|---|---|"]
        for r in self.rows:
            f = r["fmt"]
            base = f"{f.format(r['baseline'])} {r['unit']}" if r["baseline"] is not None else "-"
            ratio = f"{r['ratio']:.2f}" if r["ratio"] is not None else "-"
            met = "-" if r["goal"] is None else ("met" if r["met"] else "**not met**")
            out.append(f"| {r['name']} | {f.format(r['ours'])} {r['unit']} | {base} | {ratio} "
                       f"| {r['goal'] or '-'} | {met} |")
        return "\n".join(out)

    # --- processes -------------------------------------------------------------------------

    def start_peer(self, *args):
        return start_peer([self.peer, *args])

    # --- the twin shows what the panel shows ------------------------------------------------

    # The states compared: stopped, then running with these output bits ticked, in turn.
    TWIN_STATES = (None, (), (0, 4, 15), (1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14))

    def twin_pixels(self):
        """Fails unless the twin's window, frame included, is the panel's pixel for pixel, each
        on its own display: stopped, and running with a few output words."""
        with Session("bench-panel") as sp, Session("bench-twin") as st:
            sides = []
            for session, program in ((sp, self.program), (st, self.twin)):
                window = main_window(session.start(program, TWO_SIM_BOARDS))
                painted(window)
                sides.append((session, window))
            word = 0
            for bits in self.TWIN_STATES:
                if bits is None:
                    label = "stopped"
                else:
                    word |= sum(1 << b for b in bits)
                    label = f"running, outputs {word:#06x}"
                    for session, window in sides:
                        if bits == ():
                            window.click(*centre(BUTTON1))
                        for bit in bits:
                            window.click(*check_box_centre(bit))
                        window.wait_pixels(indicators(word), f"{label}: the inputs to follow")
                for session, _ in sides:
                    session.pointer_away()
                self.same_pixels(label, sides)
        self.notes.append("the twin's window, frame included, is the panel's pixel for pixel: "
                          + "; ".join("stopped" if b is None else "running" if b == () else
                                      "outputs " + ",".join(map(str, b)) + " ticked too"
                                      for b in self.TWIN_STATES))

    def same_pixels(self, label, sides):
        shots = []

        def alike():
            shots[:] = [s.steady(w.frame_geometry()) for s, w in sides]
            return None not in shots and shots[0].rgb == shots[1].rgb \
                and (shots[0].width, shots[0].height) == (shots[1].width, shots[1].height)

        try:
            wait_for(f"the twin to show what the panel shows ({label})", alike)
        except AssertionError:
            where = os.path.join(self.build, "twin-mismatch")
            os.makedirs(where, exist_ok=True)
            for name, shot in zip(("panel", "twin"), shots):
                if shot:
                    shot.save_png(os.path.join(where, f"{name}.png"))
            raise RuntimeError(f"the twin differs from the panel ({label}); pictures in {where}")

    # --- instructions under callgrind ---------------------------------------------------------

    CALLGRIND = ["/usr/bin/valgrind", "--tool=callgrind"]
    SLOW = 180  # seconds for a window to come up under callgrind on a loaded machine

    def paint_profile(self, x, argv, label):
        """The instructions of `argv` from launch to its first paint (the shim ends it there)."""
        out = os.path.join(self.tmp, f"callgrind-{label}-paint")
        env = x.env({"KESTO_CONFIG": self.sim_config(), "LD_PRELOAD": self.shim,
                     "FIRST_PAINT_OUT": out + ".time"})
        done = subprocess.run([*self.CALLGRIND, f"--callgrind-out-file={out}", *argv], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=self.SLOW)
        if done.returncode != 0 or not os.path.exists(out + ".time"):
            raise RuntimeError(f"{argv[0]} under callgrind did not reach its first paint "
                               f"(exit {done.returncode}): {done.stderr[-2000:]}")
        return callgrind.Profile(out)

    def tick_profile(self, argv, label, config=TWO_SIM_BOARDS, reads=r"^ReadDigitalInput\b"):
        """The instructions of `argv` over a stretch of ticks, and the ticks in it: started on
        `config` (the text of its board table), a run started by a click on the panel's start
        button (the bare window ticks from its start), the counts zeroed once it ticks and
        dumped some seconds later. Each tick reads the inputs once, by a call of `reads`."""
        out = os.path.join(self.tmp, f"callgrind-{label}-ticks")
        panel_like = argv[0] != self.bare
        with Session("bench-callgrind") as x:
            run = x.start(self.CALLGRIND[0], config,
                          [*self.CALLGRIND[1:], f"--callgrind-out-file={out}", *argv])
            if panel_like:
                window = main_window(run, self.SLOW)
                window.wait_pixels(ALL_BLACK, "the indicators to be painted", self.SLOW)
                window.click(*centre(BUTTON1))
            else:
                wait_for("the bare window", lambda: x.visible_windows(pid=run.pid), self.SLOW)
            x.pointer_away()
            time.sleep(2)  # the run starts and settles

            def control(flag):
                subprocess.run(["callgrind_control", flag, str(run.pid)], check=True,
                               capture_output=True, timeout=self.SLOW)

            control("-z")
            time.sleep(3 if self.quick else 10)
            control("-d")
            run.alive()
        dumps = sorted(glob.glob(out + ".*"))
        if not dumps:
            raise RuntimeError(f"callgrind wrote no dump of {argv[0]}")
        profile = callgrind.Profile(dumps[-1])
        ticks = profile.calls_to(reads)
        if ticks < 10:
            raise RuntimeError(f"only {ticks} ticks of {argv[0]} under callgrind")
        return profile, ticks

    def toggling_ticks(self):
        """Instructions per tick with all 16 inputs changing at every tick (each program on its
        own toggling Modbus peer): the panel against the bare window that paints 16 discs in one
        widget, the toggling run's CPU baseline, and against the twin."""
        got = {}
        for key, argv in (("panel", [self.program]), ("twin", [self.twin]),
                          ("discs", [self.bare, "--ticks", os.path.join(self.tmp, "cg-ticks"),
                                     "--discs", "--modbus"])):
            peer = self.start_peer("--toggle")
            try:
                if key == "discs":
                    got[key] = self.tick_profile(argv + [str(peer.port)], f"{key}-toggling",
                                                 "", r"^modbus_read_input_bits\b")
                else:
                    got[key] = self.tick_profile(argv, f"{key}-toggling",
                                                 modbus_board(peer.port))
            finally:
                peer.stop()
        per = {k: p.total / n for k, (p, n) in got.items()}
        self.row("instructions per tick, 16 inputs toggling, against the bare window's 16 discs",
                 "", per["panel"], per["discs"], fmt="{:,.0f}")
        self.row("instructions per tick, 16 inputs toggling, against the twin", "",
                 per["panel"], per["twin"], fmt="{:,.0f}")
        paint = r"QWidgetRepaintManager::paintAndFlush"
        self.notes.append(
            "per toggling tick, the repaint (paint events, painters, dirty regions, flush): the "
            f"panel {self.per_tick(got['panel'], paint)}, the twin "
            f"{self.per_tick(got['twin'], paint)}, the bare window's discs "
            f"{self.per_tick(got['discs'], paint)} instructions")

    def instructions(self):
        """Instructions (callgrind, repeatable whatever the machine's load) from launch to the
        first paint and per steady tick, the panel against the twin, and where the panel's
        extra instructions go."""
        programs = dict(panel=[self.program], twin=[self.twin], text=[self.bare, "--text"],
                        bare=[self.bare])
        with Session("bench-callgrind-paint") as x:
            paint = {k: self.paint_profile(x, argv, k) for k, argv in programs.items()}
        m = 1e6
        self.ratio_row("instructions from launch to first paint, against the twin", "M",
                       paint["panel"].total / m, paint["twin"].total / m, 1.03, "{:.1f}")
        for k, what in (("text", "the bare window with text"), ("bare", "the bare window")):
            self.row(f"instructions to first paint, against {what}", "M",
                     paint["panel"].total / m, paint[k].total / m, fmt="{:.1f}")
        panel = paint["panel"]
        # The panel gives its names, the platform layer renews the interfaces they go through.
        names = (panel.inclusive(r"^NameForScreenReaders[(]")
                 + panel.inclusive(r"^ServeScreenReaders[(]"))
        self.notes.append(
            "of the panel's instructions to first paint: the form read "
            f"{panel.inclusive(r'^ReadForm[(]') / m:.2f} M (the fonts' first load included, "
            f"which the twin pays in its own constructors), of which the form text parsed "
            f"{panel.inclusive(r'^ParseForm[(]') / m:.2f} M; the names for screen readers "
            f"{names / m:.2f} M, which the twin does "
            "not give")
        ticks = {k: self.tick_profile(programs[k], k) for k in ("panel", "twin")}
        per = {k: p.total / n for k, (p, n) in ticks.items()}
        self.ratio_row("instructions per steady tick, against the twin", "",
                       per["panel"], per["twin"], 2.0, "{:,.0f}")
        handler = ticks["panel"][0].inclusive(r"TForm1::Timer1Timer") / ticks["panel"][1]
        self.notes.append(
            f"per steady tick ({ticks['panel'][1]} and {ticks['twin'][1]} ticks counted): the "
            f"panel's tick handler {handler:,.0f} instructions of its {per['panel']:,.0f}, its "
            f"16 lookups by name {self.per_tick(ticks['panel'], r'TComponent::Find')}, "
            f"the run-time casts {self.per_tick(ticks['panel'], r'__dynamic_cast')}; the "
            f"twin's tick function {self.per_tick(ticks['twin'], r'Twin::Tick')}")
        self.sections.append(("Where the panel's extra instructions go",
                              self.extra_table(paint["panel"], paint["twin"], "first paint")
                              + "\n\n" +
                              self.extra_table(ticks["panel"][0], ticks["twin"][0],
                                               "steady tick", ticks["panel"][1],
                                               ticks["twin"][1])))
        self.toggling_ticks()

    @staticmethod
    def per_tick(measured, pattern):
        profile, ticks = measured
        return f"{profile.inclusive(pattern) / ticks:,.0f}"

    @staticmethod
    def extra_table(ours, twin, what, ours_n=1, twin_n=1):
        """Own instructions by group of functions, the panel's against the twin's, per run or
        per tick."""
        a, b = ours.groups(), twin.groups()
        unit = "M" if ours_n == 1 else ""
        scale = 1e6 if ours_n == 1 else 1
        fmt = "{:.2f}" if ours_n == 1 else "{:,.0f}"
        lines = [f"| {what}: own instructions of | panel {unit} | twin {unit} | extra {unit} |",
                 "|---|---|---|---|"]
        rows = [(label, a[label] / ours_n / scale, b[label] / twin_n / scale) for label in a]
        for label, pa, tw in sorted(rows, key=lambda r: r[2] - r[1]):
            lines.append(f"| {label} | {fmt.format(pa)} | {fmt.format(tw)} | "
                         f"{fmt.format(pa - tw)} |")
        lines.append(f"| all | {fmt.format(ours.total / ours_n / scale)} | "
                     f"{fmt.format(twin.total / twin_n / scale)} | "
                     f"{fmt.format(ours.total / ours_n / scale - twin.total / twin_n / scale)} |")
        return "\n".join(lines)

    # --- start to first paint --------------------------------------------------------------

    def first_paint_once(self, x, argv, env):
        out = os.path.join(x.tmp, "paint")
        if os.path.exists(out):
            os.unlink(out)
        env = dict(env, LD_PRELOAD=self.shim, FIRST_PAINT_OUT=out)
        t0 = time.monotonic_ns()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL)
        # A program that never paints is killed, and then fails below.
        watchdog = threading.Timer(30, proc.kill)
        watchdog.start()
        _, status, _ = os.wait4(proc.pid, 0)
        t1 = time.monotonic_ns()
        watchdog.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0 or not os.path.exists(out):
            raise RuntimeError(f"{argv[0]} did not reach its first paint (exit {proc.returncode})")
        with open(out) as f:
            painted, peak_kb = (int(v) for v in f.read().split())
        if peak_kb < 0:
            raise RuntimeError(f"{argv[0]}: no peak resident size at its first paint")
        return (t1 - t0) / 1e6, (painted - t0) / 1e6, peak_kb / 1024

    def first_paint(self):
        runs = 5 if self.quick else 20
        warmup = 2
        programs = dict(ours=[self.program], twin=[self.twin], text=[self.bare, "--text"],
                        bare=[self.bare])
        got = {key: [] for key in programs}
        with Session("bench-first-paint") as x:
            env = x.env({"KESTO_CONFIG": self.sim_config()})
            for i in range(warmup + runs):
                # Rotate which goes first, so that none always runs on a warmer machine.
                k = i % len(programs)
                order = list(programs)[k:] + list(programs)[:k]
                for key in order:
                    r = self.first_paint_once(x, programs[key], env)
                    if i >= warmup:
                        got[key].append(r)
        med = {k: [statistics.median(r[j] for r in v) for j in range(3)] for k, v in got.items()}
        # Wall time moves by several per cent between runs on this machine: the start's goal is
        # on the instructions; the times stand beside them.
        self.row(f"start to first paint, then exit (median of {runs}), against the twin", "ms",
                 med["ours"][0], med["twin"][0], fmt="{:.1f}")
        self.ratio_row("peak RSS at the first paint (median), against the twin", "MB",
                       med["ours"][2], med["twin"][2], 1.03, "{:.1f}")
        for key, what in (("text", "the bare window with text"), ("bare", "the bare window")):
            self.row(f"start to first paint, against {what}", "ms", med["ours"][0],
                     med[key][0], fmt="{:.1f}")
            self.row(f"peak RSS, against {what}", "MB", med["ours"][2], med[key][2],
                     fmt="{:.1f}")
        self.notes.append(
            "exec to first paint alone (median): ours {:.1f} ms, the twin {:.1f} ms, bare window "
            "with text {:.1f} ms, without {:.1f} ms".format(
                med["ours"][1], med["twin"][1], med["text"][1], med["bare"][1]))

    # --- running: CPU and tick period ------------------------------------------------------

    @staticmethod
    def cpu_ns(pid):
        total = 0
        for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
            try:
                with open(path) as f:
                    total += int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass  # a thread that ended between the listing and the read
        return total

    def start_run(self, session, config):
        """Starts the program on `config` (the text of its board table) and presses its start
        button; returns the program once the button has changed."""
        program = session.start(self.program, config)
        window = main_window(program)
        painted(window)
        bx, by = window.to_screen(*BUTTON1[:2])
        button = (bx, by, *BUTTON1[2:])
        before = wait_for("the start button to settle", lambda: session.steady(button))
        window.click(*centre(BUTTON1))

        def changed():
            now = session.steady(button)
            return now is not None and now.rgb != before.rgb

        wait_for("the start button to change", changed)
        # The pointer leaves the window, so that no hover effect runs during the measurement.
        session.pointer_away()
        return program

    def running(self, label, config, base_args=(), peers=(), stamps=None):
        """Runs the panel (started) and the bare timer window (with `base_args`) side by side,
        each on its own display, and measures both over the same stretch of time; `peers` are
        stopped at the end."""
        settle = 1 if self.quick else 2
        duration = 5 if self.quick else 30
        ticks = os.path.join(self.tmp, f"bare-ticks-{label}")
        try:
            with Session("bench-ours") as so, Session("bench-baseline") as sb:
                ours = self.start_run(so, config)
                base = subprocess.Popen(
                    [self.bare, "--ticks", ticks, "--seconds", str(settle + duration + 3),
                     *base_args],
                    env=sb.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                try:
                    wait_for("the baseline's window", lambda: sb.visible_windows(pid=base.pid))
                    time.sleep(settle)
                    pids = (ours.pid, base.pid, so.xvfb.pid, sb.xvfb.pid)
                    t0 = time.monotonic_ns()
                    c0 = [self.cpu_ns(p) for p in pids]
                    time.sleep(duration)
                    c1 = [self.cpu_ns(p) for p in pids]
                    t1 = time.monotonic_ns()
                    if not ours.running() or base.poll() is not None:
                        raise RuntimeError("a program ended during the measurement")
                finally:
                    # The baseline writes its ticks when its time is up, while its X server
                    # still runs.
                    try:
                        base.wait(settle + duration + 10)
                    except subprocess.TimeoutExpired:
                        end(base)
        finally:
            for peer in peers:
                peer.stop()
        pct = [100.0 * (b - a) / (t1 - t0) for a, b in zip(c0, c1)]
        with open(ticks) as f:
            base_ticks = [int(line) for line in f]
        ours_ticks = None
        if stamps:
            with open(stamps) as f:
                ours_ticks = [int(line) for line in f]
        return pct, t0, base_ticks, ours_ticks

    @staticmethod
    def period_stats(ticks, t0, seconds):
        window = [t for t in ticks if t0 <= t <= t0 + seconds * 1_000_000_000]
        gaps = [(b - a) / 1e6 for a, b in zip(window, window[1:])]
        if len(gaps) < 2:
            raise RuntimeError("too few ticks to measure a period")
        gaps_sorted = sorted(gaps)
        p99 = gaps_sorted[min(len(gaps) - 1, int(round(0.99 * (len(gaps) - 1))))]
        dev = max(abs(g - TICK_NS / 1e6) for g in gaps)
        return statistics.median(gaps), p99, dev, len(gaps)

    def running_figures(self):
        pct, _, _, _ = self.running("steady", TWO_SIM_BOARDS)
        self.ratio_row("CPU while running, steady inputs (sim board)", "% core", pct[0], pct[1],
                       1.3, "{:.3f}")
        self.notes.append(f"Xvfb CPU, steady run: ours {pct[2]:.3f} %, baseline {pct[3]:.3f} %")

        # Each program reads its own peer, so that each sees every input change at every tick.
        stamps = os.path.join(self.tmp, "peer-stamps")
        peer = self.start_peer("--toggle", "--stamps", stamps)
        base_peer = self.start_peer("--toggle")
        pct, t0, base_ticks, ours_ticks = self.running(
            "toggle", modbus_board(peer.port), ["--discs", "--modbus", str(base_peer.port)],
            (peer, base_peer), stamps)
        self.ratio_row("CPU while running, 16 inputs toggling each tick (Modbus peer)", "% core",
                       pct[0], pct[1], 1.1, "{:.3f}")
        self.notes.append(f"Xvfb CPU, toggling run: ours {pct[2]:.3f} %, baseline {pct[3]:.3f} % "
                          "(the X server's share of painting the indicators)")

        seconds = 4 if self.quick else 20
        o = self.period_stats(ours_ticks, t0, seconds)
        b = self.period_stats(base_ticks, t0, seconds)
        self.row(f"tick period p50 ({seconds} s, toggling run)", "ms", o[0], b[0], fmt="{:.3f}")
        self.row(f"tick period p99 ({seconds} s, toggling run)", "ms", o[1], b[1], fmt="{:.3f}")
        self.row(f"tick period max deviation from 100 ms ({seconds} s)", "ms", o[2], b[2],
                 "<= 2 ms", o[2] <= 2.0, "{:.3f}")
        self.notes.append(f"ticks in the {seconds}-s window: ours {o[3] + 1}, baseline {b[3] + 1}")

    # --- one tick --------------------------------------------------------------------------

    def one_tick(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        env.update(QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.tmp)
        args = ["20", "100"] if self.quick else ["200", "200"]
        # One process runs on one core for its life, and this machine's cores differ: a few
        # processes, and the median of their medians.
        runs = []
        for _ in range(1 if self.quick else 5):
            done = subprocess.run([self.binary("bench-tick"), *args], env=env,
                                  capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError(f"bench-tick failed ({done.returncode}): {done.stderr}")
            runs.append({k: float(v)
                         for k, v in (line.split() for line in done.stdout.splitlines())})
        r = {k: statistics.median(run[k] for run in runs) for k in runs[0]}
        spread = sorted(run["steady_ns"] / 1000 for run in runs)
        self.notes.append(f"one tick, nothing changed, in each of {len(runs)} processes: "
                          + ", ".join(f"{v:.2f}" for v in spread) + " us")
        us = r["steady_ns"] / 1000
        self.row("one tick, nothing changed (read + 16 lookups + 16 colours)", "us", us, None,
                 "<= 20 us", us <= 20, "{:.2f}")
        self.notes.append(
            f"one tick, nothing changed, with the event processing after it: "
            f"{r['steady_events_ns'] / 1000:.2f} us; indicator repaints per unchanged tick: "
            f"{r['steady_paints_per_tick']:.3f}")
        self.notes.append(
            f"one tick, all 16 inputs changed: handler {r['toggle_ns'] / 1000:.2f} us, with the "
            f"offscreen repaint {r['toggle_events_ns'] / 1000:.2f} us")

    # --- Modbus ----------------------------------------------------------------------------

    def modbus_env(self, config):
        env = {k: v for k, v in os.environ.items() if not k.startswith("KESTO_")}
        env["KESTO_CONFIG"] = config
        return env

    def roundtrip(self):
        peer = self.start_peer()
        try:
            args = ["10", "200"] if self.quick else ["20", "500"]
            out = subprocess.run([self.binary("bench-modbus"), "roundtrip", str(peer.port), *args],
                                 env=self.modbus_env(self.modbus_config(peer.port)), check=True,
                                 capture_output=True, text=True).stdout
        finally:
            peer.stop()
        r = {k: float(v) for k, v in (line.split() for line in out.splitlines())}
        self.ratio_row("Modbus TCP write + read on loopback (median)", "us", r["ours_us"],
                       r["baseline_us"], 1.1, "{:.1f}")

    def rtu(self):
        """Modbus RTU on a socat pseudo-terminal pair: write + read through libkesto against the
        same two requests straight through libmodbus, and the longest call to a silent unit."""
        args = ["10", "200", "3"] if self.quick else ["20", "500", "5"]
        run = subprocess.run([self.binary("bench-modbus-rtu"), *args,
                              self.binary("bench-rtu-bad-peer")], env=self.modbus_env(""),
                             capture_output=True, text=True)
        r = {k: float(v) for k, v in (line.split() for line in run.stdout.splitlines())}
        # It exits 1 also when a call failed (a reply late under load); the figures stand, with
        # the failures beside them. Without figures it could not run at all.
        if "ours_us" not in r or "silent_max_us" not in r:
            raise RuntimeError(f"bench-modbus-rtu failed: {run.stderr.strip()}")
        if r["failures"]:
            self.notes.append(f"RTU write + read: {int(r['failures'])} of "
                              f"{2 * int(args[0]) * int(args[1])} calls through libkesto or "
                              "libmodbus failed (timed out)")
        self.ratio_row("Modbus RTU write + read on a pseudo-terminal pair (median)", "us",
                       r["ours_us"], r["baseline_us"], 1.1, "{:.1f}")
        longest = r["silent_max_us"] / 1000
        self.row("longest driver call, RTU unit silent (never answers), 9600 baud", "ms", longest,
                 None, "<= 100 ms", longest <= 100, "{:.1f}")
        self.notes.append(f"RTU unit silent: {int(r['rounds'])} rounds; the answering unit on the "
                          f"same line: longest call {r['answering_max_us'] / 1000:.1f} ms, "
                          f"{int(r['answering_failed'])} failed")

    def worst_run(self, config, seconds, during=None):
        proc = subprocess.Popen([self.binary("bench-modbus"), "worst", str(seconds)],
                                env=self.modbus_env(config), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        if during:
            during()
        out, _ = proc.communicate(timeout=seconds + 30)
        r = {k: float(v) for k, v in (line.split() for line in out.splitlines())}
        longest = max(r[f"{op}_max_us"] for op in ("open", "write", "read", "close")) / 1000
        calls = int(r["write_calls"] + r["read_calls"])
        failed = int(r["write_failed"] + r["read_failed"])
        opened = "failed" if r["open_failed"] else "ok"
        return longest, (f"open {opened} in {r['open_max_us'] / 1000:.1f} ms, then {calls} "
                         f"calls of which {failed} failed")

    @staticmethod
    def unanswered(port=0):
        """A port on which a new connection is never answered: its accept queue is full."""
        lsock = socket.socket()
        lsock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        lsock.bind(("127.0.0.1", port))
        lsock.listen(0)
        socks = [lsock]
        for _ in range(3):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(lsock.getsockname())
            socks.append(s)
        return socks

    def worst_calls(self):
        seconds = 3 if self.quick else 5
        cases = []

        def case(label, config, during=None):
            cases.append((label, self.worst_run(config, seconds, during)))

        # Down from the start: OpenDriver fails, and only its own time is of interest.
        peer = self.start_peer()
        peer.stop()
        case("refusing from the start", self.modbus_config(peer.port))
        socks = self.unanswered()
        case("unanswered from the start", self.modbus_config(socks[0].getsockname()[1]))
        for s in socks:
            s.close()

        # Up at open, then misbehaving: every call and every reconnect attempt counts.
        for label, mode in (("silent (never answers)", "silent"),
                            ("late (answers 200 ms late)", "late")):
            peer = start_peer([self.bad_peer, mode, FOREVER])
            try:
                case(label, self.modbus_config(peer.port))
            finally:
                peer.stop()

        held = []

        def die_then(comeback):
            def during():
                time.sleep(1)
                peer.stop()
                held.extend(comeback())
            return during

        peer = self.start_peer()
        try:
            case("dies after 1 s, refusing for 1.5 s, then back", self.modbus_config(peer.port),
                 die_then(lambda: (time.sleep(1.5), [self.start_peer("--port", str(peer.port))])[1]))
        finally:
            peer.stop()
            for p in held:
                p.stop()
        held.clear()

        peer = self.start_peer()
        try:
            case("dies after 1 s, then unanswered", self.modbus_config(peer.port),
                 die_then(lambda: self.unanswered(peer.port)))
        finally:
            peer.stop()
            for s in held:
                s.close()

        for label, (longest, detail) in cases:
            self.row(f"longest driver call, peer {label}", "ms", longest, None, "<= 100 ms",
                     longest <= 100, "{:.1f}")
            self.notes.append(f"peer {label}: {detail}")

    # --- kesto-io serve against the plain libmodbus loop ---------------------------------------

    SERVE_CASES = (("read", 1), ("read", 32), ("write", 1), ("write", 32))
    WHAT = dict(read="read of 16 inputs", write="write of 16 coils")

    def start_serve(self):
        """`kesto-io serve` in front of one simulated board, on a free port of 127.0.0.1."""
        config = self.config("sim:\n")
        for attempt in range(3):
            with socket.socket() as s:  # a free port, which another program may take meanwhile
                s.bind(("127.0.0.1", 0))
                port = s.getsockname()[1]
            log = os.path.join(self.tmp, f"serve-{port}.log")
            with open(log, "wb") as err:
                proc = subprocess.Popen([self.kesto_io, "serve", "--listen", f"127.0.0.1:{port}"],
                                        env=self.modbus_env(config), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=err,
                                        start_new_session=True)
            served = Served(proc, port, log)
            try:
                # It says on stderr once it listens; exit 3 is a port in use.
                wait_for("kesto-io serve to listen",
                         lambda: proc.poll() is not None or served.said())
            except BaseException:
                served.stop()
                raise
            if proc.poll() is None:
                return served
            if proc.returncode != 3:
                raise RuntimeError(f"kesto-io serve ended (exit {proc.returncode}): "
                                   f"{served.said()}")
        raise RuntimeError(f"kesto-io serve found no free port: {served.said()}")

    def serve_load(self, *args, check=True):
        done = subprocess.run([self.binary("bench-serve-load"), *map(str, args)],
                              capture_output=True, text=True, timeout=120)
        if check and done.returncode != 0:
            raise RuntimeError(f"bench-serve-load {' '.join(map(str, args))} failed "
                               f"({done.returncode}): {done.stderr.strip()}")
        return {k: float(v) for k, v in (line.split() for line in done.stdout.splitlines())}

    def with_servers(self, measure):
        """measure(server) on a fresh plain libmodbus loop and a fresh `kesto-io serve`, each
        stopped afterwards; returns (serve's result, the floor's)."""
        got = []
        for start in (self.start_peer, self.start_serve):
            server = start()
            try:
                got.append(measure(server))
            finally:
                server.stop()
        return got[1], got[0]

    @staticmethod
    def status_kb(pid, *keys):
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f)
        return [int(fields[k].split()[0]) for k in keys]

    def serve_throughput(self):
        """Requests per second and p99 latency through serve and through the floor, the order
        alternating; median of the rounds.  Each round starts both afresh: a process here keeps
        to the core it starts on, and the cores differ, so one placement would be a draw."""
        rounds = 1 if self.quick else 11
        seconds = 0.5 if self.quick else 1
        got = {case: dict(floor=[], serve=[]) for case in self.SERVE_CASES}
        for i in range(rounds):
            floor, serve = self.start_peer(), self.start_serve()
            try:
                for function, clients in self.SERVE_CASES:
                    order = [("floor", floor), ("serve", serve)][::1 if i % 2 == 0 else -1]
                    for key, server in order:
                        r = self.serve_load("load", server.port, clients, function, seconds)
                        if r["failures"]:
                            self.notes.append(
                                f"{self.WHAT[function]}, {clients} clients, {key}: "
                                f"{int(r['failures'])} requests failed (timed out)")
                        got[(function, clients)][key].append(r)
            finally:
                floor.stop()
                serve.stop()
        for (function, clients), runs in got.items():
            med = {key: {k: statistics.median(r[k] for r in rs) for k in ("per_second", "p99_us")}
                   for key, rs in runs.items()}
            what = f"serve, {self.WHAT[function]}, {clients} client{'s' * (clients > 1)}"
            o, b = med["serve"]["per_second"], med["floor"]["per_second"]
            self.row(f"{what}: requests per second, against the plain libmodbus loop", "/s",
                     o, b, "ratio >= 0.9", b > 0 and o / b >= 0.9, "{:,.0f}")
            self.ratio_row(f"{what}: p99 latency, against the plain libmodbus loop", "us",
                           med["serve"]["p99_us"], med["floor"]["p99_us"], 1.2, "{:.0f}")

            # The medians hide how far the rounds went apart, which under a loaded machine is
            # part of what a server is.
            def spread(key, k, fmt):
                values = sorted(r[k] for r in runs[key])
                return f"{fmt.format(values[0])}-{fmt.format(values[-1])}"
            self.notes.append(f"{what}, the rounds' range: requests per second serve "
                              f"{spread('serve', 'per_second', '{:,.0f}')}, the plain loop "
                              f"{spread('floor', 'per_second', '{:,.0f}')}; p99 serve "
                              f"{spread('serve', 'p99_us', '{:.0f}')} us, the plain loop "
                              f"{spread('floor', 'p99_us', '{:.0f}')} us")
        self.notes.append(f"serve throughput: {rounds} round{'s' * (rounds > 1)} of {seconds:g} s "
                          "per case and server, each client a connection and a thread of its own")

    IDLE = 64

    def serve_idle_memory(self):
        """Resident size of a fresh server, then with 64 idle clients, each answered once before
        and once after the reading (so all were taken, and none dropped meanwhile)."""
        def measure(server):
            before = self.status_kb(server.pid, "VmRSS")[0]
            idle = subprocess.Popen([self.binary("bench-serve-load"), "idle", str(server.port),
                                     str(self.IDLE)], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True)
            try:
                if idle.stdout.readline().split() != ["idle", str(self.IDLE)]:
                    raise RuntimeError(f"{self.IDLE} idle clients not all answered")
                rss, peak = self.status_kb(server.pid, "VmRSS", "VmHWM")
                idle.stdin.write("check\n")
                idle.stdin.flush()
                answered = idle.stdout.readline().split()
            finally:
                idle.stdin.close()
                idle.wait(timeout=30)
            if answered != ["answered", str(self.IDLE)]:
                raise RuntimeError(f"after the reading, of {self.IDLE} idle clients: {answered}")
            return before, rss, peak

        serve, floor = self.with_servers(measure)
        mb = 1024
        self.row(f"serve: resident size with {self.IDLE} idle clients, against the plain "
                 "libmodbus loop", "MB", serve[1] / mb, floor[1] / mb, fmt="{:.1f}")
        self.row(f"serve: growth of the resident size with {self.IDLE} idle clients, against the "
                 "plain libmodbus loop", "kB", serve[1] - serve[0], floor[1] - floor[0],
                 fmt="{:,.0f}")
        self.notes.append(
            f"resident size (VmRSS) fresh, then with {self.IDLE} idle clients, and its peak "
            f"(VmHWM): serve {serve[0]:,} / {serve[1]:,} / {serve[2]:,} kB, the plain loop "
            f"{floor[0]:,} / {floor[1]:,} / {floor[2]:,} kB")

    def serve_flood(self):
        """The slowest request of an honest client (one read every 10 ms) while another client
        sends reads as fast as it can and never reads a reply."""
        seconds = 3 if self.quick else 5

        def measure(server):
            before = self.status_kb(server.pid, "VmRSS")[0]
            r = self.serve_load("flood", server.port, seconds, check=False)
            if "honest_max_us" not in r:
                raise RuntimeError("bench-serve-load flood gave no figures")
            return r, before, *self.status_kb(server.pid, "VmRSS", "VmHWM")

        (serve, s0, s1, speak), (floor, f0, f1, fpeak) = self.with_servers(measure)
        self.row(f"serve: slowest honest request while a client floods without reading "
                 f"({seconds} s), against the plain libmodbus loop", "ms",
                 serve["honest_max_us"] / 1000, floor["honest_max_us"] / 1000, "<= 100 ms",
                 serve["honest_max_us"] <= 100_000 and not serve["honest_failures"], "{:.1f}")

        def flooded(r):
            refused = r["flood_refused_after_s"]
            return (f"{int(r['honest_requests'])} honest requests, {int(r['honest_failures'])} "
                    f"failed; the flooder sent {int(r['flood_sent']):,} requests and was "
                    + (f"cut off after {refused:.2f} s" if refused >= 0 else "never cut off"))
        self.notes.append(f"flood, serve: {flooded(serve)}; resident size before / after / peak "
                          f"{s0:,} / {s1:,} / {speak:,} kB")
        self.notes.append(f"flood, the plain loop: {flooded(floor)}; resident size before / "
                          f"after / peak {f0:,} / {f1:,} / {fpeak:,} kB")

    def serve(self):
        self.serve_throughput()
        self.serve_idle_memory()
        self.serve_flood()

    # --- where the start-up time goes ------------------------------------------------------

    def startup(self):
        why = startup_profile.unavailable()
        if why:
            self.notes.append(f"start-up profile not taken: {why}")
            return
        runs = 5 if self.quick else 21
        self.sections.append(("Where the time from exec to the first paint goes",
                              startup_profile.table(startup_profile.profile(self.build, runs),
                                                    runs)))

    # --- all -------------------------------------------------------------------------------

    def report(self, path):
        head = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)),
                               "describe", "--always", "--dirty"],
                              capture_output=True, text=True).stdout.strip()
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        lines = [
            "# Benchmark results",
            "",
            f"{datetime.datetime.now():%Y-%m-%d %H:%M}, commit {head or '?'}, "
            f"{platform.node()}, {os.cpu_count()} CPUs, load {load}, kernel {platform.release()}"
            + (" (--quick: not for quoting)" if self.quick else ""),
            "",
            self.table(),
            "",
            "Details:",
            "",
            *[f"- {n}" for n in self.notes],
            "",
        ]
        for heading, body in self.sections:
            lines += [f"## {heading}", "", body, ""]
        text = "\n".join(lines)
        with open(path, "w") as f:
            f.write(text)
        print("\n" + text)
        print(f"(written to {path})")


class Served:
    """A running `kesto-io serve`: its port, what it said on stderr (in `log`), and its end."""

    def __init__(self, proc, port, log):
        self.proc, self.pid, self.port, self.log = proc, proc.pid, port, log

    def said(self):
        with open(self.log, errors="replace") as f:
            return f.read().strip()

    def stop(self):
        end(self.proc)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only")
    args = parser.parse_args()
    b = Bench(args.build, args.quick)
    steps = dict(twin_pixels=b.twin_pixels, instructions=b.instructions,
                 first_paint=b.first_paint, startup=b.startup, running=b.running_figures,
                 one_tick=b.one_tick, roundtrip=b.roundtrip, rtu=b.rtu,
                 worst_calls=b.worst_calls, serve=b.serve)
    only = args.only.split(",") if args.only else list(steps)
    for name in only:
        if name not in steps:
            parser.error(f"no step {name} (steps: {', '.join(steps)})")
    try:
        for name in only:
            steps[name]()
        b.report(args.out or os.path.join(b.build, "bench-results.md"))
    finally:
        shutil.rmtree(b.tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
