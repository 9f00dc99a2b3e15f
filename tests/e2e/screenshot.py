#!/usr/bin/python3
"""Saves a picture of the panel's window, frame included, on a private X server under openbox
(the README's picture):

    screenshot.py OUT.png --program BUILD/app/kesto-dio-demo [--config FILE] [--run] [--tick 0,4,15]
"""

import argparse
import os
import sys

# The harness is shared with the benchmarks, one folder up.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import wait_for
from harness.panel import TWO_SIM_BOARDS, main_window, painted, start_run
from harness.session import Session


def bit_list(text):
    try:
        bits = sorted({int(b) for b in text.split(",") if b.strip()})
    except ValueError:
        raise argparse.ArgumentTypeError("bits are numbers, as in 0,4,15") from None
    if any(not 0 <= b <= 15 for b in bits):
        raise argparse.ArgumentTypeError("bits are 0 to 15")
    return bits


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", help="PNG file to write")
    parser.add_argument("--program", required=True, help="the kesto-dio-demo binary")
    parser.add_argument("--config", help="board table file (default: two simulated boards)")
    parser.add_argument("--run", action="store_true", help="start an I/O run first")
    parser.add_argument("--tick", type=bit_list, default=[],
                        help="output bits to tick during the run: 0,4,15")
    opts = parser.parse_args()
    if opts.tick and not opts.run:
        parser.error("--tick needs --run")
    config = TWO_SIM_BOARDS
    if opts.config:
        with open(opts.config) as f:
            config = f.read()

    with Session("screenshot") as session:
        program = session.start(os.path.abspath(opts.program), config)
        window = main_window(program)
        painted(window)
        if opts.run:
            start_run(window, opts.tick)
        session.pointer_away()  # no hover highlight in the picture
        frame = window.frame_geometry()
        picture = wait_for("the window to settle", lambda: session.steady(frame))
        picture.save_png(opts.out)
        window.key("alt+F4")
        program.exit_status()
    print(opts.out)


if __name__ == "__main__":
    main()
