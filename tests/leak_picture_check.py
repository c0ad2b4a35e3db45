#!/usr/bin/env python3
"""Checks a rendered leak picture: red path pixels near the entity and exit markers.

    leak_picture_check.py PICTURE.svg RENDER.png

The marker positions are read from the SVG (circle "entity-V", square "exit-V" for the top
view V=0 and the side view V=1); the PNG is the browser's rendering at one pixel per unit.
Prints what it found; exits 1 when a marker has no red pixel near it or the picture is
mostly red.
"""
import re
import struct
import sys
import zlib

RADIUS = 10  # pixels around a marker searched for the path colour


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG: " + path)
    pos, chunks, idat = 8, {}, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks.setdefault(kind, body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit("unsupported PNG layout: depth %d colour %d interlace %d" % (depth, colour, interlace))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def is_red(rows, bpp, x, y):
    r, g, b = rows[y][x * bpp:x * bpp + 3]
    return r > 200 and g < 80 and b < 80


def main():
    svg = open(sys.argv[1]).read()
    width, height, bpp, rows = read_png(sys.argv[2])
    markers = {}
    for m in re.finditer(r'<circle id="(entity-\d)" cx="([-\d.]+)" cy="([-\d.]+)"', svg):
        markers[m.group(1)] = (float(m.group(2)), float(m.group(3)))
    for m in re.finditer(r'<rect id="(exit-\d)" x="([-\d.]+)" y="([-\d.]+)"', svg):
        markers[m.group(1)] = (float(m.group(2)) + 7, float(m.group(3)) + 7)
    failed = False
    for name in ("entity-0", "exit-0", "entity-1", "exit-1"):
        if name not in markers:
            print("no marker %s in the picture" % name)
            failed = True
            continue
        cx, cy = markers[name]
        red = 0
        for y in range(max(0, int(cy) - RADIUS), min(height, int(cy) + RADIUS + 1)):
            for x in range(max(0, int(cx) - RADIUS), min(width, int(cx) + RADIUS + 1)):
                red += is_red(rows, bpp, x, y)
        print("%s at (%.1f, %.1f): %d red pixels" % (name, cx, cy, red))
        failed |= red == 0
    total = sum(is_red(rows, bpp, x, y) for y in range(height) for x in range(width))
    print("red pixels in all: %d of %d" % (total, width * height))
    failed |= total == 0 or total > width * height // 20
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
