#!/usr/bin/python3
"""Drives the demo's real binary on a private X server under openbox.

Used as a module by the end-to-end tests, and as a command to take the README's picture:

    harness.py screenshot OUT.png --program BUILD/app/kesto-dio-demo [--run] [--tick 0,4,15]

Everything is found by polling with a deadline; everything started is stopped by its process id.
"""

import argparse
import contextlib
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

CAPTION = "SA / RA ( DI / DO ) Demo "
TIMEOUT = 20.0  # seconds; generous because a loaded CI machine starts X clients slowly
SCREEN = (1024, 768)

# Form-client places of the window's controls, from its layout.
GROUP1 = (13, 11)  # outputs, lime
GROUP2 = (13, 131)  # inputs, yellow
GROUP3 = (245, 15)  # board setting, orange
BUTTON1 = (248, 166, 137, 35)
BUTTON2 = (248, 206, 137, 35)
ESELECT = (GROUP3[0] + 80, GROUP3[1] + 36, 49, 21)

RED = "#FF0000"
BLACK = "#000000"
GREY = "#808080"  # every indicator, while no reading could be taken

MODBUS_SERVER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                             "modbus", "modbus_server.py")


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


def indicator_centre(bit):
    """Form-client centre of the disc of input bit `bit`: a circle of diameter 14 centred in its
    14 x 24 rectangle."""
    k = bit % 8
    top = 39 if bit < 8 else 78
    return GROUP2[0] + 17 + 26 * k + 7, GROUP2[1] + top + 12


def check_box_rect(bit):
    """Form-client (x, y, w, h) of the check box of output bit `bit`."""
    k = bit % 8
    top, height = (33, 13) if bit < 8 else (78, 14)
    return GROUP1[0] + 13 + 26 * k, GROUP1[1] + top, 14, height


def check_box_centre(bit):
    return centre(check_box_rect(bit))


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def _ere(text):
    """`text` as a POSIX extended regular expression matching it literally (xdotool's --name)."""
    return "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in text)


class Image:
    """An RGB picture: the root window or a crop of it."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    @classmethod
    def from_ppm(cls, data):
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not m or m.group(3) != b"255":
            raise HarnessError("screenshot is not an 8-bit binary PPM")
        width, height = int(m.group(1)), int(m.group(2))
        rgb = data[m.end() : m.end() + width * height * 3]
        if len(rgb) != width * height * 3:
            raise HarnessError("screenshot is cut short")
        return cls(width, height, rgb)

    def pixel(self, x, y):
        """'#RRGGBB' at (x, y)."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise HarnessError(f"pixel {x},{y} is outside the {self.width} x {self.height} picture")
        at = (y * self.width + x) * 3
        return "#%02X%02X%02X" % tuple(self.rgb[at : at + 3])

    def crop(self, x, y, w, h):
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + w, self.width), min(y + h, self.height)
        rows = (self.rgb[(r * self.width + x0) * 3 : (r * self.width + x1) * 3]
                for r in range(y0, y1))
        return Image(x1 - x0, y1 - y0, b"".join(rows))

    def dark_pixels(self, limit=0x50):
        """(x, y) of every pixel whose channels are all below `limit`: text and outlines."""
        return [
            (i // 3 % self.width, i // 3 // self.width)
            for i in range(0, len(self.rgb), 3)
            if max(self.rgb[i : i + 3]) < limit
        ]

    def save_png(self, path):
        def chunk(kind, body):
            crc = zlib.crc32(kind + body)
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[r * stride : (r + 1) * stride] for r in range(self.height))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


class Session:
    """A private X display with openbox managing it, and the programs started on it.

    Use as a context manager: leaving it stops every process it started, by pid, and removes its
    temporary directory. When leaving by an error and `artefacts` is set, the screen is saved as
    `<name>-failure.png` there and the programs' output is printed.
    """

    def __init__(self, name="e2e", artefacts=None):
        self.name, self.artefacts = name, artefacts
        self.tmp = self.display = self.xvfb = self.openbox = None
        self._procs = []  # (Popen, log path), in start order

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop(failed=True)
            raise
        return self

    def __exit__(self, kind, value, tb):
        self._stop(failed=kind is not None)

    # -- start and stop --------------------------------------------------------------------------

    def _start(self):
        if self.artefacts:  # a picture from an earlier failed run would mislead
            with contextlib.suppress(FileNotFoundError):
                os.remove(self._failure_picture())
        self.tmp = tempfile.mkdtemp(prefix="kesto-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.home)
        os.mkdir(self.runtime, 0o700)
        os.chmod(self.runtime, 0o700)  # mkdir's mode is cut by the umask

        read_end, write_end = os.pipe()
        try:
            self.xvfb = self._spawn(
                "xvfb",
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
                 "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,),
            )
            os.close(write_end)
            write_end = None
            self.display = ":" + self._read_display_number(read_end)
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

        self.openbox = self._spawn("openbox", ["openbox", "--sm-disable"], env=self.env())
        wait_for("openbox to manage the display", self._window_manager_ready)
        # The first keys a fresh Xvfb gets through XTEST sometimes lose their modifier (about one
        # first Alt+F4 in twelve did nothing here); a lone Shift first has never failed since.
        self.key("shift")

    def _read_display_number(self, fd):
        deadline = time.monotonic() + TIMEOUT
        text = b""
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise HarnessError("Xvfb did not report its display number in time")
            part = os.read(fd, 16)
            if not part:
                raise HarnessError("Xvfb exited before it was ready")
            text += part
        return text.strip().decode()

    def _window_manager_ready(self):
        self._alive(self.openbox, "openbox")
        support = self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        m = re.search(r"window id # (0x[0-9a-f]+)", support)
        # The check window names the manager once it is set up (EWMH).
        return m and "Openbox" in self.x("xprop", "-id", m.group(1), "_NET_WM_NAME", check=False)

    def _spawn(self, label, argv, env=None, **kw):
        log = os.path.join(self.tmp, "%s-%d.log" % (label, len(self._procs)))
        with open(log, "wb") as out:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, env=env, start_new_session=True, **kw)
        self._procs.append((proc, log))
        return proc

    def _stop(self, failed):
        if failed:
            self._report_failure()
        for proc, _ in reversed(self._procs):
            _end(proc)
            for pipe in (proc.stdin, proc.stdout):
                if pipe:
                    pipe.close()
        self._procs.clear()
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def _report_failure(self):
        if self.artefacts and self.display and self.xvfb.poll() is None:
            try:
                os.makedirs(self.artefacts, exist_ok=True)
                path = self._failure_picture()
                self.screenshot().save_png(path)
                print("screen at failure:", path, file=sys.stderr)
            except (HarnessError, OSError, subprocess.SubprocessError) as e:
                print("no screenshot at failure:", e, file=sys.stderr)
        for proc, log in self._procs:
            if proc in (self.xvfb, self.openbox) and proc.poll() is None:
                continue  # their chatter only matters when they died
            with open(log, "rb") as f:
                text = f.read().decode(errors="replace").strip()
            if text:
                print(f"--- output of {' '.join(proc.args)} (pid {proc.pid}):\n{text[-4000:]}",
                      file=sys.stderr)

    def _failure_picture(self):
        return os.path.join(self.artefacts, self.name + "-failure.png")

    @staticmethod
    def _alive(proc, what):
        if proc.poll() is not None:
            raise HarnessError(f"{what} exited early with status {proc.returncode}")

    # -- running things on the display -----------------------------------------------------------

    def env(self, extra=None):
        """The environment of an X client on this display, cut off from the caller's desktop."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "KESTO_", "DBUS_", "WAYLAND_"))
               and k not in ("XAUTHORITY", "SESSION_MANAGER", "DESKTOP_SESSION")}
        env.update(DISPLAY=self.display, HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"), QT_QPA_PLATFORM="xcb",
                   # Without a session bus, libdbus would fork dbus-launch to start one that
                   # outlives the test; a bus address where none listens keeps Qt to itself.
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.runtime, "bus"))
        env.update(extra or {})
        return env

    def x(self, *argv, check=True, timeout=10):
        """Runs an X utility against this display and returns its output."""
        try:
            done = subprocess.run(argv, env=self.env(), stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{argv[0]} did not return within {timeout} s: {argv}") from None
        if check and done.returncode != 0:
            why = done.stderr.decode(errors="replace")
            raise HarnessError(f"{argv} failed ({done.returncode}): {why}")
        return done.stdout.decode(errors="replace")

    def start(self, program, config=None, args=()):
        """Starts `program` with `config` as the text of its board table (KESTO_CONFIG)."""
        extra = {}
        if config is not None:
            path = os.path.join(self.tmp, "boards-%d.conf" % len(self._procs))
            with open(path, "w") as f:
                f.write(config)
            extra["KESTO_CONFIG"] = path
        proc = self._spawn(os.path.basename(program), [program, *args], env=self.env(extra))
        return Program(self, proc, self._procs[-1][1])

    def start_peer(self, argv):
        """Starts a Modbus TCP peer of tests/modbus (`argv`) and waits for it to listen."""
        log = os.path.join(self.tmp, "peer-%d.log" % len(self._procs))
        with open(log, "wb") as err:
            proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=err, start_new_session=True)
        self._procs.append((proc, log))
        return Peer(proc)

    def start_modbus_server(self, port=0):
        """The independent pymodbus server, on `port` (0: a free one)."""
        return self.start_peer(["/usr/bin/python3", "-B", MODBUS_SERVER, "--port", str(port)])

    def screenshot(self):
        try:
            done = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                                  env=self.env(), stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=30)
        except subprocess.TimeoutExpired:
            raise HarnessError("import did not take a screenshot within 30 s") from None
        if done.returncode != 0:
            raise HarnessError("import failed: " + done.stderr.decode(errors="replace"))
        return Image.from_ppm(done.stdout)

    def pointer_away(self):
        """Parks the pointer in the screen's corner, where it hovers over nothing of ours."""
        # Never --sync: it waits for a motion event, which never comes if the pointer is there.
        self.x("xdotool", "mousemove", str(SCREEN[0] - 1), str(SCREEN[1] - 1))

    def click(self, x, y, repeat=1):
        """Moves to the screen point and clicks, in one xdotool run so the two stay in order."""
        self.x("xdotool", "mousemove", str(x), str(y),
               "click", "--repeat", str(repeat), "--delay", "60", "1")

    def clicks(self, points, pause_ms=20):
        """Clicks each screen point in turn, `pause_ms` apart, all in one xdotool run. With no
        pause, Qt missed some of the clicks here (four boxes clicked, none ticked)."""
        argv = ["xdotool"]
        for x, y in points:
            argv += ["mousemove", str(x), str(y), "click", "--delay", str(pause_ms), "1"]
        self.x(*argv)

    def key(self, *keys):
        """Presses keys on whatever has the focus, as a real keyboard would (XTEST)."""
        self.x("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "30", text)

    def active_window(self):
        return int(self.x("xdotool", "getactivewindow", check=False).strip() or 0)

    def primary_selection(self):
        return self.x("xclip", "-o", "-selection", "primary", check=False, timeout=5)

    def visible_windows(self, name=None, pid=None):
        """Visible top-level windows titled exactly `name`, or of process `pid`, or both."""
        argv = ["xdotool", "search", "--onlyvisible"]
        # xdotool matches the pattern case-insensitively, so titles are compared here too.
        argv += ["--pid", str(pid)] if pid is not None else ["--name", "^" + _ere(name) + "$"]
        found = [Window(self, int(w)) for w in self.x(*argv, check=False).split()]
        return [w for w in found if name is None or w.title() == name]


def _end(proc):
    """Stops a process we started, then whatever is left in the session it leads."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        leader = [proc.pid] if proc.poll() is None else []  # a reaped pid may be someone else's
        for pid in leader + _session_members(proc.pid):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            proc.wait(timeout=5)
            if not _session_members(proc.pid):
                return
        except subprocess.TimeoutExpired:
            pass


def _session_members(sid):
    """Live processes of session `sid`, other than its leader (every process we start leads its
    own session, so what it leaves behind is found here)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == sid:
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        state, session = fields[0], int(fields[3])
        if session == sid and state != "Z":
            found.append(int(entry))
    return found


class Program:
    """One run of the program under test."""

    def __init__(self, session, proc, log=None):
        self.session, self.proc, self.pid, self.log = session, proc, proc.pid, log

    def output(self):
        """What it has written so far, stdout and stderr together."""
        with open(self.log, "rb") as f:
            return f.read().decode(errors="replace")

    def running(self):
        return self.proc.poll() is None

    def exit_status(self, timeout=TIMEOUT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(
                f"the program (pid {self.pid}) did not exit within {timeout:g} s") from None

    def leftovers(self):
        """Processes still alive that this run started (the run itself included while it lives)."""
        return ([self.pid] if self.running() else []) + _session_members(self.pid)

    def alive(self):
        """Fails if the program has ended."""
        if not self.running():
            raise HarnessError(f"the program exited early with status {self.proc.returncode}")

    def windows(self):
        """Its visible top-level windows."""
        return [Window(self.session, w.wid, self)
                for w in self.session.visible_windows(pid=self.pid)]

    def main_window(self, timeout=TIMEOUT):
        """Waits for its visible window titled with the panel's caption."""
        def probe():
            self.alive()
            return [w for w in self.windows() if w.title() == CAPTION]

        found = wait_for("the main window to be visible", probe, timeout)
        if len(found) != 1:
            raise HarnessError(f"{len(found)} visible windows are titled {CAPTION!r}")
        return found[0]

    def message_box(self, timeout=TIMEOUT):
        """Waits for a visible window of this run other than the main window: a message box."""
        def probe():
            self.alive()
            return [w for w in self.windows() if w.title() != CAPTION]

        found = wait_for("a message box", probe, timeout)
        if len(found) != 1:
            raise HarnessError(f"{len(found)} message boxes are visible at once")
        return found[0]


class Window:
    """A top-level window, of `program` if known; the coordinates its methods take are relative
    to its client area."""

    def __init__(self, session, wid, program=None):
        self.session, self.wid, self.program = session, wid, program

    def __repr__(self):
        return "Window(0x%x %r)" % (self.wid, self.title())

    def __eq__(self, other):
        return isinstance(other, Window) and self.wid == other.wid

    def _xprop(self, prop):
        return self.session.x("xprop", "-id", str(self.wid), prop, check=False)

    def title(self):
        m = re.search(r'= "(.*)"$', self._xprop("_NET_WM_NAME").strip())
        return re.sub(r"\\(.)", r"\1", m.group(1)) if m else None  # xprop escapes " and \

    def visible(self):
        return "IsViewable" in self.session.x("xwininfo", "-id", str(self.wid), check=False)

    def client_geometry(self):
        """(x, y, width, height) of the client area on the screen."""
        info = self.session.x("xwininfo", "-id", str(self.wid))

        def field(label):
            return int(re.search(label + r":\s+(-?\d+)", info).group(1))

        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def frame_extents(self):
        """(left, right, top, bottom) of the manager's frame; None until the manager set them."""
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self._xprop("_NET_FRAME_EXTENTS"))
        return tuple(int(v) for v in m.groups()) if m else None

    def frame_geometry(self):
        """(x, y, width, height) of the outer frame, title bar included."""
        left, right, top, bottom = self.frame_extents() or (0, 0, 0, 0)
        x, y, w, h = self.client_geometry()
        return (x - left, y - top, w + left + right, h + top + bottom)

    def to_screen(self, x, y):
        cx, cy, _, _ = self.client_geometry()
        return cx + x, cy + y

    def pixel(self, shot, x, y):
        return shot.pixel(*self.to_screen(x, y))

    def crop(self, shot, rect=None):
        """The client area, or a client-relative (x, y, w, h) of it, from a screenshot."""
        cx, cy, w, h = self.client_geometry()
        x, y, w, h = rect or (0, 0, w, h)
        return shot.crop(cx + x, cy + y, w, h)

    def click(self, x, y, repeat=1):
        self.session.click(*self.to_screen(x, y), repeat=repeat)

    def activate(self):
        self.session.x("xdotool", "windowactivate", str(self.wid), check=False)
        wait_for(f"{self!r} to get the focus", lambda: self.session.active_window() == self.wid)

    def key(self, *keys):
        self.activate()
        self.session.key(*keys)

    def wait_pixels(self, expected, what, timeout=TIMEOUT):
        """Polls screenshots until every client point of `expected` {(x, y): '#RRGGBB'} has its
        colour; returns that screenshot. Fails listing the points that never got there."""
        last = {}

        def probe():
            if self.program:
                self.program.alive()
            shot = self.session.screenshot()
            last.clear()
            last.update({p: self.pixel(shot, *p) for p in expected})
            return shot if last == expected else None

        try:
            return wait_for(what, probe, timeout, interval=0.05)
        except HarnessError as e:
            wrong = ", ".join(f"{p}: {last[p]} not {c}"
                              for p, c in expected.items() if last.get(p) != c)
            raise HarnessError(f"{e}; {wrong}") from None

    def message_text(self):
        """The text of a message box. Qt's default style lets the mouse select a message box's
        text, and X puts a selection into PRIMARY: triple-click the text, read PRIMARY."""
        _, _, w, h = self.client_geometry()
        above_buttons = (0, 0, w, h * 55 // 100)
        dark = wait_for(f"text in {self!r}",
                        lambda: self.crop(self.session.screenshot(), above_buttons).dark_pixels())
        # The text stands right of the icon, so the rightmost dark pixel is on one of its glyphs.
        self.click(*max(dark), repeat=3)
        return wait_for(f"the text of {self!r} in PRIMARY", self.session.primary_selection).strip()

    def frame_window(self):
        """The manager's frame around this window: its ancestor that is a child of the root."""
        wid = self.wid
        while True:
            info = self.session.x("xwininfo", "-children", "-id", str(wid))
            m = re.search(r"Parent window id: (0x[0-9a-f]+)(.*)", info)
            if "(the root window)" in m.group(2):
                return wid
            wid = int(m.group(1), 16)

    def close_button(self):
        """Screen centre of the title bar's close button. Openbox draws each button as its own
        small square window in the title bar; the close button is the rightmost one."""
        fx, fy, fw, _ = self.frame_geometry()
        top = self.client_geometry()[1]
        tree = self.session.x("xwininfo", "-tree", "-id", str(self.frame_window()))
        buttons = []
        # A line of the tree: 0x2002f2 (has no name): ()  12x12+393+3  +674+189
        place = r"\):\s+\(.*?\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)"
        for w, h, ax, ay in (map(int, found) for found in re.findall(place, tree)):
            in_title_bar = fy <= ay and ay + h <= top and fx <= ax and ax + w <= fx + fw
            if w == h and 8 <= w <= 32 and in_title_bar:
                buttons.append((ax + w // 2, ay + h // 2))
        if not buttons:
            raise HarnessError(f"no title-bar buttons found around {self!r}")
        return max(buttons)

    def click_close_button(self):
        self.session.click(*self.close_button())


class Peer:
    """A running Modbus TCP peer of tests/modbus: it printed "port N" once it listened, answers
    control lines on stdin ("inputs ADDRESS WORD", "coils ADDRESS") and ends when stdin closes."""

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


def modbus_board(port):
    return f"modbus-tcp://127.0.0.1:{port}?unit=1\n"


# -- driving the panel ----------------------------------------------------------------------------


TWO_SIM_BOARDS = "sim:\nsim:\n"


def indicators(word):
    """The indicators' colours for input word `word`."""
    return {indicator_centre(b): RED if word >> b & 1 else BLACK for b in range(16)}


def box_ticked(client, bit):
    """Whether box `bit` shows its check mark in `client`, a picture of the window's client area
    (Window.crop): the box is drawn light, the mark dark."""
    return bool(client.crop(*check_box_rect(bit)).dark_pixels())


def boxes_word(client):
    """The output word the 16 boxes show in `client`."""
    return sum(1 << b for b in range(16) if box_ticked(client, b))


def start_run(window, bits):
    """Starts a run, ticks the boxes of `bits` and waits for their inputs to come back red."""
    window.click(*centre(BUTTON1))
    for bit in bits:
        window.click(*check_box_centre(bit))
    expected = {indicator_centre(b): RED if b in bits else BLACK for b in range(16)}
    return window.wait_pixels(expected, "the ticked bits to come back red")


# -- the README's picture --------------------------------------------------------------------------


def steady(session, rect):
    """A crop of the screen that two screenshots in a row agree on, or None."""
    first, second = (session.screenshot().crop(*rect) for _ in range(2))
    return second if first.rgb == second.rgb else None


def bit_list(text):
    try:
        bits = sorted({int(b) for b in text.split(",") if b.strip()})
    except ValueError:
        raise argparse.ArgumentTypeError("bits are numbers, as in 0,4,15") from None
    if any(not 0 <= b <= 15 for b in bits):
        raise argparse.ArgumentTypeError("bits are 0 to 15")
    return bits


def screenshot_command(argv):
    parser = argparse.ArgumentParser(
        prog="harness.py screenshot", description="Saves a picture of the window, frame included.")
    parser.add_argument("out", help="PNG file to write")
    parser.add_argument("--program", required=True, help="the kesto-dio-demo binary")
    parser.add_argument("--config", help="board table file (default: two simulated boards)")
    parser.add_argument("--run", action="store_true", help="start an I/O run first")
    parser.add_argument("--tick", type=bit_list, default=[],
                        help="output bits to tick during the run: 0,4,15")
    opts = parser.parse_args(argv)
    if opts.tick and not opts.run:
        parser.error("--tick needs --run")
    config = TWO_SIM_BOARDS
    if opts.config:
        with open(opts.config) as f:
            config = f.read()

    with Session("screenshot") as session:
        program = session.start(os.path.abspath(opts.program), config)
        window = program.main_window()
        window.wait_pixels({indicator_centre(b): BLACK for b in range(16)}, "the window's paint")
        if opts.run:
            start_run(window, opts.tick)
        session.pointer_away()  # no hover highlight in the picture
        fx, fy, fw, fh = window.frame_geometry()
        picture = wait_for("the window to settle", lambda: steady(session, (fx, fy, fw, fh)))
        picture.save_png(opts.out)
        window.key("alt+F4")
        program.exit_status()
    print(opts.out)


def main():
    if len(sys.argv) < 2 or sys.argv[1] != "screenshot":
        sys.exit("usage: harness.py screenshot OUT.png --program BIN"
                 " [--config FILE] [--run] [--tick 0,4,15]")
    screenshot_command(sys.argv[2:])


if __name__ == "__main__":
    main()
