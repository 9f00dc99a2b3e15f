#!/usr/bin/python3
"""End-to-end cases: the real program with the real driver library on simulated boards, each in
its own X server under openbox, driven by the mouse and keyboard and checked by screen pixels.

    panel_e2e.py --program BIN [--artefacts DIR] CASE
    panel_e2e.py --list
"""

import argparse
import os
import sys
import traceback

from harness import (BLACK, BUTTON1, BUTTON2, CAPTION, ESELECT, GROUP1, GROUP2, GROUP3, RED,
                     TWO_SIM_BOARDS, HarnessError, Session, centre, check_box_centre,
                     indicator_centre, start_run, wait_for)

OUTER_FRAME = (280, 185, 411, 292)
COLOURS = {  # form-client points clear of text, borders and children
    (5, 5): "#408080",  # window background, left of and above every control
    (400, 260): "#408080",  # right of and below every control
    (GROUP1[0] + 33, GROUP1[1] + 50): "#00FF00",  # between check boxes 0 and 1, under their row
    (GROUP2[0] + 35, GROUP2[1] + 51): "#FFFF00",  # between the discs of bits 0 and 1
    (GROUP3[0] + 12, GROUP3[1] + 78): "#FF8040",  # left of the "Port :" label
}
ALL_BLACK = {indicator_centre(b): BLACK for b in range(16)}
OPEN_ERROR = "KESTO-10/20 device driver Open Error!!"


def only_red(*bits):
    return {indicator_centre(b): RED if b in bits else BLACK for b in range(16)}


class Case:
    """What a case gets: the display, the program path and where pictures go."""

    def __init__(self, name, program, artefacts):
        self.name, self.program, self.artefacts = name, program, artefacts

    def session(self):
        return Session(self.name, self.artefacts)

    def start(self, session, config=TWO_SIM_BOARDS, args=()):
        """Starts the program and waits for its window, painted, with the pointer out of the way."""
        session.pointer_away()
        program = session.start(self.program, config, args)
        window = program.main_window()
        window.wait_pixels(ALL_BLACK, "the indicators to be painted")
        return program, window

    def save(self, image, suffix):
        if self.artefacts:
            os.makedirs(self.artefacts, exist_ok=True)
            image.save_png(os.path.join(self.artefacts, f"{self.name}-{suffix}.png"))


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def ends_cleanly(program):
    status = program.exit_status()
    check(status == 0, f"the program exited with status {status}, not 0")
    left = program.leftovers()
    check(not left, f"processes left behind: {left}")


def crop_of(window, rect):
    return window.crop(window.session.screenshot(), rect)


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


def has_text(image):
    """Black glyphs are there. A disabled button draws its caption grey, so this tells an
    enabled button from a disabled one whatever its focus or hover look."""
    return bool(image.dark_pixels())


def wait_enabled(window, rect, enabled, what):
    wait_for(what, lambda: has_text(crop_of(window, rect)) == enabled)


def text_width(image):
    xs = [x for x, _ in image.dark_pixels()]
    return max(xs) - min(xs) + 1 if xs else 0


def type_into_eselect(window, text):
    window.click(*centre(ESELECT))
    window.session.key("ctrl+a")
    window.session.type(text)


# -- cases ---------------------------------------------------------------------------------------


def _window_layout(args):
    def run(case):
        with case.session() as session:
            program, window = case.start(session, args=args)
            check(window.title() == CAPTION, f"caption {window.title()!r}")
            wait_equal("the outer frame to reach its place and size", window.frame_geometry,
                       OUTER_FRAME)
            shot = window.wait_pixels({**COLOURS, **ALL_BLACK}, "the layout's colours")
            case.save(shot.crop(*window.frame_geometry()), "window")
            check(has_text(window.crop(shot, BUTTON1)), "the start button shows no enabled caption")
            check(has_text(window.crop(shot, BUTTON2)), "the exit button shows no enabled caption")
            window.click_close_button()
            ends_cleanly(program)

    return run


def second_copy_runs(case):
    """Nothing looks for a running copy: two run side by side, each with its own window."""
    with case.session() as session:
        first, first_window = case.start(session)
        second, second_window = case.start(session)
        check(first_window != second_window, "both copies show the same window")
        start_run(second_window, [1])
        second_window.click_close_button()
        ends_cleanly(second)
        check(first.running(), "closing the second copy ended the first")
        first_window.key("alt+F4")
        ends_cleanly(first)


def _close_by(how, running):
    def run(case):
        with case.session() as session:
            program, window = case.start(session)
            if running:
                start_run(window, [3])
            if how == "alt_f4":
                window.key("alt+F4")
            elif how == "close_button":
                window.click_close_button()
            else:
                window.click(*centre(BUTTON2))
            ends_cleanly(program)

    return run


def run_loops_outputs_back(case):
    """Default eSA 0 and eRA 8: the simulated board reads output channel 0 back on input 8."""
    with case.session() as session:
        program, window = case.start(session)
        check(has_text(crop_of(window, BUTTON2)), "the exit button looks disabled at start")

        window.click(*centre(BUTTON1))
        wait_enabled(window, BUTTON2, False, "the exit button to be disabled by the start")
        window.click(*centre(BUTTON2))  # disabled while running: must not end the program

        for bit in (0, 15):
            window.click(*check_box_centre(bit))
        window.wait_pixels(only_red(0, 15), "bits 0 and 15 to come back red")
        for bit in (0, 15):
            window.click(*check_box_centre(bit))
        window.wait_pixels(ALL_BLACK, "bits 0 and 15 to come back black after unticking")
        for bit in (0, 15):
            window.click(*check_box_centre(bit))
        window.wait_pixels(only_red(0, 15), "bits 0 and 15 to come back red again")

        window.click(*centre(BUTTON1))  # stop
        wait_enabled(window, BUTTON2, True, "the exit button to be enabled by the stop")
        shot = session.screenshot()
        for point, colour in only_red(0, 15).items():
            check(window.pixel(shot, *point) == colour,
                  f"after the stop the disc at {point} is not {colour}")

        # The boxes are locked while stopped; the next start sends the kept word again.
        window.click(*check_box_centre(15))
        window.click(*centre(BUTTON1))
        wait_enabled(window, BUTTON2, False, "the exit button to be disabled by the restart")
        window.click(*check_box_centre(0))
        window.wait_pixels(only_red(15), "bit 15 alone to stay red after the restart")

        window.click_close_button()
        ends_cleanly(program)


def open_error(case):
    with case.session() as session:
        session.pointer_away()
        program = session.start(case.program, "bogus:\n")
        box = program.message_box()
        check(not session.visible_windows(name=CAPTION), "the main window came before the error")
        check(box.visible(), "the open error went away by itself")
        text = box.message_text()
        check(text == OPEN_ERROR, f"open error box says {text!r}")
        box.key("Return")

        window = program.main_window()
        shot = window.wait_pixels(ALL_BLACK, "the indicators to be painted")
        check(program.windows() == [window], f"windows after the open error: {program.windows()}")
        check(not has_text(window.crop(shot, BUTTON1)),
              "the disabled start button draws its caption black, as if it were enabled")
        check(has_text(window.crop(shot, BUTTON2)), "the exit button looks disabled")

        window.click(*centre(BUTTON1))
        window.click(*check_box_centre(0))
        # Events are handled in order: once the typed text shows, both clicks have been handled.
        type_into_eselect(window, "8888")
        wait_for("the typed board number to show",
                 lambda: text_width(crop_of(window, ESELECT)) >= 18)
        shot = session.screenshot()
        check(has_text(window.crop(shot, BUTTON2)), "the disabled start button started a run")
        for point in ALL_BLACK:
            check(window.pixel(shot, *point) == BLACK, f"the disc at {point} changed without a run")

        window.click_close_button()
        ends_cleanly(program)


def letters_in_active_board(case):
    with case.session() as session:
        program, window = case.start(session)

        type_into_eselect(window, "abc")
        window.click(*centre(BUTTON1))
        box = program.message_box()
        text = box.message_text()
        check("'abc' is not a valid integer value" in text, f"error box says {text!r}")
        box.key("Return")
        wait_equal("the error box to go", program.windows, [window])
        check(has_text(crop_of(window, BUTTON2)), "a run started despite the error")

        type_into_eselect(window, "0")
        window.click(*centre(BUTTON1))
        wait_enabled(window, BUTTON2, False, "the exit button to be disabled by the start")
        window.click(*check_box_centre(0))
        window.wait_pixels(only_red(0), "bit 0 to come back red")

        window.click_close_button()
        ends_cleanly(program)


CASES = {
    "window_layout": _window_layout(()),
    # Qt reads options of its own from the command line; the program takes none.
    "arguments_change_nothing": _window_layout(
        ("-reverse", "-style", "windows", "-geometry", "200x100+0+0")),
    "second_copy_runs": second_copy_runs,
    "run_loops_outputs_back": run_loops_outputs_back,
    "open_error": open_error,
    "letters_in_active_board": letters_in_active_board,
}
for _how in ("alt_f4", "close_button", "exit_button"):
    CASES[f"{_how}_ends_program_stopped"] = _close_by(_how, running=False)
for _how in ("alt_f4", "close_button"):  # the exit button is disabled while running
    CASES[f"{_how}_ends_program_running"] = _close_by(_how, running=True)


def case_parser(doc, cases):
    """The command line every table of cases shares; a script adds its own options."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--program", help="the kesto-dio-demo binary")
    parser.add_argument("--artefacts", help="folder for screenshots")
    parser.add_argument("case", nargs="?", choices=sorted(cases))
    return parser


def parse_case_args(parser, cases, *required):
    """Parses the command line; --list prints the cases and ends the script."""
    opts = parser.parse_args()
    if opts.list:
        print("\n".join(cases))
        sys.exit(0)
    missing = [f"--{name.replace('_', '-')}" for name in ("program",) + required
               if not getattr(opts, name)]
    if not opts.case or missing:
        parser.error("a case and " + ", ".join(missing or ["--program"]) + " are needed")
    return opts


def run_case(cases, name, case):
    """Runs one case and says how it went; returns the exit status."""
    try:
        cases[name](case)
    except AssertionError:
        traceback.print_exc()
        print(f"FAILED {name}")
        return 1
    print(f"PASSED {name}")
    return 0


def main():
    opts = parse_case_args(case_parser(__doc__, CASES), CASES)
    return run_case(CASES, opts.case,
                    Case(opts.case, os.path.abspath(opts.program), opts.artefacts))


if __name__ == "__main__":
    sys.exit(main())
