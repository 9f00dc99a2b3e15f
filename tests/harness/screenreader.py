"""What a screen reader hears: the accessibility bus (AT-SPI) of a session, and the program's
objects on it read through pyatspi, as a screen reader reads them.

The session needs a D-Bus session bus of its own (the case runs under dbus-run-session); the
bus launcher started here registers the accessibility bus on it, and a Qt program started with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 puts its objects there."""

import os
import shutil
import sys

from . import HarnessError, wait_for

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SPEAKING = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}  # the program's environment
ROLE_SPELLINGS = {"button": "push button"}
PRIVATE_BUS = "E2E_PRIVATE_SESSION_BUS"  # set once a script runs under its own bus


def on_private_bus():
    """Runs the calling script again under a session bus of its own, unless it already is:
    nothing reaches the caller's desktop, and the bus ends with the run. Returns only when the
    script is on its bus; exits with the skip status where there is no dbus-run-session."""
    if os.environ.get(PRIVATE_BUS):
        return
    runner = shutil.which("dbus-run-session")
    if not runner:
        print("SKIPPED: no dbus-run-session (dbus-daemon)")
        sys.exit(77)
    os.environ[PRIVATE_BUS] = "1"
    os.execv(runner, [runner, "--", sys.executable, "-B", *sys.argv])


def bus_session(case, *more_missing):
    """The case's session, its programs on this run's session bus; skips the case where no
    screen reader could listen (or where one of `more_missing`, each a missing() of its own,
    says why not)."""
    from .runner import Skip

    for why in (missing(), *(m() for m in more_missing)):
        if why:
            raise Skip(why)
    return case.session(session_bus=True)


def missing():
    """Why no screen reader can listen here, or None."""
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return "no D-Bus session bus (run under dbus-run-session)"
    if not os.access(BUS_LAUNCHER, os.X_OK):
        return f"no {BUS_LAUNCHER} (at-spi2-core)"
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        return "no pyatspi (python3-pyatspi)"
    return None


class Reader:
    """The accessibility bus of `session`, and the objects of its programs."""

    def __init__(self, session):
        self.session = session
        session.start_service("at-spi-bus-launcher", [BUS_LAUNCHER, "--launch-immediately"])
        import pyatspi

        self.pyatspi = pyatspi

    def application(self, program):
        """The program's root object, once it is on the bus."""
        desktop = self.pyatspi.Registry.getDesktop(0)

        def probe():
            program.alive()
            found = [desktop[i] for i in range(desktop.childCount)]
            return [a for a in found if a is not None and a.get_process_id() == program.pid]

        apps = wait_for("the program's objects on the accessibility bus", probe)
        if len(apps) != 1:
            raise HarnessError(f"{len(apps)} applications of pid {program.pid} on the bus")
        return apps[0]

    def objects(self, root):
        """Every object below `root`, depth first, as (object, its parent)."""
        stack = [(root, None)]
        while stack:
            node, parent = stack.pop()
            yield node, parent
            stack.extend((node[i], node) for i in reversed(range(node.childCount)))

    def focusable(self, obj):
        return obj.getState().contains(self.pyatspi.STATE_FOCUSABLE)

    def role(self, obj):
        """The role's name, in one spelling across releases: Qt 6.8 (Debian 13) calls a push
        button "button"."""
        name = obj.getRoleName()
        return ROLE_SPELLINGS.get(name, name)
