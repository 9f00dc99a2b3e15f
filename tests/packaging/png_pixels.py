"""Reads a PNG file without an image library and prints its size, then the distinct colours of
its pixels, one a line, as #RRGGBBAA.  Non-interlaced 8-bit grey, RGB, grey+alpha and RGBA, and
palette images of 1, 2, 4 or 8 bits with their tRNS chunk: what image writers make of an icon.
usage: png_pixels.py FILE"""

import struct
import sys
import zlib


def chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        if len(body) != length or zlib.crc32(kind + body) != struct.unpack(
            ">I", data[at + 8 + length : at + 12 + length]
        )[0]:
            raise ValueError("chunk %r is cut short or damaged" % kind)
        yield kind, body
        at += 12 + length


def unfilter(raw, height, stride, bpp):
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1 : at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                raise ValueError("unknown row filter %d" % kind)
        rows.append(bytes(line))
        prev = line
    return rows


def pixels(path):
    with open(path, "rb") as f:
        data = f.read()
    header, palette, alpha, idat = None, b"", b"", b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat += body
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None or interlace or (colour != 3 and depth != 8) or depth not in (1, 2, 4, 8):
        raise ValueError("colour type %d, depth %d, interlace %d: not read here"
                         % (colour, depth, interlace))
    stride = (width * channels * depth + 7) // 8
    rows = unfilter(zlib.decompress(idat), height, stride, max(1, channels * depth // 8))
    colours = set()
    for row in rows:
        for x in range(width):
            if colour == 3:
                bit = x * depth
                index = (row[bit // 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)
                rgb = palette[index * 3 : index * 3 + 3]
                if len(rgb) != 3:
                    raise ValueError("index %d is outside the palette" % index)
                rgba = rgb + (alpha[index : index + 1] or b"\xff")
            else:
                p = row[x * channels : (x + 1) * channels]
                rgba = {1: p * 3 + b"\xff", 2: p[:1] * 3 + p[1:], 3: p + b"\xff", 4: p}[channels]
            colours.add("#%02X%02X%02X%02X" % tuple(rgba))
    return width, height, colours


def main():
    try:
        width, height, colours = pixels(sys.argv[1])
    except (OSError, ValueError, zlib.error, struct.error, IndexError) as e:
        print("png_pixels.py: %s: %s" % (sys.argv[1], e), file=sys.stderr)
        return 1
    print("%d x %d" % (width, height))
    print("\n".join(sorted(colours)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
