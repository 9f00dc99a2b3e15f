#!/usr/bin/python3
"""End-to-end cases with a Modbus TCP board: the real program and library against the
independent pymodbus server and a peer that misbehaves on purpose, each peer on a free loopback
port, each case in its own X server under openbox.

    modbus_e2e.py --program BIN --bad-peer MODBUS_BAD_PEER [--artefacts DIR] CASE
    modbus_e2e.py --list

The figures a case measures (click to screen with the peer down, time to live again after the
peer is back) are printed for the record; only the deadlines they must beat fail a case.
"""

import os
import signal
import socket
import statistics
import sys
import time

# The harness is shared with the benchmarks, one folder up.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import TIMEOUT, HarnessError, wait_for
from harness.panel import (BUTTON1, BUTTON2, GREY, OPEN_ERROR, box_ticked, centre,
                           check_box_centre, has_text, indicators, main_window, message_box)
from harness.peers import modbus_board
from harness.runner import check, ends_cleanly, main

ALL_GREY = {p: GREY for p in indicators(0)}
INPUTS = 0x0005  # discrete inputs 0 and 2: indicators 0 and 2 red, the rest black
# Clicks with the peer down keep going for this long: two retry periods of the library, so that
# a message per retry, or a retry that blocks the window, shows.
OUTAGE = 2.5
# A click shows in a fraction of this, peer up or down (most of it the screenshots' own cost);
# a driver call that held the window for one of the library's retry periods misses it.
CLICK_DEADLINE = 1.0
BACK_DEADLINE = 3.0  # the library retries once a second; a returned peer is in use by then
FOREVER = str(1 << 30)  # a bad peer's faults before it behaves


def click_and_see(window, bit, ticked):
    """Clicks box `bit`, waits for it to show `ticked` and returns the seconds that took."""
    clicked = time.monotonic()
    window.click(*check_box_centre(bit))
    wait_for(f"box {bit} to show {'ticked' if ticked else 'clear'}",
             lambda: box_ticked(window.crop(window.session.screenshot()), bit) == ticked,
             timeout=CLICK_DEADLINE)
    return time.monotonic() - clicked


def kesto_lines(program):
    return [line for line in program.output().splitlines() if line.startswith("kesto:")]


def coils_become(peer, word, what, timeout=TIMEOUT):
    seen = []

    def probe():
        seen[:] = [peer.coils(0)]
        return seen[0] == word

    try:
        wait_for(what, probe, timeout)
    except HarnessError as e:
        raise HarnessError(f"{e}: the coils hold {seen[0]:#06x}, not {word:#06x}") from None


def print_figures(name, figures):
    print(f"{name}: " + ", ".join(f"{k} {v}" for k, v in figures.items()))


# -- cases ---------------------------------------------------------------------------------------


def outputs_and_inputs_reach_the_server(case):
    with case.session() as session:
        server = session.start_modbus_server()
        program, window = case.start(session, modbus_board(server.port))
        window.click(*centre(BUTTON1))
        for bit in (0, 15):
            window.click(*check_box_centre(bit))
        coils_become(server, 0x8001, "boxes 0 and 15 to reach the server's coils")
        server.set_inputs(0, INPUTS)
        window.wait_pixels(indicators(INPUTS), "inputs 0 and 2 to show red")
        server.set_inputs(0, 0x8000)
        window.wait_pixels(indicators(0x8000), "input 15 alone to show red")
        window.click(*check_box_centre(0))
        coils_become(server, 0x8000, "box 0's clearing to reach the server")
        check(kesto_lines(program) == [], f"the library complained: {kesto_lines(program)}")
        window.click(*centre(BUTTON1))
        window.click_close_button()
        ends_cleanly(program)


class Outage:
    """How the peer goes wrong during a run and how it comes back.

    A live outage starts with the pymodbus server answering and then breaks it; otherwise the
    board talks to the bad peer in that mode from the start, and the server replaces it."""

    def __init__(self, live, fault=None, heal=None):
        self.live, self.fault, self.heal = live, fault, heal


def _restart_server(session, peer):
    server = session.start_modbus_server(peer.port)
    server.set_inputs(0, INPUTS)
    return server


def _replace_by_server(session, peer):
    peer.kill()
    return _restart_server(session, peer)


def _stop(session, peer):
    peer.signal(signal.SIGSTOP)
    return peer


def _continue(session, peer):
    peer.signal(signal.SIGCONT)
    return peer


# What the library says when the board stops answering: the connection is up while the server is
# stopped or silent, and a unit that never answered says what to check.
LOST = {
    "killed": "connection lost: ",
    "stopped": "unit 1 not answering (the connection is up): ",
    "silent": "unit 1 silent since the connection was opened, though the connection is up ",
    "garbage": "connection lost: ",
}

OUTAGES = {
    "killed": Outage(live=True, fault=lambda session, peer: peer.kill(), heal=_restart_server),
    "stopped": Outage(live=True, fault=_stop, heal=_continue),  # accepts, never answers
    "silent": Outage(live=False, heal=_replace_by_server),
    "garbage": Outage(live=False, heal=_replace_by_server),
}


def _peer_outage(kind):
    outage = OUTAGES[kind]

    def run(case):
        with case.session() as session:
            if outage.live:
                peer = session.start_modbus_server()
            else:
                peer = session.start_peer([case.bad_peer, kind, FOREVER])
            where = f"127.0.0.1:{peer.port}"
            program, window = case.start(session, modbus_board(peer.port))
            window.click(*centre(BUTTON1))
            word = 0
            healthy = []
            if outage.live:
                for bit in (0, 15):
                    healthy.append(click_and_see(window, bit, True))
                    word |= 1 << bit
                coils_become(peer, word, "boxes 0 and 15 to reach the server's coils")
                peer.set_inputs(0, INPUTS)
                window.wait_pixels(indicators(INPUTS), "the inputs to show")
                outage.fault(session, peer)
            window.wait_pixels(ALL_GREY, "the indicators to turn grey")
            lost_at = time.monotonic()

            down = []
            while len(down) < 4 or time.monotonic() - lost_at < OUTAGE:
                bit = 3 + len(down) % 4
                down.append(click_and_see(window, bit, not word >> bit & 1))
                word ^= 1 << bit
            lost = f"kesto: modbus-tcp {where}: " + LOST[kind]
            lines = kesto_lines(program)
            check(len(lines) == 1 and lines[0].startswith(lost),
                  f"over {time.monotonic() - lost_at:.1f} s down the library wrote {lines}")

            peer = outage.heal(session, peer)
            back_at = time.monotonic()  # the peer listens and answers again
            window.wait_pixels(indicators(INPUTS), "the inputs to show again",
                               timeout=BACK_DEADLINE)
            live_after = time.monotonic() - back_at
            coils_become(peer, word, "the operator's word to reach the returned server",
                         BACK_DEADLINE)
            words_after = time.monotonic() - back_at
            lines = kesto_lines(program)
            check(lines[1:] == [f"kesto: modbus-tcp {where}: reconnected"] and len(lines) == 2,
                  f"after the peer's return the library wrote {lines}")

            print_figures(case.name, {
                "click to screen, peer up (s)": _spread(healthy),
                "click to screen, peer down (s)": _spread(down),
                "inputs live after the peer's return (s)": f"{live_after:.3f}",
                "outputs restored after the peer's return (s)": f"{words_after:.3f}",
            })
            window.click(*centre(BUTTON1))
            window.click_close_button()
            ends_cleanly(program)

    return run


def _spread(seconds):
    if not seconds:
        return "-"
    return (f"median {statistics.median(seconds):.3f} max {max(seconds):.3f}"
            f" of {len(seconds)}")


def _open_fails(kind):
    """Nothing answers the connect: refused (a port bound by nobody that listens) or never
    answered (a peer whose accept queue is full)."""

    def run(case):
        with case.session() as session, socket.socket() as holder:
            if kind == "refused":
                holder.bind(("127.0.0.1", 0))  # bound, never listening: connects are refused
                port, reason = holder.getsockname()[1], "Connection refused"
            else:
                port, reason = session.start_peer([case.bad_peer, "blackhole"]).port, "timed out"
            session.pointer_away()
            program = session.start(case.program, modbus_board(port))
            box = message_box(program)
            text = box.message_text()
            check(text == OPEN_ERROR, f"open error box says {text!r}")
            lines = kesto_lines(program)
            check(len(lines) == 1 and f"127.0.0.1:{port}" in lines[0] and reason in lines[0],
                  f"the library wrote {lines}, not one line naming 127.0.0.1:{port}: {reason}")
            box.key("Return")
            window = main_window(program)
            wait_for("the start button to show disabled",
                     lambda: not has_text(window.crop(session.screenshot(), BUTTON1)))
            check(has_text(window.crop(session.screenshot(), BUTTON2)), "the exit button is off")
            window.click(*centre(BUTTON2))
            ends_cleanly(program)

    return run


CASES = {"outputs_and_inputs_reach_the_server": outputs_and_inputs_reach_the_server}
for _kind in OUTAGES:
    CASES[f"peer_{_kind}_window_answers_and_recovers"] = _peer_outage(_kind)
for _kind in ("refused", "unanswered"):
    CASES[f"open_{_kind}_reports_the_address"] = _open_fails(_kind)


if __name__ == "__main__":
    sys.exit(main(__doc__, CASES, [("--bad-peer", dict(help="the modbus_bad_peer binary"))],
                  files=["bad_peer"]))
