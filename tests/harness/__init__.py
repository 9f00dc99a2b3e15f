"""Drives the demo's real binary on a private X server under openbox, for the end-to-end cases,
the soak and the benchmarks.

    session    the X display, the window manager, the programs started on it
    window     a top-level window: geometry, frame, pixels, clicks, keys
    image      screenshots: the PPM they come as, the PNG they are saved as, crops, pixels
    processes  ending what was started, by pid, and what it left behind
    peers      Modbus TCP peers and the board line that points at one
    panel      the panel's layout, colours and the moves an operator makes
    runner     a table of cases: the command line, one case per run, its outcome

Everything is found by polling with a deadline; everything started is stopped by its process id.
"""

import time

TIMEOUT = 20.0  # seconds; generous because a loaded CI machine starts X clients slowly


class HarnessError(AssertionError):
    pass


def wait_for(what, probe, timeout=TIMEOUT, interval=0.02):
    """Returns probe()'s first truthy value; fails naming `what` once the deadline has passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)
