#!/usr/bin/python3
"""A soak of the real program: starts, stops and box changes by the mouse (xdotool) for a set
time, on the simulated board or on the pymodbus server (which is also killed and restarted on
its port now and then, so that the library's reconnects are soaked too), checked round by round
on the screen and at the server, while the program's resident memory and open descriptors are
sampled. Fails when either keeps growing.

    soak_e2e.py --program BIN [--minutes M] [--seed N] [--artefacts DIR] CASE
    soak_e2e.py --list

Growth is the median of the last quarter of the samples against the median of the second (the
first quarter is the warm-up: Qt's caches, the font's glyphs, malloc's arenas).
"""

import os
import random
import statistics
import sys
import time

# The harness is shared with the benchmarks, one folder up.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import HarnessError, wait_for
from harness.panel import (BUTTON1, TWO_SIM_BOARDS, boxes_word, centre, check_box_centre,
                           indicators)
from harness.peers import modbus_board
from harness.runner import check, ends_cleanly, main

ACTIONS_PER_ROUND = 12
START_STOP_SHARE = 0.1  # of the actions; the rest click a box (which does nothing while stopped)
RESTART_EVERY = 40  # rounds between restarts of the Modbus server
# Descriptors are counted exactly: in a steady state the program holds a fixed set (its X
# connection, Qt's event pipes, one socket to the server), so any growth is a leak.
FD_TOLERANCE = 0
# Resident memory moves by whole pages as malloc and Qt reuse their pools, by up to 30 KiB
# between the two medians of a steady run. The tolerance is four times that wander; between the
# middles of the two quarters of the default 2.5 minutes lie some 2,300 clicks and 375 ticks, so
# a leak of 60 bytes a click or 350 bytes a tick still exceeds it, and an hour catches a tick's
# few bytes.
RSS_TOLERANCE_KB = 128


def resources(pid):
    """(resident KiB, open descriptors) of process `pid`."""
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return rss, len(os.listdir(f"/proc/{pid}/fd"))


def growth(values):
    n = len(values)
    return statistics.median(values[3 * n // 4:]) - statistics.median(values[n // 4:n // 2])


def summary(values):
    n = len(values)
    quarters = [statistics.median(values[i * n // 4:(i + 1) * n // 4]) for i in range(4)]
    return (f"first {values[0]}, quarter medians {' '.join(f'{q:g}' for q in quarters)},"
            f" min {min(values)}, max {max(values)}")


class Soak:
    """The operator's moves, and what the window and the board must show after them."""

    def __init__(self, case, session, program, window, server):
        self.case, self.session, self.program, self.window = case, session, program, window
        self.server = server
        self.rng = random.Random(case.seed)
        self.running, self.word, self.inputs = False, 0, 0
        self.actions = self.restarts = 0
        # Nothing moves the window, so its place is looked up once and not at every click.
        self.client = window.client_geometry()

    def act(self):
        points = []
        for _ in range(ACTIONS_PER_ROUND):
            if self.rng.random() < START_STOP_SHARE:
                points.append(centre(BUTTON1))
                self.running = not self.running
            else:
                bit = self.rng.randrange(16)
                points.append(check_box_centre(bit))
                if self.running:  # the boxes are locked while stopped
                    self.word ^= 1 << bit
        self.session.clicks((self.client[0] + x, self.client[1] + y) for x, y in points)
        self.actions += len(points)

    def restart_server(self):
        port = self.server.port
        self.server.kill()
        self.server = self.session.start_modbus_server(port)
        self.server.set_inputs(0, self.inputs)
        self.restarts += 1

    def wanted_inputs(self):
        """The word the indicators show while running: the boxes, looped back by the simulated
        board, or what the server was told."""
        if not self.server:
            return self.word
        self.inputs = self.rng.randrange(1 << 16)
        self.server.set_inputs(0, self.inputs)
        return self.inputs

    def verify(self, what):
        """Waits for the boxes to show the word and, while running, for the indicators and the
        server's coils to follow it (a stopped program calls no driver operation, so a server
        restarted meanwhile gets the word at the next start)."""
        expected = indicators(self.wanted_inputs()) if self.running else {}
        seen = {}

        def settled():
            client = self.session.screenshot().crop(*self.client)
            seen["boxes"] = boxes_word(client)
            seen["indicators"] = {p: client.pixel(*p) for p in expected}
            if self.server and self.running:
                seen["coils"] = self.server.coils(0)
            return (seen["boxes"] == self.word and seen["indicators"] == expected
                    and seen.get("coils", self.word) == self.word)

        try:
            wait_for(what, settled)
        except HarnessError as e:
            raise HarnessError(f"{e}: word {self.word:#06x}, running {self.running}, saw {seen}")


def _soak(board):
    def run(case):
        with case.session() as session:
            server = session.start_modbus_server() if board == "modbus" else None
            program, window = case.start(
                session, modbus_board(server.port) if server else TWO_SIM_BOARDS)
            soak = Soak(case, session, program, window, server)
            samples = []
            started = time.monotonic()
            end = started + case.minutes * 60
            rounds = 0
            while time.monotonic() < end:
                rounds += 1
                if server and rounds % RESTART_EVERY == 0:
                    soak.restart_server()
                soak.act()
                soak.verify(f"round {rounds} to show on the screen and at the board")
                if soak.running:  # the link is then known to be up: like is compared with like
                    samples.append(resources(program.pid))

            if not soak.running:
                window.click(*centre(BUTTON1))
                soak.running = True
            soak.verify("the last word to show")
            rss, fds = [s[0] for s in samples], [s[1] for s in samples]
            check(len(samples) >= 8, f"only {len(samples)} samples in {rounds} rounds")
            print(f"{case.name}: {time.monotonic() - started:.0f} s, {rounds} rounds,"
                  f" {soak.actions} actions, {soak.restarts} server restarts,"
                  f" {len(samples)} samples (seed {case.seed})")
            print(f"  RSS KiB: {summary(rss)}; growth {growth(rss):g}")
            print(f"  open descriptors: {summary(fds)}; growth {growth(fds):g}")
            check(growth(rss) <= RSS_TOLERANCE_KB,
                  f"resident memory grew by {growth(rss):g} KiB over the second half of the run")
            check(growth(fds) <= FD_TOLERANCE,
                  f"open descriptors grew by {growth(fds):g} over the second half of the run")
            lines = [line.split(": ")[2] for line in program.output().splitlines()
                     if line.startswith("kesto:")]
            print(f"  the library's lines: {len(lines)}")
            # A line per state change: each loss is followed by its recovery before the next.
            check(lines == ["connection lost", "reconnected"] * (len(lines) // 2)
                  if server else lines == [], f"the library wrote {lines}")
            window.click(*centre(BUTTON1))
            window.click_close_button()
            ends_cleanly(program)

    return run


CASES = {"sim_board": _soak("sim"), "modbus_server": _soak("modbus")}


if __name__ == "__main__":
    sys.exit(main(__doc__, CASES, [
        ("--minutes", dict(type=float, default=2.5, help="how long (default 2.5)")),
        ("--seed", dict(type=int, default=1, help="of the operator's moves")),
    ]))
