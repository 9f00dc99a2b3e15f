#!/usr/bin/python3
"""End-to-end cases on Wayland: the real program under a headless weston, its window against the
same program's window under X, and what it does where Qt's Wayland platform plugin is missing.

    wayland_e2e.py --program BIN --qt-plugins DIR [--artefacts DIR] CASE
    wayland_e2e.py --list

Under Wayland Qt draws the window's frame itself and no client may place its window, so what has
to match X is the window's outer size (the layout's, frame included, under both) and every pixel
of its client area but the start button's focus look (no keyboard reaches a headless weston): Qt's
frame is thicker than the X window manager's, so the client area under Wayland is smaller, and the
part of the X client area it lacks holds nothing but background.
Weston's headless backend has no input seat, so nothing here clicks or types.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

# The harness is shared with the benchmarks, one folder up.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import TIMEOUT, HarnessError, wait_for
from harness.image import Image
from harness.panel import (ALL_BLACK, BUTTON1, CAPTION, TWO_SIM_BOARDS, has_text, main_window,
                           painted)
from harness.processes import end
from harness.runner import Skip, check, main

BACKGROUND = "#408080"  # the form's colour, all round the edge of its client area
DESKTOP = "#102030"  # weston's background, a colour the panel does not use
PACKAGE_LINE = ("kesto-dio-demo: Qt's Wayland platform plugin is not installed, and without it "
                "there is no display to draw on here: install the package qt6-wayland")


def bounding_box(image, match):
    """(x, y, w, h) of the pixels whose colour `match` accepts, or None."""
    xs, ys = [], []
    for i in range(0, len(image.rgb), 3):
        if match("#%02X%02X%02X" % tuple(image.rgb[i : i + 3])):
            xs.append(i // 3 % image.width)
            ys.append(i // 3 // image.width)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def inside(rect, x, y):
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def clean_env(home, runtime, extra):
    """A bare environment, nothing of the caller's desktop in it, plus `extra`."""
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG") or k.startswith("LC_")}
    # A bus address where none listens: no D-Bus autolaunch that would outlive the case.
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(runtime, "bus"))
    env.update(extra)
    return env


class Weston:
    """A headless weston on a socket of its own, with the screenshot protocol (--debug), and the
    programs started on it. Leaving it stops them and weston by their process ids."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.home = os.path.join(tmp, "home")
        self.runtime = os.path.join(tmp, "wayland-runtime")
        self.socket = "kesto-e2e"
        self.log = os.path.join(tmp, "weston.log")
        self.procs = []

    def __enter__(self):
        for tool in ("weston", "weston-screenshooter"):
            if not shutil.which(tool):
                raise Skip(f"{tool} is not installed (package weston)")
        os.makedirs(self.home, exist_ok=True)
        os.mkdir(self.runtime, 0o700)
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.tmp, "weston.ini")
        with open(config, "w") as f:
            f.write("[core]\nidle-time=0\n[shell]\npanel-position=none\n"
                    f"background-color=0xff{DESKTOP[1:]}\n")
        # Without a renderer named the headless backend draws nothing at all; weston 12 and later
        # name it with --renderer.
        usage = subprocess.run(["weston", "--help"], capture_output=True, text=True).stdout
        renderer = "--renderer=pixman" if "--renderer" in usage else "--use-pixman"
        try:
            self.weston = self.spawn(["weston", "--backend=headless-backend.so", renderer,
                                      "--debug", f"--socket={self.socket}", f"--config={config}",
                                      "--width=1024", "--height=768"], self.log)
            socket = os.path.join(self.runtime, self.socket)
            wait_for("weston to listen or end",
                     lambda: os.path.exists(socket) or self.weston.poll() is not None)
            if self.weston.poll() is not None:
                raise Skip(f"weston cannot start here: {tail(self.log)}")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, kind, value, tb):
        for proc in reversed(self.procs):
            end(proc)
        if kind is not None and kind is not Skip:
            print(f"--- weston's output:\n{tail(self.log, 4000)}", file=sys.stderr)

    def spawn(self, argv, log, extra=None):
        with open(log, "wb") as out:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True,
                                    env=clean_env(self.home, self.runtime,
                                                  {"WAYLAND_DISPLAY": self.socket, **(extra or {})}))
        self.procs.append(proc)
        return proc

    def screenshot(self):
        shots = os.path.join(self.tmp, "shots")
        os.makedirs(shots, exist_ok=True)
        for old in glob.glob(os.path.join(shots, "*")):
            os.remove(old)
        done = subprocess.run(["weston-screenshooter"], cwd=shots, capture_output=True,
                              env=clean_env(self.home, self.runtime,
                                            {"WAYLAND_DISPLAY": self.socket}), timeout=30)
        taken = glob.glob(os.path.join(shots, "*.png"))
        if done.returncode != 0 or len(taken) != 1:
            raise HarnessError(f"weston-screenshooter failed ({done.returncode}): "
                               + done.stderr.decode(errors="replace"))
        ppm = subprocess.run(["convert", taken[0], "-depth", "8", "ppm:-"], capture_output=True,
                             check=True, timeout=30).stdout
        return Image.from_ppm(ppm)


def tail(path, chars=400):
    with open(path, "rb") as f:
        return f.read().decode(errors="replace").strip()[-chars:]


def wayland_window(weston, program):
    """Waits for the panel's window on weston, painted and still: (screenshot, outer rectangle,
    client rectangle)."""
    seen = []

    def settled():
        if program.poll() is not None:
            raise HarnessError(f"the program exited early with status {program.returncode}")
        shot = weston.screenshot()
        client = bounding_box(shot, lambda c: c == BACKGROUND)
        seen.append(shot)
        if not client or len(seen) < 2 or seen[-2].rgb != shot.rgb:
            return None
        for (x, y), colour in ALL_BLACK.items():
            if shot.pixel(client[0] + x, client[1] + y) != colour:
                return None
        return shot, bounding_box(shot, lambda c: c != DESKTOP), client

    return wait_for("the window to be painted on weston and to stay the same", settled)


def x_window(case):
    """The panel on a private X display under openbox: (client picture, outer size)."""
    with case.session() as session:
        session.pointer_away()
        program = session.start(case.program, TWO_SIM_BOARDS)
        window = main_window(program)
        shot = painted(window)
        client, outer = window.crop(shot), window.frame_geometry()[2:]
        window.key("alt+F4")
        check(program.exit_status() == 0, "the program did not end cleanly under X")
    return client, outer


def same_window_as_under_x(case, tmp, wrapper=(), extra=None):
    x_client, x_outer = x_window(case)
    config = os.path.join(tmp, "boards.conf")
    with open(config, "w") as f:
        f.write(TWO_SIM_BOARDS)
    log = os.path.join(tmp, "panel.log")
    with Weston(tmp) as weston:
        program = weston.spawn([*wrapper, case.program], log,
                               {"KESTO_CONFIG": config, **(extra or {})})
        try:
            shot, outer, client = wayland_window(weston, program)
        except HarnessError:
            print(f"--- the program's output:\n{tail(log, 4000)}", file=sys.stderr)
            raise
        case.save(shot.crop(*outer), "window")
        check(program.poll() is None, "the program ended on its own")
    said = tail(log, 4000)
    check("kesto:" not in said, f"the driver reported a problem: {said}")

    check(outer[2:] == x_outer, f"outer size {outer[2:]} under Wayland, {x_outer} under X")
    wl_client = shot.crop(*client)
    check(wl_client.width <= x_client.width and wl_client.height <= x_client.height,
          f"the client area under Wayland, {client[2:]}, is larger than under X, "
          f"{(x_client.width, x_client.height)}")
    # Under X the window manager activates the window and the start button shows the keyboard
    # focus; a compositor without a seat gives no window the keyboard, so that button alone looks
    # different, but it must show its caption in black, enabled, as under X.
    different = [(x, y) for y in range(wl_client.height) for x in range(wl_client.width)
                 if not inside(BUTTON1, x, y) and wl_client.pixel(x, y) != x_client.pixel(x, y)]
    check(not different,
          f"{len(different)} client pixels differ from those under X, the first at {different[:1]}")
    check(has_text(wl_client.crop(*BUTTON1)), "the start button shows no enabled caption")
    lost = [(x, y) for y in range(x_client.height) for x in range(x_client.width)
            if (x >= wl_client.width or y >= wl_client.height)
            and x_client.pixel(x, y) != BACKGROUND]
    check(not lost, f"the layout reaches into the strip Qt's frame takes, at {lost[:1]}")


def window_matches_x(case):
    with tempfile.TemporaryDirectory(prefix="kesto-wayland-") as tmp:
        same_window_as_under_x(case, tmp)


# -- the platform plugin missing -------------------------------------------------------------------


def without_wayland_plugin(qt_plugins, tmp):
    """The command to put before a program to run it in a mount namespace of its own, where Qt's
    platform plugin folder holds no Wayland plugin: a copy of the folder without it is mounted
    over it."""
    if os.geteuid() != 0:
        raise Skip("hiding Qt's Wayland plugin needs root (a bind mount)")
    if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        raise Skip("no mount namespace can be made here (unshare --mount)")
    platforms = os.path.join(qt_plugins, "platforms")
    copy = os.path.join(tmp, "platforms-without-wayland")
    os.mkdir(copy)
    for plugin in glob.glob(os.path.join(platforms, "*.so")):
        if not os.path.basename(plugin).startswith("libqwayland"):
            shutil.copy(plugin, copy)
    return ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
            'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", copy, platforms]


def _names_package(env):
    def run(case):
        with tempfile.TemporaryDirectory(prefix="kesto-wayland-") as tmp:
            home, runtime = os.path.join(tmp, "home"), os.path.join(tmp, "runtime")
            os.mkdir(home)
            os.mkdir(runtime, 0o700)
            argv = [*without_wayland_plugin(case.qt_plugins, tmp), case.program]
            try:
                done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                                      env=clean_env(home, runtime, env), timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                raise HarnessError(f"the program did not end within {TIMEOUT:g} s") from None
            said = done.stderr.decode(errors="replace")
            check(done.returncode == 1, f"exit status {done.returncode}, not 1; it said {said!r}")
            check(said == PACKAGE_LINE + "\n", f"it said {said!r}")
            check(not done.stdout, f"it wrote {done.stdout!r} on standard output")

    return run


def _falls_back_to_x(env):
    def run(case):
        with tempfile.TemporaryDirectory(prefix="kesto-wayland-") as tmp:
            wrapper = without_wayland_plugin(case.qt_plugins, tmp)
            with case.session() as session:
                session.pointer_away()
                # The session gives its programs QT_QPA_PLATFORM=xcb; Qt takes an empty one as
                # none.
                program = session.start(wrapper[0], TWO_SIM_BOARDS, [*wrapper[1:], case.program],
                                        {"QT_QPA_PLATFORM": "", **env})
                window = main_window(program)
                check(window.title() == CAPTION, f"caption {window.title()!r}")
                painted(window)
                window.key("alt+F4")
                check(program.exit_status() == 0, "the program did not end cleanly")
                check(PACKAGE_LINE not in program.output(), "it named the package all the same")

    return run


def plugin_on_qt_plugin_path(case):
    """Qt also looks in each folder of QT_PLUGIN_PATH, and so must the panel."""
    with tempfile.TemporaryDirectory(prefix="kesto-wayland-") as tmp:
        own = os.path.join(tmp, "own-plugins")
        os.makedirs(os.path.join(own, "platforms"))
        for plugin in glob.glob(os.path.join(case.qt_plugins, "platforms", "libqwayland*.so")):
            shutil.copy(plugin, os.path.join(own, "platforms"))
        same_window_as_under_x(case, tmp, without_wayland_plugin(case.qt_plugins, tmp),
                               {"QT_PLUGIN_PATH": own})


CASES = {
    "window_matches_x": window_matches_x,
    "plugin_on_qt_plugin_path": plugin_on_qt_plugin_path,
}
NO_X = {"WAYLAND_DISPLAY": "wayland-0"}
for _name, _env in {
    "display": NO_X,
    "session_type": {"XDG_SESSION_TYPE": "wayland"},
    "display_blank_x": {**NO_X, "DISPLAY": ""},
    # Qt tries no other platform than the one asked for, whatever X display there is.
    "asked_for_with_x": {**NO_X, "QT_QPA_PLATFORM": "wayland", "DISPLAY": ":0"},
    "asked_for_then_x_without_x": {**NO_X, "QT_QPA_PLATFORM": "wayland-egl;xcb:nograb"},
}.items():
    CASES[f"no_plugin_{_name}_names_package"] = _names_package(_env)
for _name, _env in {
    "display": NO_X,
    "asked_for_wayland_then_x": {**NO_X, "QT_QPA_PLATFORM": "wayland;xcb"},
}.items():
    CASES[f"no_plugin_{_name}_falls_back_to_x"] = _falls_back_to_x(_env)


if __name__ == "__main__":
    sys.exit(main(__doc__, CASES, options=[("--qt-plugins", {"help": "Qt's plugin folder"})],
                  files=["qt_plugins"]))
