#!/usr/bin/python3
"""End-to-end cases: the real program with the real driver library on simulated boards, each in
its own X server under openbox, driven by the mouse and keyboard and checked by screen pixels.

    panel_e2e.py --program BIN [--artefacts DIR] CASE
    panel_e2e.py --list
"""

import os
import sys

# The harness is shared with the benchmarks, one folder up.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from harness import wait_for
from harness.panel import (ALL_BLACK, BLACK, BUTTON1, BUTTON2, CAPTION, ESELECT, GROUP1, GROUP2,
                           GROUP3, OPEN_ERROR, centre, check_box_centre, has_text, indicators,
                           main_window, message_box, painted, start_run)
from harness.runner import check, ends_cleanly, main, wait_equal

OUTER_FRAME = (280, 185, 411, 292)
COLOURS = {  # form-client points clear of text, borders and children
    (5, 5): "#408080",  # window background, left of and above every control
    (400, 260): "#408080",  # right of and below every control
    (GROUP1[0] + 33, GROUP1[1] + 50): "#00FF00",  # between check boxes 0 and 1, under their row
    (GROUP2[0] + 35, GROUP2[1] + 51): "#FFFF00",  # between the discs of bits 0 and 1
    (GROUP3[0] + 12, GROUP3[1] + 78): "#FF8040",  # left of the "Port :" label
}


def only_red(*bits):
    return indicators(sum(1 << b for b in bits))


def crop_of(window, rect):
    return window.crop(window.session.screenshot(), rect)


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
        box = message_box(program)
        check(not session.visible_windows(name=CAPTION), "the main window came before the error")
        check(box.visible(), "the open error went away by itself")
        text = box.message_text()
        check(text == OPEN_ERROR, f"open error box says {text!r}")
        box.key("Return")

        window = main_window(program)
        shot = painted(window)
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
        box = message_box(program)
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


if __name__ == "__main__":
    sys.exit(main(__doc__, CASES))
