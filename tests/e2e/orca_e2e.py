#!/usr/bin/python3
"""End-to-end cases heard through Orca, the screen reader: the real program under Xvfb and
openbox, Orca on the accessibility bus of a session bus of the script's own, and what Orca says
read back as text (orca_speech_to_file.py is its speech server). Keys go in as a keyboard's
would; each case checks the sentences a blind operator hears.

    orca_e2e.py --program BIN [--artefacts DIR] CASE
    orca_e2e.py --list
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))  # the harness, shared with the benchmarks

from harness import orca as orca_reader
from harness import wait_for
from harness.orca import Orca, words
from harness.panel import TWO_SIM_BOARDS
from harness.runner import check, ends_cleanly, main
from harness.screenreader import SPEAKING, Reader, bus_session, on_private_bus

SPEECH_MODULE = os.path.join(HERE, "orca_speech_to_file.py")

# Tab by Tab, name first, then role, then value (Orca 48 says a list's text as its name too, after
# the label). Stopped: the boxes' group, the number of boards and, while running, the exit button
# and the lists are out of the Tab order.
IDLE_ROUND = [
    "Exit push button",
    "Active board: text. 0",
    "Port: editable combo box. 0",
    "Output channel SA: editable combo box. 0",
    "Input channel RA: editable combo box. 8",
    "Active push button",
]
RUNNING_ROUND = (
    [f"Output bit {b} check box not checked" for b in range(1, 16)]
    + ["Active board: text. 0", "Stop push button"]
)


def indicator_line(first, on=()):
    """What flat review reads for the row of indicators from bit `first`: each indicator by
    itself, nothing of the group around them between."""
    return " ".join(f"Input bit {b}, {'on' if b in on else 'off'}" for b in range(first, first + 8))


class Listening:
    """The panel started with Orca listening: the session, the bus reader, Orca, the program
    and its window. Orca has said the window's title and the first focus when this returns."""

    def __init__(self, case):
        self.case = case

    def __enter__(self):
        self.session = bus_session(self.case, orca_reader.missing).__enter__()
        try:
            self.reader = Reader(self.session)
            self.orca = Orca(self.session, SPEECH_MODULE)
            start = self.orca.mark()
            self.program, self.window = self.case.start(self.session, TWO_SIM_BOARDS,
                                                        env=SPEAKING)
            self.app = self.reader.application(self.program)
            self.orca.wait_heard("SA / RA ( DI / DO ) Demo", start, "Orca to say the title")
            self.orca.wait_heard("Active push button", start, "Orca to say the first focus")
        except BaseException:
            self.session.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, *exc):
        try:
            if exc[0] is None:
                self.window.key("alt+F4")
                ends_cleanly(self.program)
        finally:
            self.orca.stop()
            self.session.__exit__(*exc)

    def says(self, key, text, between=False):
        """Presses `key` and waits for Orca to say `text` (see Orca.wait_heard); returns all it
        said meanwhile."""
        start = self.orca.mark()
        self.window.key(key)
        return self.orca.wait_heard(text, start, f"Orca to say {text!r} after {key}", between)

    def tab_round(self, stops):
        for text in stops:
            self.says("Tab", text, between=True)

    def wait_indicator(self, bit, state):
        obj = next(o for o, _ in self.reader.objects(self.app)
                   if o.name.startswith(f"Input bit {bit},"))
        want = f"Input bit {bit}, {state}"
        wait_for(f"indicator {bit} to be {state}", lambda: obj.name == want)


# -- cases ---------------------------------------------------------------------------------------


def tab_round_idle(case):
    with Listening(case) as panel:
        panel.tab_round(IDLE_ROUND)
        # Shift+Tab goes back the same way.
        panel.says("shift+Tab", IDLE_ROUND[-2], between=True)


def tab_round_running(case):
    with Listening(case) as panel:
        panel.says("space", "Stop push button")  # the new caption, as it changes
        panel.says("Tab", "Output bit 0 check box not checked")
        panel.says("space", "checked")
        panel.tab_round(RUNNING_ROUND)
        said = panel.says("space", "Active push button")
        check("stop" not in words(said), f"after the stop Orca said {said!r}")


def review_to(panel, key, want):
    """Moves flat review line by line with `key` until a line says `want`; returns the lines
    read on the way."""
    lines = []
    while not lines or words(want) not in words(lines[-1]):
        check(len(lines) < 16, f"flat review never read {want!r}, only {lines}")
        start = panel.orca.mark()
        panel.window.key(key)
        lines.append(panel.orca.wait_more(start, f"flat review to read a line after {key}"))
    return lines


def flat_review(case):
    with Listening(case) as panel:
        # The line of the focused start button holds the first row of indicators; the second
        # row is further down.
        panel.says("KP_Up", indicator_line(0))
        review_to(panel, "KP_Prior", indicator_line(8))
        # Up to the top: every painted label is heard with its value beside it.
        for want in ("Input channel RA: 8", "Output channel SA: 0", "Port: 0", "Active board: 0",
                     "Total boards: 2"):
            review_to(panel, "KP_Home", want)
        # A run with bit 0 ticked: the indicator says it is on, the others off. Flat review
        # moved no focus: the start button still has it.
        panel.says("space", "Stop push button")
        panel.says("Tab", "Output bit 0 check box")
        panel.says("space", "checked")
        panel.wait_indicator(0, "on")
        panel.says("shift+Tab", "Stop push button")
        panel.says("KP_Up", indicator_line(0, on={0}))


CASES = {
    "tab_round_idle": tab_round_idle,
    "tab_round_running": tab_round_running,
    "flat_review": flat_review,
}


if __name__ == "__main__":
    if "--list" not in sys.argv:
        on_private_bus()
    sys.exit(main(__doc__, CASES))
