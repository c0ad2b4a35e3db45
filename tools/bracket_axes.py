#!/usr/bin/env python3
"""Rewrites the classic face lines of a level source with bracketed texture axes.

    bracket_axes.py IN.map OUT.map [--every N]

Each face line "( p ) ( p ) ( p ) NAME xoff yoff rotation xscale yscale" becomes
"( p ) ( p ) ( p ) NAME [ sx sy sz xoff ] [ tx ty tz yoff ] rotation xscale yscale" whose
axes are the classic projection's: the axis pair the face's normal picks, turned by the
rotation, computed in the compiler's float arithmetic and written with every digit, so that
the compiler makes the very same texture vectors from either line. "--every N" rewrites only
every Nth face line (a mixed file). Lines of any other shape are copied unchanged. The
number of lines rewritten goes to stderr.
"""
import math
import re
import struct
import sys

NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
FACE = re.compile(r"^(\s*)(\(\s*\S+\s+\S+\s+\S+\s*\)\s*\(\s*\S+\s+\S+\s+\S+\s*\)\s*"
                  r"\(\s*\S+\s+\S+\s+\S+\s*\))\s+([^\s\"\[]+)\s+(\S+)\s+(\S+)\s+(\S+)"
                  r"\s+(\S+)\s+(\S+)(\s*)$")

# Normal, s axis, t axis per row; the earlier row keeps ties.
AXES = [((0, 0, 1), (1, 0, 0), (0, -1, 0)), ((0, 0, -1), (1, 0, 0), (0, -1, 0)),
        ((1, 0, 0), (0, 1, 0), (0, 0, -1)), ((-1, 0, 0), (0, 1, 0), (0, 0, -1)),
        ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, -1))]


def f32(x):
    """Rounds a double to the nearest float, as a C cast does (overflow becomes inf)."""
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def decimal_float(token):
    """The number at the start of token, as the compiler reads it (0 when there is none)."""
    m = NUMBER.match(token.lstrip(" \t\n\v\f\r"))
    return float(m.group(0)) if m else 0.0


def decimal_int(token):
    """Leading sign and digits, saturated to the int range."""
    m = re.match(r"[ \t\n\v\f\r]*([+-]?)(\d*)", token)
    value = int(m.group(2) or "0")
    if m.group(1) == "-":
        value = -value
    return max(-2**31, min(2**31 - 1, value))


def normal_of(points):
    p = [[f32(decimal_float(t)) for t in re.findall(r"[^\s()]+", part)] for part in points]
    a = [f32(p[0][i] - p[1][i]) for i in range(3)]
    b = [f32(p[2][i] - p[1][i]) for i in range(3)]
    n = [f32(a[1] * b[2] - a[2] * b[1]), f32(a[2] * b[0] - a[0] * b[2]),
         f32(a[0] * b[1] - a[1] * b[0])]
    length = math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])
    if length == 0 or not math.isfinite(length):
        return n  # the compiler drops this line; its axes do not matter
    return [f32(c / length) for c in n]


def classic_axes(normal, rotation):
    best, chosen = 0.0, 0
    for row, (axis, _, _) in enumerate(AXES):
        d = f32(normal[0] * axis[0] + normal[1] * axis[1] + normal[2] * axis[2])
        if d > best:
            best, chosen = d, row
    vectors = [list(map(float, AXES[chosen][1])), list(map(float, AXES[chosen][2]))]
    exact = {0: (0.0, 1.0), 90: (1.0, 0.0), 180: (0.0, -1.0), 270: (-1.0, 0.0)}
    if rotation in exact:
        sine, cosine = exact[rotation]
    else:
        angle = f32(f32(rotation) * (1.0 / 180) * math.pi)
        sine, cosine = f32(math.sin(angle)), f32(math.cos(angle))
    sv = next((i for i in range(3) if vectors[0][i] != 0), 0)
    tv = next((i for i in range(3) if vectors[1][i] != 0), 0)
    for v in vectors:
        ns = f32(cosine * v[sv] - sine * v[tv])
        nt = f32(sine * v[sv] + cosine * v[tv])
        v[sv], v[tv] = ns, nt
    return vectors


def number_text(x):
    # repr gives the shortest text that reads back as the same double, here a float's value.
    if x == int(x) and abs(x) < 2**53:
        return ("-0" if math.copysign(1, x) < 0 and x == 0 else str(int(x)))
    return repr(x)


def rewrite(line):
    m = FACE.match(line)
    if not m:
        return None
    indent, points, name, xoff, yoff, rotation, xscale, yscale, tail = m.groups()
    parts = re.findall(r"\([^)]*\)", points)
    s, t = classic_axes(normal_of(parts), decimal_int(rotation))
    offsets = [f32(decimal_int(xoff)), f32(decimal_int(yoff))]
    brackets = ["[ " + " ".join(number_text(c) for c in v + [o]) + " ]"
                for v, o in zip((s, t), offsets)]
    return "%s%s %s %s %s %s %s %s%s" % (indent, points, name, brackets[0], brackets[1],
                                          rotation, xscale, yscale, tail)


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] != "--every"):
        sys.exit(__doc__)
    every = int(argv[4]) if len(argv) == 5 else 1
    with open(argv[1], "rb") as f:
        text = f.read().decode("latin-1")
    out, faces, rewritten = [], 0, 0
    for line in text.split("\n"):
        new = rewrite(line)
        if new is not None:
            faces += 1
            if faces % every == 0:
                line, rewritten = new, rewritten + 1
        out.append(line)
    with open(argv[2], "wb") as f:
        f.write("\n".join(out).encode("latin-1"))
    print("%d of %d face lines rewritten" % (rewritten, faces), file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv)
