#!/usr/bin/python3
"""End-to-end cases for screen readers: the real program under Xvfb and openbox, with a D-Bus
session bus of its own (the script runs itself under dbus-run-session) and the accessibility bus
on it, read through AT-SPI (pyatspi) as a screen reader reads it.

    accessibility_e2e.py --program BIN [--artefacts DIR] CASE
    accessibility_e2e.py --list
"""

import os
import signal
import sys

# The harness is shared with the benchmarks, one folder up.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import HarnessError, wait_for
from harness.panel import TWO_SIM_BOARDS, check_box_centre, start_run
from harness.peers import modbus_board
from harness.runner import check, ends_cleanly, main
from harness.screenreader import SPEAKING, Reader, bus_session, on_private_bus

# What a screen reader says for each focusable object it reaches, by role.
FOCUSABLE = (
    [("push button", "Active"), ("push button", "Exit"), ("text", "Total boards"),
     ("text", "Active board")]
    + [("check box", f"Output bit {b}") for b in range(16)]
    # A list's edit field and its drop-down list say the list's role.
    + [(part, role) for role in ("Port", "Output channel SA", "Input channel RA")
       for part in ("text", "list")]
)


def start_speaking(case, session, reader, config=TWO_SIM_BOARDS):
    """Starts the program speaking to the accessibility bus; returns it, its window and its
    root object there."""
    program, window = case.start(session, config, env=SPEAKING)
    return program, window, reader.application(program)


def indicators(reader, app):
    """The 16 indicators' objects, by bit: the objects named "Input bit N, ..."."""
    found = {}
    for obj, _ in reader.objects(app):
        words = obj.name.split(",")[0].split()
        if words[:2] == ["Input", "bit"] and len(words) == 3:
            found[int(words[2])] = obj
    check(sorted(found) == list(range(16)), f"indicators on the bus: bits {sorted(found)}")
    return found


def wait_said(obj, text, what):
    seen = []

    def probe():
        seen[:] = [obj.name]
        return seen[0] == text

    try:
        wait_for(what, probe)
    except HarnessError as e:
        raise HarnessError(f"{e}: it says {seen[0]!r}, not {text!r}") from None


# -- cases ---------------------------------------------------------------------------------------


def every_focusable_object_has_a_name(case):
    with bus_session(case) as session:
        reader = Reader(session)
        program, window, app = start_speaking(case, session, reader)
        heard = []
        for obj, parent in reader.objects(app):
            if reader.focusable(obj):
                heard.append((reader.role(obj), obj.name, reader.role(parent) if parent else None))
        nameless = [(role, up) for role, name, up in heard if not name.strip()]
        check(not nameless, f"focusable objects without a name (role, parent's role): {nameless}")
        said = {(role, name) for role, name, _ in heard}
        unheard = [want for want in FOCUSABLE if want not in said]
        check(not unheard, f"not heard (role, name): {unheard}; heard {sorted(said)}")
        # The edit fields belong to their lists: each is a child of a combo box.
        for role, name, up in heard:
            if role == "text" and name in ("Port", "Output channel SA", "Input channel RA"):
                check(up == "combo box", f"the edit field {name!r} sits in a {up!r}")
        window.key("alt+F4")
        ends_cleanly(program)


def labels(reader, obj):
    """The names of the objects `obj` is labelled by."""
    found = []
    for relation in obj.getRelationSet():
        if relation.getRelationType() == reader.pyatspi.RELATION_LABELLED_BY:
            found += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return found


def settings_are_labelled_and_decorations_left_out(case):
    with bus_session(case) as session:
        reader = Reader(session)
        program, window, app = start_speaking(case, session, reader)
        every = list(reader.objects(app))
        # Qt names a combo box by its text, so its label is the name a screen reader says.
        lists = [obj for obj, _ in every if reader.role(obj) == "combo box"]
        heard = sorted(name for obj in lists for name in labels(reader, obj) if name.endswith(":"))
        check(heard == ["Input channel RA:", "Output channel SA:", "Port:"],
              f"the lists are labelled by {heard}")
        said = {obj.name for obj, _ in every if reader.role(obj) == "label"}
        for text in ("Total boards:", "Active board:"):
            check(text in said, f"no label {text!r} among {sorted(said)}")
        # The input group holds its 16 indicators and its two rows of digits, nothing unnamed.
        group = next(obj for obj, _ in every if obj.name == "RAn ( Digital Input ) Status")
        kids = [(reader.role(group[i]), group[i].name) for i in range(group.childCount)]
        images = [name for role, name in kids if role == "image"]
        check(images == [f"Input bit {b}, off" for b in range(16)], f"indicators: {images}")
        check(len(kids) == 18 and all(name.strip() for _, name in kids),
              f"the input group holds {kids}")
        window.key("alt+F4")
        ends_cleanly(program)


def indicators_say_their_state(case):
    with bus_session(case) as session:
        reader = Reader(session)
        program, window, app = start_speaking(case, session, reader)
        bits = indicators(reader, app)
        for bit, obj in bits.items():
            check(obj.name == f"Input bit {bit}, off", f"at start indicator {bit} says {obj.name!r}")
        start_run(window, [0])
        wait_said(bits[0], "Input bit 0, on", "indicator 0 to say it is on after a tick")
        check(bits[1].name == "Input bit 1, off", f"indicator 1 says {bits[1].name!r}")
        window.click(*check_box_centre(0))
        wait_said(bits[0], "Input bit 0, off", "indicator 0 to say it is off again")
        window.key("alt+F4")
        ends_cleanly(program)


def indicator_says_no_reading_without_the_board(case):
    with bus_session(case) as session:
        reader = Reader(session)
        server = session.start_modbus_server()
        program, window, app = start_speaking(case, session, reader, modbus_board(server.port))
        bits = indicators(reader, app)
        server.set_inputs(0, 0x0001)
        start_run(window, [])  # the server, not the boxes, sets the inputs
        wait_said(bits[0], "Input bit 0, on", "indicator 0 to say the server's input")
        server.signal(signal.SIGKILL)
        wait_said(bits[0], "Input bit 0, no reading", "indicator 0 to say there is no reading")
        window.key("alt+F4")
        ends_cleanly(program)


CASES = {
    "every_focusable_object_has_a_name": every_focusable_object_has_a_name,
    "settings_are_labelled_and_decorations_left_out":
        settings_are_labelled_and_decorations_left_out,
    "indicators_say_their_state": indicators_say_their_state,
    "indicator_says_no_reading_without_the_board": indicator_says_no_reading_without_the_board,
}


if __name__ == "__main__":
    if "--list" not in sys.argv:
        on_private_bus()
    sys.exit(main(__doc__, CASES))
