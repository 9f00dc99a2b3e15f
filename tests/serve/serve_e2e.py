#!/usr/bin/python3
"""End-to-end cases of kesto-io serve: the real panel, under Xvfb and openbox, on a board that
`kesto-io serve` shares over Modbus TCP, in front of a simulated board and in front of a Modbus
RTU board on a pseudo-terminal pair (serve as a gateway), with a second client beside it.

    serve_e2e.py --program BIN --kesto-io KESTO_IO [--artefacts DIR] CASE
    serve_e2e.py --list
"""

import os
import select
import signal
import subprocess
import sys
import tempfile
import time

# The harness is shared with the end-to-end cases and the benchmarks, one folder up.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import TIMEOUT, HarnessError, wait_for
from harness.panel import BUTTON1, centre, check_box_centre, indicators
from harness.peers import MODBUS_SERVER, modbus_board
from harness.processes import end
from harness.runner import check, ends_cleanly, main


def _line_from(proc, pipe, what, pending):
    """The next line of `pipe` (a bytearray `pending` keeps what came after it)."""
    deadline = time.monotonic() + TIMEOUT
    while b"\n" not in pending:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([pipe], [], [], left)[0]:
            raise HarnessError(f"pid {proc.pid} gave no {what} within {TIMEOUT:g} s")
        part = os.read(pipe.fileno(), 4096)
        if not part:
            raise HarnessError(f"pid {proc.pid} ended before it gave {what}")
        pending += part
    line, _, rest = bytes(pending).partition(b"\n")
    pending[:] = rest
    return line.decode()


class Served:
    """kesto-io serve on a board table of its own, on a port the system picks."""

    def __init__(self, kesto_io, tmp, boards):
        conf = os.path.join(tmp, "served.conf")
        with open(conf, "w") as f:
            f.write(boards)
        self.proc = subprocess.Popen([kesto_io, "serve", "--listen", "127.0.0.1:0"],
                                     env={**os.environ, "KESTO_CONFIG": conf},
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self._pending = bytearray()
        first = _line_from(self.proc, self.proc.stderr, "line saying where it listens",
                           self._pending)
        if not first.startswith("kesto-io: serving "):
            end(self.proc)
            raise HarnessError(f"kesto-io serve said {first!r}")
        self.port = int(first.rsplit(":", 1)[1])

    def stop(self):
        """SIGTERM, as systemd stops it: its exit status and what it said meanwhile."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            said = self._pending.decode() + self.proc.stderr.read().decode()
            return self.proc.wait(timeout=TIMEOUT), said
        finally:
            end(self.proc)


class RtuBoard:
    """A serial line of two pseudo-terminals (socat) with pymodbus's RTU server, unit 1, at the
    far end; its coils and inputs set and read over the server's stdin."""

    def __init__(self, tmp):
        self.near, far = os.path.join(tmp, "near"), os.path.join(tmp, "far")
        self.socat = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.near}", f"pty,raw,echo=0,link={far}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        wait_for("socat's pseudo-terminals", lambda: os.path.exists(self.near) and
                 os.path.exists(far))
        self.server = subprocess.Popen(["/usr/bin/python3", "-B", MODBUS_SERVER, "--serial", far],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        self._pending = bytearray()
        first = _line_from(self.server, self.server.stdout, "its serial line", self._pending)
        check(first.startswith("serial "), f"the RTU server said {first!r}")

    def ask(self, line):
        self.server.stdin.write(line.encode() + b"\n")
        self.server.stdin.flush()
        return _line_from(self.server, self.server.stdout, f"answer to {line!r}", self._pending)

    def coils(self, address):
        return int(self.ask(f"coils {address}"), 0)

    def close(self):
        end(self.server)
        end(self.socat)


def tick_and_see(window, word):
    """Starts the run and ticks the boxes of `word`."""
    window.click(*centre(BUTTON1))
    for bit in range(16):
        if word >> bit & 1:
            window.click(*check_box_centre(bit))


def read_through(case, session, port):
    """A second client: kesto-io reads output channel 0 of the served board."""
    conf = session.write_config(modbus_board(port))
    done = subprocess.run([case.kesto_io, "read", "0", "0", "0"], capture_output=True, text=True,
                          env={**os.environ, "KESTO_CONFIG": conf}, timeout=TIMEOUT)
    check(done.returncode == 0, f"kesto-io read through serve: {done.stderr}")
    return done.stdout.split()[0]


def finish(program, window, served):
    window.click(*centre(BUTTON1))
    window.click_close_button()
    ends_cleanly(program)
    status, said = served.stop()
    check(status == 0, f"kesto-io serve exited {status} after SIGTERM: {said}")
    check("stopped by SIGTERM" in said, f"kesto-io serve said {said!r}")


# -- cases ---------------------------------------------------------------------------------------


def panel_through_serve_on_a_simulated_board(case):
    with case.session() as session, tempfile.TemporaryDirectory() as tmp:
        served = Served(case.kesto_io, tmp, "sim:\n")
        try:
            program, window = case.start(session, modbus_board(served.port))
            tick_and_see(window, 0x8001)
            # The simulated board reads output channel 0 back on input channel 8.
            window.wait_pixels(indicators(0x8001), "inputs 0 and 15 to show red")
            check(read_through(case, session, served.port) == "0x8001",
                  "a second client does not see the panel's word")
            finish(program, window, served)
        finally:
            end(served.proc)


def panel_through_serve_to_an_rtu_board(case):
    with case.session() as session, tempfile.TemporaryDirectory() as tmp:
        rtu = RtuBoard(tmp)
        try:
            served = Served(case.kesto_io, tmp, f"modbus-rtu:{rtu.near}?unit=1&timeout_ms=90\n")
            try:
                program, window = case.start(session, modbus_board(served.port))
                tick_and_see(window, 0x8001)
                wait_for("boxes 0 and 15 to reach the RTU module's coils",
                         lambda: rtu.coils(0) == 0x8001)
                check(rtu.ask("inputs 0 0x0005") == "ok", "the RTU server took no inputs")
                window.wait_pixels(indicators(0x0005), "inputs 0 and 2 to show red")
                check(read_through(case, session, served.port) == "0x8001",
                      "a second client does not see the panel's word")
                finish(program, window, served)
            finally:
                end(served.proc)
        finally:
            rtu.close()


CASES = {
    "panel_through_serve_on_a_simulated_board": panel_through_serve_on_a_simulated_board,
    "panel_through_serve_to_an_rtu_board": panel_through_serve_to_an_rtu_board,
}

if __name__ == "__main__":
    sys.exit(main(__doc__, CASES, [("--kesto-io", dict(help="the kesto-io binary"))],
                  files=["kesto_io"]))
