"""The panel as its operator sees it: where its controls are, the colours they show, and the
moves that start a run."""

from . import TIMEOUT

CAPTION = "SA / RA ( DI / DO ) Demo "
OPEN_ERROR = "KESTO-10/20 device driver Open Error!!"
TWO_SIM_BOARDS = "sim:\nsim:\n"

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


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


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


def indicators(word):
    """The indicators' colours for input word `word`."""
    return {indicator_centre(b): RED if word >> b & 1 else BLACK for b in range(16)}


ALL_BLACK = indicators(0)


def box_ticked(client, bit):
    """Whether box `bit` shows its check mark in `client`, a picture of the window's client area
    (Window.crop): the box is drawn light, the mark dark."""
    return bool(client.crop(*check_box_rect(bit)).dark_pixels())


def boxes_word(client):
    """The output word the 16 boxes show in `client`."""
    return sum(1 << b for b in range(16) if box_ticked(client, b))


def has_text(image):
    """Black glyphs are there. A disabled button draws its caption grey, so this tells an
    enabled button from a disabled one whatever its focus or hover look."""
    return bool(image.dark_pixels())


def main_window(program, timeout=TIMEOUT):
    """Waits for the program's visible window titled with the panel's caption."""
    return program.only_window("the main window to be visible", lambda t: t == CAPTION, timeout)


def message_box(program, timeout=TIMEOUT):
    """Waits for a visible window of the program other than the main window: a message box."""
    return program.only_window("a message box", lambda t: t != CAPTION, timeout)


def start_run(window, bits):
    """Starts a run, ticks the boxes of `bits` and waits for their inputs to come back red."""
    window.click(*centre(BUTTON1))
    for bit in bits:
        window.click(*check_box_centre(bit))
    return window.wait_pixels(indicators(sum(1 << b for b in bits)),
                              "the ticked bits to come back red")


def painted(window):
    """Waits for the indicators' first paint: the window is on screen and drawn."""
    return window.wait_pixels(ALL_BLACK, "the indicators to be painted")
