"""Modbus TCP peers over loopback: the independent pymodbus server of tests/modbus, the bad peer
and the benchmarks' peer, all of which print "port N" once they listen."""

import os
import select
import signal
import subprocess
import time

from . import TIMEOUT, HarnessError
from .processes import end

MODBUS_SERVER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                             "peers", "modbus_server.py")


def modbus_board(port):
    """The board table's line for unit 1 of a peer on this machine."""
    return f"modbus-tcp://127.0.0.1:{port}?unit=1\n"


def modbus_server_argv(port=0):
    """The pymodbus server on `port` (0: a free one)."""
    return ["/usr/bin/python3", "-B", MODBUS_SERVER, "--port", str(port)]


def start_peer(argv, log=None):
    """Starts a peer (`argv`) in a session of its own and waits for it to listen. Its standard
    error goes to the file `log`, or nowhere."""
    with open(log or os.devnull, "wb") as err:
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=err, start_new_session=True)
    try:
        return Peer(proc)
    except BaseException:
        end(proc)
        raise


class Peer:
    """A running peer. The servers of tests/modbus also answer control lines on stdin ("inputs
    ADDRESS WORD", "coils ADDRESS"); the bad peer ends when its stdin closes."""

    def __init__(self, proc):
        self.proc, self.pid = proc, proc.pid
        self._pending = b""
        first = self._line("its port")
        if not first.startswith("port "):
            raise HarnessError(f"the peer (pid {self.pid}) said {first!r}, not its port")
        self.port = int(first.split()[1])

    def _line(self, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise HarnessError(f"the peer (pid {self.pid}) gave no {what} within {timeout:g} s")
            part = os.read(fd, 4096)
            if not part:
                raise HarnessError(f"the peer (pid {self.pid}) ended before it gave {what}")
            self._pending += part
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode()

    def ask(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        return self._line(f"answer to {line!r}")

    def set_inputs(self, address, word):
        answer = self.ask(f"inputs {address} {word:#06x}")
        if answer != "ok":
            raise HarnessError(f"the peer refused to set inputs: {answer!r}")

    def coils(self, address):
        return int(self.ask(f"coils {address}"))

    def signal(self, sig):
        if self.proc.poll() is not None:
            raise HarnessError(f"the peer (pid {self.pid}) had already ended")
        os.kill(self.pid, sig)

    def kill(self):
        """Ends it at once, as a crash would: no goodbye to its clients."""
        self.signal(signal.SIGKILL)
        self.proc.wait(timeout=TIMEOUT)

    def stop(self):
        """Ends it as an operator would (SIGTERM first), and what it left behind."""
        end(self.proc)
