#!/usr/bin/env python3
"""Draws the window icon, assets/marrowline-icon.png: the application emblem
(a rounded tile with four bass strings and a dot, dark theme, teal accent)
at 256 x 256, antialiased by 4 x 4 supersampling. Deterministic: the same
script writes the same bytes.

    python3 tools/icon/make_app_icon.py assets/marrowline-icon.png
"""
import struct
import sys
import zlib

SIZE = 256
SS = 4  # samples per pixel along each axis


def srgb_to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def linear_to_srgb(c):
    c = 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return max(0, min(255, round(c * 255)))


def scaled(rgb, k):
    return tuple(linear_to_srgb(srgb_to_linear(v) * k) for v in rgb)


TILE = (0x10, 0x1A, 0x1E)
ACCENT = (0x0F, 0x84, 0x7C)
ACCENT_TEXT = (0x5E, 0xEA, 0xD4)
OUTLINE = scaled(ACCENT, 0.7)
STRING = scaled(ACCENT_TEXT, 0.75)

u = SIZE / 22.0
radius = round(6 * u)
outline_w = min(max(u, 1.0), 1.5)
inner = (4 * u, 4.5 * u, SIZE - 4 * u, SIZE - 4.5 * u)
inner_w = inner[2] - inner[0]
inner_h = inner[3] - inner[1]
strings = [(inner[1] + (i + 0.5) * inner_h / 4, (1 + 0.35 * i) * u, STRING if i < 3 else ACCENT) for i in range(4)]
dot = (inner[0] + 0.62 * inner_w, inner[1] + 0.625 * inner_h, 2.5 * u)


def rounded_box_distance(x, y):
    """Signed distance to the tile's rounded rectangle (negative inside)."""
    cx = min(max(x, radius), SIZE - radius)
    cy = min(max(y, radius), SIZE - radius)
    dx, dy = x - cx, y - cy
    if (dx, dy) == (0.0, 0.0):
        return -min(x, y, SIZE - x, SIZE - y)
    return (dx * dx + dy * dy) ** 0.5 - radius


def sample(x, y):
    """Colour and coverage of one sample point."""
    d = rounded_box_distance(x, y)
    if d > 0:
        return None
    colour = TILE
    if d > -outline_w:
        colour = OUTLINE
    for sy, width, c in strings:
        if inner[0] <= x <= inner[2] and abs(y - sy) <= width / 2:
            colour = c
    if (x - dot[0]) ** 2 + (y - dot[1]) ** 2 <= dot[2] ** 2:
        colour = ACCENT
    return colour


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            r = g = b = n = 0
            for j in range(SS):
                for i in range(SS):
                    c = sample(px + (i + 0.5) / SS, py + (j + 0.5) / SS)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        n += 1
            if n == 0:
                row += bytes(4)
            else:
                row += bytes([round(r / n), round(g / n), round(b / n), round(255 * n / (SS * SS))])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/marrowline-icon.png"
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(render(), 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
