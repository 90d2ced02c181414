#!/usr/bin/env python3
"""Draws the sample image samples/sample.png: a small landscape of flat
shapes and soft gradients (sky, sun, hills, a house), the kind of picture a
line screentone is laid over. Everything is computed here; no outside image
is used. Standard library only, so that it runs wherever Python 3 does.

The PNG carries a physical-size chunk of 300 pixels per inch, a print
resolution at which the filter's default ruling gives lines six pixels
apart.

usage: make-sample.py [OUTPUT [LAYOUT]]
  OUTPUT  default: sample.png next to this script
  LAYOUT  rgb (default), grey, grey-alpha or rgba. The layouts with alpha
          fade the sky out to transparent towards the top, for trying the
          filter on a layer with transparency; the tests use them too.
"""
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 384, 256
DPI = 300


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return tuple(lerp(x, y, t) for x, y in zip(c1, c2))


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def pixel(x, y):
    # Sky: a vertical gradient, lighter towards the horizon.
    colour = mix((70, 120, 200), (235, 225, 205), y / 170)
    # Sun with a soft edge.
    d = math.hypot(x - 300, y - 60)
    if d < 40:
        colour = mix((255, 210, 90), colour, max(0.0, (d - 34) / 6))
    # Two hills.
    far = 170 - 28 * math.cos((x - 80) / 70)
    near = 205 - 22 * math.sin((x + 40) / 55)
    if y > far:
        colour = mix((120, 160, 110), (80, 120, 80), (y - far) / 60)
    if y > near:
        colour = mix((90, 140, 70), (40, 80, 40), (y - near) / 60)
    # A house: wall, roof, door and window.
    if 70 <= x < 150 and 150 <= y < 210:
        colour = (225, 215, 190)
        if 100 <= x < 120 and 175 <= y < 210:
            colour = (110, 70, 40)
        if 128 <= x < 144 and 160 <= y < 176:
            colour = (150, 190, 230)
    if inside_triangle(x, y, (62, 152), (158, 152), (110, 112)):
        colour = (170, 60, 50)
    return tuple(int(round(c)) for c in colour)


def alpha(y):
    # Opaque from the hills down, fading to transparent at the top.
    return int(round(255 * max(0.0, min(1.0, y / 150))))


def grey(rgb):
    r, g, b = rgb
    return (299 * r + 587 * g + 114 * b + 500) // 1000


LAYOUTS = {"grey": (0, 1), "grey-alpha": (4, 2), "rgb": (2, 3), "rgba": (6, 4)}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "sample.png")
    layout = sys.argv[2] if len(sys.argv) > 2 else "rgb"
    if layout not in LAYOUTS:
        sys.exit("make-sample.py: layout must be one of " + ", ".join(LAYOUTS))
    colour_type, _ = LAYOUTS[layout]
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # no filter
        for x in range(WIDTH):
            rgb = pixel(x, y)
            samples = [grey(rgb)] if layout.startswith("grey") else list(rgb)
            if layout.endswith("alpha") or layout == "rgba":
                samples.append(alpha(y))
            rows.extend(samples)
    per_metre = round(DPI / 0.0254)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, colour_type, 0, 0, 0))
    png += chunk(b"pHYs", struct.pack(">IIB", per_metre, per_metre, 1))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
