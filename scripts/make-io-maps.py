#!/usr/bin/env python3
"""Draws the pictures and face layouts of the IO programming map, our own simple drawings:
data/skin/io/keyboard/Keyboardmap_DE.{png,xml} (a German computer keyboard) and Keyboardmap_US.{png,xml}
(an English one; the IO dialog's "IO Map" choice picks one, the key mappings stay), data/skin/io/midi/
Midimap_Standard.{png,xml} (a MIDI controller with faders, knobs, pads and a two-octave keyboard)
and data/skin/io/dmx/dmxmap.{png,xml} (a DMX desk of 24 faders). Face rectangles are picture pixels
with y counted upward from the lower edge. Run again after changing a layout; the files are kept in
the repository."""

import os
import struct
import sys
import zlib
from xml.sax.saxutils import quoteattr

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "skin", "io")

# A tiny 5x7 pixel font for the key captions (upper-case letters, digits and a few signs).
FONT = {
    "A": "01110100011000111111100011000110001", "B": "11110100011000111110100011000111110",
    "C": "01110100011000010000100001000101110", "D": "11110100011000110001100011000111110",
    "E": "11111100001000011110100001000011111", "F": "11111100001000011110100001000010000",
    "G": "01110100011000010111100011000101111", "H": "10001100011000111111100011000110001",
    "I": "01110001000010000100001000010001110", "J": "00111000100001000010000101001001100",
    "K": "10001100101010011000101001001010001", "L": "10000100001000010000100001000011111",
    "M": "10001110111010110101100011000110001", "N": "10001100011100110101100111000110001",
    "O": "01110100011000110001100011000101110", "P": "11110100011000111110100001000010000",
    "Q": "01110100011000110001101011001001101", "R": "11110100011000111110101001001010001",
    "S": "01111100001000001110000010000111110", "T": "11111001000010000100001000010000100",
    "U": "10001100011000110001100011000101110", "V": "10001100011000110001100010101000100",
    "W": "10001100011000110101101011010101010", "X": "10001100010101000100010101000110001",
    "Y": "10001100010101000100001000010000100", "Z": "11111000010001000100010001000011111",
    "0": "01110100011001110101110011000101110", "1": "00100011000010000100001000010001110",
    "2": "01110100010000100010001000100011111", "3": "11111000100010000010000011000101110",
    "4": "00010001100101010010111110001000010", "5": "11111100001111000001000011000101110",
    "6": "00110010001000011110100011000101110", "7": "11111000010001000100010000100001000",
    "8": "01110100011000101110100011000101110", "9": "01110100011000101111000010001001100",
    "-": "00000000000000011111000000000000000", ".": "00000000000000000000000000110001100",
    ",": "00000000000000000000001100010001000", "+": "00000001000010011111001000010000000",
    "<": "00010001000100010000010000010000010", "#": "01010010101111101010111110101001010",
    "^": "00100010101000100000000000000000000", "=": "00000000001111100000111110000000000",
    "[": "01110010000100001000010000100001110", "]": "01110000100001000010000100001001110",
    "\\": "00000100000100000100000100000100000", ";": "00000011000110000000011000010001000",
    "'": "00100001000100000000000000000000000", "/": "00000000010001000100010001000000000",
    "`": "01000001000001000000000000000000000", " ": "0" * 35,
}


class Picture:
    def __init__(self, width, height, background):
        self.w, self.h = width, height
        self.px = bytearray(bytes(background) * (width * height))

    def put(self, x, y, c):
        """Pixel (x, y), y from the top of the picture."""
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 4
            self.px[i:i + 4] = bytes(c)

    def rect(self, x1, y1, x2, y2, c):
        for y in range(max(0, y1), min(self.h, y2)):
            i = (y * self.w + max(0, x1)) * 4
            n = max(0, min(self.w, x2) - max(0, x1))
            self.px[i:i + 4 * n] = bytes(c) * n

    def frame(self, x1, y1, x2, y2, c):
        self.rect(x1, y1, x2, y1 + 1, c)
        self.rect(x1, y2 - 1, x2, y2, c)
        self.rect(x1, y1, x1 + 1, y2, c)
        self.rect(x2 - 1, y1, x2, y2, c)

    def disc(self, cx, cy, r, c):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def text(self, x, y, s, c, scale=1):
        for ch in s.upper():
            glyph = FONT.get(ch, FONT[" "])
            for row in range(7):
                for col in range(5):
                    if glyph[row * 5 + col] == "1":
                        self.rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c)
            x += 6 * scale

    def save(self, path):
        raw = b"".join(b"\0" + bytes(self.px[y * self.w * 4:(y + 1) * self.w * 4]) for y in range(self.h))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Layout:
    def __init__(self, iotype, height):
        self.iotype, self.h, self.faces = iotype, height, []

    def face(self, x1, top, x2, bottom, keyA, keyB, comment, claviature=None):
        """A face from picture rows top..bottom (from the top), written with y from the bottom."""
        self.faces.append((x1, self.h - bottom, x2, self.h - top, keyA, keyB, comment, claviature))

    def save(self, path):
        lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<iomap iotype="%s">' % self.iotype]
        for x1, y1, x2, y2, a, b, comment, clav in self.faces:
            extra = ' claviature="%s"' % clav if clav else ""
            lines.append('  <face x1="%d" y1="%d" x2="%d" y2="%d" keyA="%d" keyB="%d"%s comment=%s/>' %
                         (x1, y1, x2, y2, a, b, extra, quoteattr(comment)))
        lines.append("</iomap>")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


CASE = (46, 48, 54, 255)
KEY = (88, 92, 102, 255)
KEY_EDGE = (30, 30, 34, 255)
CAPTION = (230, 230, 230, 255)


def keyboard(english=False):
    """A computer keyboard: function row, digits, the letter rows, space row, cursor and number pads;
    German (QWERTZ, "POS1") or English (QWERTY, "HOME"). A face carries the code the toolkit gives the
    key's press (letters upper-case, signs as their unshifted character); keys whose sign differs
    between the layouts' own characters and plain ASCII have no face on the German one."""
    u = 40  # one key unit in pixels
    w, h = 23 * u, 7 * u
    pic, lay = Picture(w, h, CASE), Layout("keyboard", h)

    def key(x, y, width, caption, code, comment=None, height=1.0):
        x1, y1 = int(x * u) + 2, int(y * u) + 2
        x2, y2 = int((x + width) * u) - 2, int((y + height) * u) - 2
        pic.rect(x1, y1, x2, y2, KEY)
        pic.frame(x1, y1, x2, y2, KEY_EDGE)
        pic.text(x1 + 4, y1 + 4, caption, CAPTION)
        if code is not None:
            lay.face(x1, y1, x2, y2, 0, code, comment or "Key " + caption)

    def sign(x, y, c, width=1.0):
        """A key of an English sign: its face posts the sign's code."""
        key(x, y, width, c, ord(c) if english else None)

    y = 0.3
    key(0, y, 1, "ESC", 27, "Escape")
    for i in range(12):
        key(1.6 + i + (i // 4) * 0.4, y, 1, "F%d" % (i + 1), 340 + i)
    row = "1234567890"
    y = 1.5
    if english:
        sign(0, y, "`")
    else:
        key(0, y, 1, "^", None)
    for i, c in enumerate(row):
        key(1 + i, y, 1, c, ord(c))
    if english:
        sign(11, y, "-")
        sign(12, y, "=")
    else:
        key(11, y, 1, "-", None)
        key(12, y, 1, "", None)
    key(13, y, 2, "<-", 8, "Backspace")
    y = 2.5
    key(0, y, 1.5, "TAB", 9, "Tab")
    for i, c in enumerate("QWERTYUIOP" if english else "QWERTZUIOP"):
        key(1.5 + i, y, 1, c, ord(c))
    if english:
        sign(11.5, y, "[")
        sign(12.5, y, "]")
        sign(13.5, y, "\\", 1.5)
        key(12.75, 3.5, 2.25, "RET", 13, "Return")
    else:
        key(11.5, y, 1, "", None)
        key(12.5, y, 1, "+", None)
        key(13.5, y, 1.5, "RET", 13, "Return", 2.0)
    y = 3.5
    key(0, y, 1.75, "", None)
    for i, c in enumerate("ASDFGHJKL"):
        key(1.75 + i, y, 1, c, ord(c))
    if english:
        sign(10.75, y, ";")
        sign(11.75, y, "'")
    else:
        key(10.75, y, 1, "", None)
        key(11.75, y, 1, "", None)
        key(12.75, y, 0.75, "#", None)
    y = 4.5
    if english:
        key(0, y, 2.25, "", None)
    else:
        key(0, y, 1.25, "", None)
        key(1.25, y, 1, "<", None)
    for i, c in enumerate("ZXCVBNM" if english else "YXCVBNM"):
        key(2.25 + i, y, 1, c, ord(c))
    if english:
        sign(9.25, y, ",")
        sign(10.25, y, ".")
        sign(11.25, y, "/")
    else:
        key(9.25, y, 1, ",", None)
        key(10.25, y, 1, ".", None)
        key(11.25, y, 1, "-", None)
    key(12.25, y, 2.75, "", None)
    y = 5.5
    key(0, y, 1.5, "", None)
    key(1.5, y, 1.25, "", None)
    key(2.75, y, 1.25, "", None)
    key(4, y, 6, "", 32, "Space")
    key(10, y, 1.25, "", None)
    key(11.25, y, 1.25, "", None)
    key(12.5, y, 2.5, "", None)
    # Cursor block.
    key(15.5, 1.5, 1, "INS", 322, "Insert")
    key(16.5, 1.5, 1, "HOME" if english else "POS1", 313, "Home")
    key(17.5, 1.5, 1, "PGUP", 366, "Page up")
    key(15.5, 2.5, 1, "DEL", 127, "Delete")
    key(16.5, 2.5, 1, "END", 312, "End")
    key(17.5, 2.5, 1, "PGDN", 367, "Page down")
    key(16.5, 4.5, 1, "UP", 315, "Cursor up")
    key(15.5, 5.5, 1, "LT", 314, "Cursor left")
    key(16.5, 5.5, 1, "DN", 317, "Cursor down")
    key(17.5, 5.5, 1, "RT", 316, "Cursor right")
    # Number pad (the toolkit's codes of the pad's digits).
    pad = [("7", 331), ("8", 332), ("9", 333), ("4", 328), ("5", 329), ("6", 330), ("1", 325), ("2", 326),
           ("3", 327)]
    for i, (c, code) in enumerate(pad):
        key(19 + i % 3, 2.5 + i // 3, 1, c, code, "Number pad " + c)
    key(19, 5.5, 2, "0", 324, "Number pad 0")
    return pic, lay


def midi():
    """Eight faders, eight knobs and sixteen pads on channel 0, and a two-octave keyboard (notes on
    channel 0 arrive as key pairs 15 / note)."""
    w, h = 960, 420
    pic, lay = Picture(w, h, (36, 38, 44, 255)), Layout("midi", h)
    pic.text(16, 12, "KTV MIDI CONTROLLER", CAPTION, 2)
    for i in range(8):
        x = 40 + i * 56
        # Knob: a 30 x 30 face (square: a knob).
        pic.disc(x + 15, 70, 14, (120, 124, 134, 255))
        pic.disc(x + 15, 70, 4, (40, 40, 40, 255))
        lay.face(x, 55, x + 30, 85, 0, 16 + i, "Knob %d (controller %d)" % (i + 1, 16 + i))
        # Fader: 20 x 130 (tall: a vertical slider).
        pic.rect(x + 8, 105, x + 12, 235, (20, 20, 20, 255))
        pic.rect(x, 160, x + 20, 172, (180, 180, 186, 255))
        lay.face(x, 105, x + 20, 235, 0, i, "Fader %d (controller %d)" % (i + 1, i))
    for i in range(16):
        x = 520 + (i % 8) * 52
        y = 70 + (i // 8) * 58
        pic.rect(x, y, x + 44, y + 36, (150, 70, 60, 255))
        pic.frame(x, y, x + 44, y + 36, KEY_EDGE)
        lay.face(x, y, x + 44, y + 36, 0, 32 + i, "Pad %d (controller %d)" % (i + 1, 32 + i))
    # Keys: C3 (48) to B4 (71).
    top, bottom, white_w = 260, 400, 36
    x0 = 40
    whites = [0, 2, 4, 5, 7, 9, 11]
    for octave in range(2):
        for j, step in enumerate(whites):
            x = x0 + (octave * 7 + j) * white_w
            pic.rect(x + 1, top, x + white_w - 1, bottom, (236, 236, 230, 255))
            lay.face(x + 1, top, x + white_w - 1, bottom, 15, 48 + octave * 12 + step,
                     "Note %d" % (48 + octave * 12 + step), "white")
    for octave in range(2):
        for j, step in enumerate(whites):
            if step in (4, 11):
                continue
            x = x0 + (octave * 7 + j + 1) * white_w - 11
            pic.rect(x, top, x + 22, top + 88, (20, 20, 22, 255))
            lay.face(x, top, x + 22, top + 88, 15, 48 + octave * 12 + step + 1,
                     "Note %d" % (48 + octave * 12 + step + 1), "black")
    return pic, lay


def dmx():
    """Twenty-four channel faders of universe 1 (key pair 0 / channel)."""
    w, h = 960, 300
    pic, lay = Picture(w, h, (40, 40, 40, 255)), Layout("dmx", h)
    pic.text(16, 12, "KTV DMX DESK", CAPTION, 2)
    for i in range(24):
        x = 24 + i * 39
        pic.rect(x + 12, 60, x + 16, 260, (15, 15, 15, 255))
        pic.rect(x + 2, 200, x + 26, 212, (200, 200, 200, 255))
        pic.text(x + 4, 270, "%d" % (i + 1), CAPTION)
        lay.face(x, 60, x + 28, 260, 0, i + 1, "DMX channel %d" % (i + 1))
    return pic, lay


def main():
    for folder, name, make in (("keyboard", "Keyboardmap_DE", keyboard),
                               ("keyboard", "Keyboardmap_US", lambda: keyboard(english=True)),
                               ("midi", "Midimap_Standard", midi), ("dmx", "dmxmap", dmx)):
        out = os.path.join(ROOT, folder)
        os.makedirs(out, exist_ok=True)
        pic, lay = make()
        pic.save(os.path.join(out, name + ".png"))
        lay.save(os.path.join(out, name + ".xml"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
