"""A private X display with openbox managing it, and the programs started on it."""

import contextlib
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

from . import TIMEOUT, HarnessError, wait_for
from .image import Image
from .peers import modbus_server_argv, start_peer
from .processes import end, session_members
from .window import Window

SCREEN = (1024, 768)


def _ere(text):
    """`text` as a POSIX extended regular expression matching it literally (xdotool's --name)."""
    return "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in text)


class Session:
    """A private X display with openbox managing it, and the programs started on it.

    Use as a context manager: leaving it stops every process it started, by pid, and removes its
    temporary directory. When leaving by an error and `artefacts` is set, the screen is saved as
    `<name>-failure.png` there and the programs' output is printed. Its programs get no session
    bus unless `session_bus` is set: then they share the caller's, which must be private to the
    caller (dbus-run-session).
    """

    def __init__(self, name="e2e", artefacts=None, session_bus=False):
        self.name, self.artefacts, self.session_bus = name, artefacts, session_bus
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
        # A fresh Xvfb can drop the modifier of the first keys it gets through XTEST, so a key
        # without consequence goes first.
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
        if self.openbox.poll() is not None:
            raise HarnessError(f"openbox exited early with status {self.openbox.returncode}")
        support = self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        m = re.search(r"window id # (0x[0-9a-f]+)", support)
        # The check window names the manager once it is set up (EWMH).
        return m and "Openbox" in self.x("xprop", "-id", m.group(1), "_NET_WM_NAME", check=False)

    def _log(self, label):
        return os.path.join(self.tmp, "%s-%d.log" % (label, len(self._procs)))

    def _spawn(self, label, argv, env=None, **kw):
        log = self._log(label)
        with open(log, "wb") as out:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, env=env, start_new_session=True, **kw)
        self._procs.append((proc, log))
        return proc

    def _stop(self, failed):
        if failed:
            self._report_failure()
        for proc, _ in reversed(self._procs):
            end(proc)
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

    # -- running things on the display -----------------------------------------------------------

    def env(self, extra=None):
        """The environment of an X client on this display, cut off from the caller's desktop."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "KESTO_", "DBUS_", "WAYLAND_"))
               and k not in ("XAUTHORITY", "SESSION_MANAGER", "DESKTOP_SESSION")}
        env.update(DISPLAY=self.display, HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"), QT_QPA_PLATFORM="xcb")
        if self.session_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        else:
            # Without a session bus, libdbus would fork dbus-launch to start one that outlives
            # the test; a bus address where none listens keeps Qt to itself.
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.runtime, "bus")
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

    def write_config(self, text):
        """A board table file with `text` in this session's directory; returns its path."""
        path = os.path.join(self.tmp, "boards-%d.conf" % len(self._procs))
        with open(path, "w") as f:
            f.write(text)
        return path

    def start(self, program, config=None, args=(), env=None):
        """Starts `program` with `config` as the text of its board table (KESTO_CONFIG) and the
        variables of `env` added to its environment."""
        extra = dict(env or {})
        if config is not None:
            extra["KESTO_CONFIG"] = self.write_config(config)
        proc = self._spawn(os.path.basename(program), [program, *args], env=self.env(extra))
        return Program(self, proc, self._procs[-1][1])

    def start_service(self, label, argv, extra=None):
        """Starts a helper the programs need on this display (a bus, a daemon), with the
        variables of `extra` added to its environment."""
        return self._spawn(label, argv, env=self.env(extra))

    def start_peer(self, argv):
        """Starts a Modbus TCP peer (`argv`) and waits for it to listen."""
        log = self._log("peer")
        peer = start_peer(argv, log)
        self._procs.append((peer.proc, log))
        return peer

    def start_modbus_server(self, port=0):
        """The independent pymodbus server, on `port` (0: a free one)."""
        return self.start_peer(modbus_server_argv(port))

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

    def steady(self, rect):
        """A crop of the screen that two screenshots in a row agree on, or None."""
        first, second = (self.screenshot().crop(*rect) for _ in range(2))
        return second if first.rgb == second.rgb else None

    def pointer_away(self):
        """Parks the pointer in the screen's corner, where it hovers over nothing of ours."""
        # Never --sync: it waits for a motion event, which never comes if the pointer is there.
        self.x("xdotool", "mousemove", str(SCREEN[0] - 1), str(SCREEN[1] - 1))

    def click(self, x, y, repeat=1):
        """Moves to the screen point and clicks, in one xdotool run so the two stay in order."""
        self.x("xdotool", "mousemove", str(x), str(y),
               "click", "--repeat", str(repeat), "--delay", "60", "1")

    def clicks(self, points, pause_ms=20):
        """Clicks each screen point in turn, `pause_ms` apart, all in one xdotool run: Qt can
        miss clicks that come without a pause between them."""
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


class Program:
    """One run of a program on a session's display."""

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
        return ([self.pid] if self.running() else []) + session_members(self.pid)

    def alive(self):
        """Fails if the program has ended."""
        if not self.running():
            raise HarnessError(f"the program exited early with status {self.proc.returncode}")

    def windows(self):
        """Its visible top-level windows."""
        return [Window(self.session, w.wid, self)
                for w in self.session.visible_windows(pid=self.pid)]

    def only_window(self, what, match, timeout=TIMEOUT):
        """Waits for its visible windows whose title `match` accepts; fails unless one is."""
        def probe():
            self.alive()
            return [w for w in self.windows() if match(w.title())]

        found = wait_for(what, probe, timeout)
        if len(found) != 1:
            raise HarnessError(f"{len(found)} windows at once, waiting for {what}: {found}")
        return found[0]
