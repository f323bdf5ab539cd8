#!/usr/bin/env python3
"""Draws the skin atlas data/skin/default_skin.png: 512 x 512 pixels, simple shapes of our own in
the cells the controls stamp. Cell corners are atlas pixels with y counted upward from the lower
edge of the picture. Run again after changing a cell; the picture is kept in the repository."""

import os
import struct
import sys
import zlib

SIZE = 512
pixels = bytearray(SIZE * SIZE * 4)  # RGBA, row 0 = top of the file


def put(x, y, color):
    """Sets atlas pixel (x, y), y upward from the lower edge."""
    if 0 <= x < SIZE and 0 <= y < SIZE:
        i = ((SIZE - 1 - y) * SIZE + x) * 4
        pixels[i:i + 4] = bytes(color)


def fill(x1, y1, x2, y2, color):
    for y in range(y1, y2):
        for x in range(x1, x2):
            put(x, y, color)


def inside(x1, y1, x2, y2, test, color):
    """Fills the pixels of the cell whose centre, in 0..1 cell coordinates, passes the test."""
    for y in range(y1, y2):
        for x in range(x1, x2):
            u = (x - x1 + 0.5) / (x2 - x1)
            v = (y - y1 + 0.5) / (y2 - y1)
            if test(u, v):
                put(x, y, color)


LIGHT = (220, 220, 220, 255)
MID = (110, 110, 110, 255)
DARK = (60, 60, 60, 255)
ACCENT = (240, 170, 40, 255)


def arrow_cell(x1, y1, x2, y2, direction):
    fill(x1, y1, x2, y2, DARK)
    tests = {
        "up": lambda u, v: v > 0.3 and v < 0.7 and abs(u - 0.5) < (0.7 - v) * 0.9,
        "down": lambda u, v: v > 0.3 and v < 0.7 and abs(u - 0.5) < (v - 0.3) * 0.9,
        "left": lambda u, v: u > 0.3 and u < 0.7 and abs(v - 0.5) < (u - 0.3) * 0.9,
        "right": lambda u, v: u > 0.3 and u < 0.7 and abs(v - 0.5) < (0.7 - u) * 0.9,
    }
    inside(x1, y1, x2, y2, tests[direction], LIGHT)


# Resize grip: three diagonal ridges towards the lower right corner.
inside(0, 0, 15, 15, lambda u, v: (u - v) > 0.1 and int((u - v) * 10) % 3 == 0, LIGHT)
# Scroll bar caps.
arrow_cell(15, 0, 32, 33, "up")
arrow_cell(32, 0, 50, 33, "down")
arrow_cell(50, 0, 83, 17, "left")
arrow_cell(50, 17, 83, 34, "right")
# Zoom and pan background: a faint grid.
fill(84, 0, 114, 15, DARK)
inside(84, 0, 114, 15, lambda u, v: int(u * 30) % 5 == 0 or int(v * 15) % 5 == 0, MID)
# The three icons of the curve buttons: plus, minus, a ring.
inside(0, 336, 15, 351, lambda u, v: abs(u - 0.5) < 0.1 or abs(v - 0.5) < 0.1, LIGHT)
inside(0, 321, 15, 336, lambda u, v: abs(v - 0.5) < 0.1 and 0.15 < u < 0.85, LIGHT)
inside(0, 306, 15, 321, lambda u, v: 0.09 < (u - 0.5) ** 2 + (v - 0.5) ** 2 < 0.16, LIGHT)
# On-switch faces: a filled rounded square with a tick, and a second colour for layers.
inside(308, 0, 371, 64, lambda u, v: (abs(u - 0.5) < 0.4 and abs(v - 0.5) < 0.4), ACCENT)
inside(370, 0, 434, 64, lambda u, v: (abs(u - 0.5) < 0.4 and abs(v - 0.5) < 0.4), (80, 170, 240, 255))
# Folder symbol.
inside(436, 0, 504, 64, lambda u, v: (0.1 < u < 0.9 and 0.15 < v < 0.7) or (0.1 < u < 0.45 and 0.7 <= v < 0.8),
       ACCENT)
# File without a thumbnail: a sheet with a folded corner.
inside(313, 64, 370, 119, lambda u, v: 0.2 < u < 0.8 and 0.1 < v < 0.9 and not (u - 0.55 > 0.9 - v), LIGHT)
# Reset button of the interface zoom slider: a circle with a dot.
inside(443, 64, 512, 119, lambda u, v: 0.08 < (u - 0.5) ** 2 + (v - 0.5) ** 2 < 0.16
       or (u - 0.5) ** 2 + (v - 0.5) ** 2 < 0.01, LIGHT)


def png(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "skin",
                                                             "default_skin.png")
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, pixels))
