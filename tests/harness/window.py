"""A top-level window on a session's display: where it and its frame are, its pixels in a
screenshot, and the clicks and keys sent to it."""

import re

from . import TIMEOUT, HarnessError, wait_for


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
