"""Screenshots: decoded from the PPM that `import` writes, saved as PNG for the artefacts."""

import re
import struct
import zlib

from . import HarnessError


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
