"""A table of cases, one case a process: what a case gets, the checks cases share, and the
command line every table shares (CTest adds one test per case, from --list)."""

import argparse
import os
import traceback

from . import HarnessError, wait_for
from .panel import TWO_SIM_BOARDS, main_window, painted
from .session import Session


class Case:
    """What a case gets: its name, the program's path and where pictures go; a script's own
    options are attributes too."""

    def __init__(self, name, program, artefacts, **options):
        self.name, self.program, self.artefacts = name, program, artefacts
        self.__dict__.update(options)

    def session(self, **kw):
        return Session(self.name, self.artefacts, **kw)

    def start(self, session, config=TWO_SIM_BOARDS, args=(), env=None):
        """Starts the program and waits for its window, painted, with the pointer out of the way."""
        session.pointer_away()
        program = session.start(self.program, config, args, env)
        window = main_window(program)
        painted(window)
        return program, window

    def save(self, image, suffix):
        if self.artefacts:
            os.makedirs(self.artefacts, exist_ok=True)
            image.save_png(os.path.join(self.artefacts, f"{self.name}-{suffix}.png"))


SKIPPED = 77  # the exit status of a case that cannot run here (CTest's SKIP_RETURN_CODE)


class Skip(Exception):
    """Raised by a case that cannot run on this machine; its message says why."""


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def ends_cleanly(program):
    status = program.exit_status()
    check(status == 0, f"the program exited with status {status}, not 0")
    left = program.leftovers()
    check(not left, f"processes left behind: {left}")


def wait_equal(what, probe, expected):
    """Waits until probe() == expected; a timeout names the last value seen."""
    seen = []

    def matches():
        seen[:] = [probe()]
        return seen[0] == expected

    try:
        wait_for(what, matches)
    except HarnessError as e:
        raise HarnessError(f"{e}: last saw {seen[0]!r}, not {expected!r}") from None


def main(doc, cases, options=(), files=()):
    """The command of a table of cases: runs the case it names, or prints the names (--list).
    `options` are a script's own, as (flag, add_argument keywords); `files` names those of them
    that give a file no case can do without (--program always does). Returns the exit status."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--program", help="the kesto-dio-demo binary")
    parser.add_argument("--artefacts", help="folder for screenshots")
    parser.add_argument("case", nargs="?", choices=sorted(cases))
    for flag, kw in options:
        parser.add_argument(flag, **kw)
    opts = vars(parser.parse_args())
    if opts.pop("list"):
        print("\n".join(cases))
        return 0
    files = ("program", *files)
    missing = [f"--{name.replace('_', '-')}" for name in files if not opts[name]]
    if not opts["case"] or missing:
        parser.error("a case and " + ", ".join(missing or ["--program"]) + " are needed")
    opts.update({name: os.path.abspath(opts[name]) for name in files})
    name = opts.pop("case")
    try:
        cases[name](Case(name, opts.pop("program"), opts.pop("artefacts"), **opts))
    except AssertionError:
        traceback.print_exc()
        print(f"FAILED {name}")
        return 1
    except Skip as e:
        print(f"SKIPPED {name}: {e}")
        return SKIPPED
    print(f"PASSED {name}")
    return 0
