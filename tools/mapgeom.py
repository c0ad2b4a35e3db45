#!/usr/bin/env python3
"""Exact brush geometry of a level source, for judging leaks by hand.

    mapgeom.py MAP path POR                 is the leak path of a "-bspleak" run (the entity,
                                            then every traced portal center) open space?
    mapgeom.py MAP path PTS FIRST [HULL]    the same from a ".pts" trail whose entity point is
                                            line FIRST (misses portals closer than 2 units);
                                            HULL 1 or 2 grows the brushes by that hull's box
    mapgeom.py MAP trail PTS [FIRST]        trail points or steps that lie in solid
    mapgeom.py MAP segment X Y Z X Y Z [STEP]  each point of a segment: open or its brushes
    mapgeom.py MAP slice AXIS V A0 B0 A1 B1 [STEP]  ASCII cut of the brushes at AXIS = V
    mapgeom.py MAP brushes X Y Z [R]        world brushes whose box is within R of a point
    mapgeom.py MAP contains X Y Z           world brushes that hold the point
    mapgeom.py MAP open                     brushes (of any entity) whose planes do not close
    mapgeom.py MAP dropped                  brushes that lost face lines

Planes come from the three points of each face line in exact rational arithmetic. Face
lines are dropped as the parser drops them: three points on an earlier plane of the
brush (within 0.05), or a cross product within 0.001 of zero. Only the world's brushes
count, without "clip" brushes (the drawing hull); liquids do not block, sky does.
"""
import sys
from fractions import Fraction as F
from itertools import combinations


def tokens(text):
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif ord(c) <= 32 or ord(c) >= 128:
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif c == '"':
            j = text.index('"', i + 1)
            yield text[i + 1:j], line
            line += text.count("\n", i, j)
            i = j + 1
        else:
            j = i
            while j < n and 32 < ord(text[j]) < 128:
                if text.startswith("//", j):
                    break
                j += 1
            yield text[i:j], line
            i = j


class Brush:
    def __init__(self, line):
        self.line = line
        self.planes = []  # (normal as Fractions, dist, texture, line)
        self.texture = None
        self.dropped = []

    def contents(self):
        t = self.texture.lower()
        if t == "clip":
            return "clip"
        if t.startswith("*"):
            return "liquid"
        if t.startswith("sky"):
            return "sky"
        return "solid"

    def vertices(self):
        if hasattr(self, "_verts"):
            return self._verts
        verts = set()
        for a, b, c in combinations(self.planes, 3):
            p = solve3(a, b, c)
            if p is None:
                continue
            if all(dot(q[0], p) <= q[1] for q in self.planes):
                verts.add(p)
        self._verts = sorted(verts)
        return self._verts

    def bounds(self):
        v = self.vertices()
        if not v:
            return None
        return [min(p[i] for p in v) for i in range(3)], [max(p[i] for p in v) for i in range(3)]

    def inside(self, p, margin=0.0):
        """Strictly inside by more than margin units (planes are not unit length)."""
        for n, d, _, _ in self.planes:
            ln = float(dot(n, n)) ** 0.5
            if float(dot(n, p) - d) >= -margin * ln:
                return False
        return True

    def depth(self, p):
        """Smallest distance from p to a face plane, negative when outside."""
        best = None
        for n, d, _, _ in self.planes:
            ln = float(dot(n, n)) ** 0.5
            s = float(d - dot(n, p)) / ln
            best = s if best is None else min(best, s)
        return best


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def solve3(a, b, c):
    n1, d1 = a[0], a[1]
    n2, d2 = b[0], b[1]
    n3, d3 = c[0], c[1]
    det = dot(n1, cross(n2, n3))
    if det == 0:
        return None
    t1, t2, t3 = cross(n2, n3), cross(n3, n1), cross(n1, n2)
    return tuple((d1 * t1[i] + d2 * t2[i] + d3 * t3[i]) / det for i in range(3))


def parse(path):
    toks = list(tokens(open(path, encoding="latin-1").read()))
    entities, i = [], 0
    while i < len(toks):
        assert toks[i][0] == "{", toks[i]
        i += 1
        keys, brushes = {}, []
        while toks[i][0] != "}":
            if toks[i][0] == "{":
                b = Brush(toks[i][1])
                i += 1
                while toks[i][0] != "}":
                    pts = []
                    line = toks[i][1]
                    for _ in range(3):
                        assert toks[i][0] == "("
                        pts.append(tuple(F(toks[i + k][0]) for k in (1, 2, 3)))
                        assert toks[i + 4][0] == ")"
                        i += 5
                    tex = toks[i][0]
                    i += 6
                    # a texture line may carry more numbers; skip to the next "(" or "}"
                    while toks[i][0] not in ("(", "}"):
                        i += 1
                    b.texture = tex  # the last face line decides the contents
                    # the compiler's two reasons to drop a line, with its tolerances
                    if any(all(abs(float(dot(q[0], p) - q[1]) / float(dot(q[0], q[0])) ** 0.5) <= 0.05
                               for p in pts) for q in b.planes):
                        b.dropped.append((line, "duplicate plane"))
                        continue
                    n = cross(sub(pts[0], pts[1]), sub(pts[2], pts[1]))
                    if all(abs(c) <= F(1, 1000) for c in n):
                        b.dropped.append((line, "no normal"))
                        continue
                    d = dot(n, pts[1])
                    b.planes.append((n, d, tex, line))
                i += 1
                brushes.append(b)
            else:
                keys[toks[i][0]] = toks[i + 1][0]
                i += 2
        i += 1
        entities.append((keys, brushes))
    return entities


def world_brushes(path):
    ents = parse(path)
    return [b for b in ents[0][1] if b.contents() != "clip"], ents


def fmt(p):
    return "(%g %g %g)" % tuple(float(x) for x in p)


class FloatBrush:
    """Unit planes in doubles and a box, for fast tests of many points."""

    def __init__(self, b):
        self.line = b.line
        self.planes = []
        for n, d, _, _ in b.planes:
            ln = float(dot(n, n)) ** 0.5
            self.planes.append(((float(n[0]) / ln, float(n[1]) / ln, float(n[2]) / ln), float(d) / ln))
        lo, hi = b.bounds()
        self.lo = [float(x) for x in lo]
        self.hi = [float(x) for x in hi]

    def near(self, p, r):
        return all(self.lo[i] - r <= p[i] <= self.hi[i] + r for i in range(3))

    def holds(self, p, slack):
        return all(n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - d <= slack for n, d in self.planes)

    def segment_depth(self, a, b):
        """Length of the part of segment a-b strictly inside the brush."""
        t0, t1 = 0.0, 1.0
        for n, d in self.planes:
            da = n[0] * a[0] + n[1] * a[1] + n[2] * a[2] - d
            db = n[0] * b[0] + n[1] * b[1] + n[2] * b[2] - d
            if da >= 0 and db >= 0:
                return 0.0
            if da < 0 and db < 0:
                continue
            t = da / (da - db)
            if da >= 0:
                t0 = max(t0, t)
            else:
                t1 = min(t1, t)
        if t1 <= t0:
            return 0.0
        return (t1 - t0) * sum((b[i] - a[i]) ** 2 for i in range(3)) ** 0.5


OFFSETS = [(0, 0, 0)] + [tuple(s * (k == i) for k in range(3)) for i in range(3) for s in (-0.02, 0.02)]


def check_trail(brushes, path, first):
    """A trail point is in solid when it and its six neighbours 0.02 away each lie in
    some brush (touching brushes count as one solid); a step between two trail points
    of one segment must not cross a brush by more than 0.01."""
    fb = [FloatBrush(b) for b in brushes if b.vertices()]
    pts = [tuple(float(x) for x in line.split()) for line in open(path)]
    bad = 0
    for k in range(first - 1, len(pts)):
        p = pts[k]
        near = [b for b in fb if b.near(p, 2.5)]
        if all(any(b.holds(tuple(p[i] + o[i] for i in range(3)), 1e-9) for b in near) for o in OFFSETS):
            bad += 1
            if bad <= 40:
                print("trail point %d (%g %g %g) lies in solid (brushes at lines %s)" % (
                    k + 1, p[0], p[1], p[2], ",".join(str(b.line) for b in near if b.holds(p, 1e-9))))
        if k + 1 < len(pts):
            q = pts[k + 1]
            step = sum((q[i] - p[i]) ** 2 for i in range(3)) ** 0.5
            if step <= 2.01:
                for b in near:
                    depth = b.segment_depth(p, q)
                    if depth > 0.01:
                        bad += 1
                        if bad <= 40:
                            print("trail step %d-%d crosses brush at line %d for %.3f units" % (
                                k + 1, k + 2, b.line, depth))
    print("%d trail faults (points %d to %d checked)" % (bad, first, len(pts)))


def trail_polyline(pts, first):
    """The leak path from the trail points: the entity (point `first`), then the portal
    centers. Each segment after the first runs from a center back toward the one
    before, so a new segment starts wherever the 2-unit stepping breaks."""
    starts = [first - 1]
    for k in range(first, len(pts)):
        a, b = pts[k - 1], pts[k]
        step = sum((b[i] - a[i]) ** 2 for i in range(3)) ** 0.5
        if abs(step - 2.0) > 0.01:
            starts.append(k)
        elif k - 1 > starts[-1]:
            z = pts[k - 2]
            d1 = [a[i] - z[i] for i in range(3)]
            d2 = [b[i] - a[i] for i in range(3)]
            if sum(d1[i] * d2[i] for i in range(3)) < 3.99:
                starts.append(k)
    entity = pts[starts[0]]
    centers = [pts[s] for s in starts[1:]]
    # the first center is where the entity's segment and the second center's segment meet
    if centers:
        a, d = entity, [pts[starts[0] + 1][i] - entity[i] for i in range(3)]
        b = centers[0]
        e = [pts[starts[1] + 1][i] - b[i] for i in range(3)]
        # closest points of the two lines a + s d and b + t e
        w = [a[i] - b[i] for i in range(3)]
        dd = sum(x * x for x in d); ee = sum(x * x for x in e); de = sum(d[i] * e[i] for i in range(3))
        dw = sum(d[i] * w[i] for i in range(3)); ew = sum(e[i] * w[i] for i in range(3))
        den = dd * ee - de * de
        s = (de * ew - ee * dw) / den if den else 0.0
        c1 = tuple(a[i] + s * d[i] for i in range(3))
        centers = [c1] + centers
    return [entity] + centers


def por_polyline(path):
    """The leak path from a ".por" portal list (written with -bspleak): the entity, then
    the center of every traced portal, from the entity outward."""
    lines = open(path).read().split("\n")
    entity = tuple(float(x) for x in lines[1].split())
    n = int(lines[2])
    centers = []
    for line in lines[3 + n:]:
        v = line.split()
        if len(v) >= 4:
            centers.append(tuple(float(x) for x in v[:3]))
    return [entity] + centers


def check_path(brushes, path, first):
    """Walks the leak path exactly: every piece between consecutive path points must
    stay out of every brush, and no point on it (sampled each 0.25) may lie in the
    closed union of brushes."""
    fb = [FloatBrush(b) for b in brushes if b.vertices()]
    if path.endswith(".por"):
        poly = por_polyline(path)
    else:
        pts = [tuple(float(x) for x in line.split()) for line in open(path)]
        poly = trail_polyline(pts, first)
    print("path: entity (%g %g %g), %d portal centers" % (poly[0] + (len(poly) - 1,)))
    bad = 0
    for k in range(len(poly) - 1):
        a, b = poly[k], poly[k + 1]
        lo = [min(a[i], b[i]) for i in range(3)]
        hi = [max(a[i], b[i]) for i in range(3)]
        near = [x for x in fb if all(x.lo[i] - 1 <= hi[i] and lo[i] <= x.hi[i] + 1 for i in range(3))]
        for x in near:
            depth = x.segment_depth(a, b)
            if depth > 0.01:
                bad += 1
                print("path piece %d (%g %g %g)-(%g %g %g) crosses brush at line %d for %.3f units" % (
                    (k,) + a + b + (x.line, depth)))
        length = sum((b[i] - a[i]) ** 2 for i in range(3)) ** 0.5
        n = max(1, int(length / 0.25))
        for j in range(n + 1):
            p = tuple(a[i] + (b[i] - a[i]) * j / n for i in range(3))
            if all(any(x.holds(tuple(p[i] + o[i] for i in range(3)), 1e-9) for x in near) for o in OFFSETS):
                bad += 1
                print("path point (%g %g %g) on piece %d lies in solid" % (p + (k,)))
                break
    print("%d path faults" % bad)


HULL_BOXES = {0: ((0, 0, 0), (0, 0, 0)), 1: ((-16, -16, -32), (16, 16, 24)), 2: ((-32, -32, -64), (32, 32, 24))}


class HullBrush:
    """A brush grown by a clipping hull's box: p lies in brush + [mins, maxs] when the
    box p - [mins, maxs] meets the brush's interior, that is unless one of the
    separating axes of a box and a convex polyhedron (the face normals, the three
    axes, and each axis crossed with each edge) parts them."""

    def __init__(self, b, hull):
        hmins, hmaxs = HULL_BOXES[hull]
        mins = tuple(-c for c in hmaxs)
        maxs = tuple(-c for c in hmins)
        self.line = b.line
        verts = [tuple(float(c) for c in v) for v in b.vertices()]
        self.lo = [min(v[i] for v in verts) + mins[i] for i in range(3)]
        self.hi = [max(v[i] for v in verts) + maxs[i] for i in range(3)]
        axes = []
        for n, d, _, _ in b.planes:
            axes.append(tuple(float(c) for c in n))
        exact = b.vertices()
        for i in range(len(exact)):
            for j in range(i + 1, len(exact)):
                shared = [q for q in b.planes if dot(q[0], exact[i]) == q[1] and dot(q[0], exact[j]) == q[1]]
                if len(shared) < 2:
                    continue
                e = sub(exact[j], exact[i])
                for k in range(3):
                    unit = tuple(1 if m == k else 0 for m in range(3))
                    n = cross(unit, e)
                    if n != (0, 0, 0):
                        axes.append(tuple(float(c) for c in n))
        self.axes = []
        for n in axes:
            ln = sum(c * c for c in n) ** 0.5
            n = tuple(c / ln for c in n)
            proj = [sum(n[i] * v[i] for i in range(3)) for v in verts]
            lo = sum(min(n[i] * mins[i], n[i] * maxs[i]) for i in range(3))
            hi = sum(max(n[i] * mins[i], n[i] * maxs[i]) for i in range(3))
            # the box at p spans [n.p + lo, n.p + hi]; the brush [min(proj), max(proj)]
            self.axes.append((n, min(proj) - hi, max(proj) - lo))

    def near(self, p, r):
        return all(self.lo[i] - r <= p[i] <= self.hi[i] + r for i in range(3))

    def depth(self, p):
        """How far p lies inside the grown brush (negative: outside)."""
        return min(min(n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - a, b - (n[0] * p[0] + n[1] * p[1] + n[2] * p[2]))
                   for n, a, b in self.axes)

    def holds(self, p, slack):
        """The box at p overlaps the interior by more than -slack on every axis."""
        for n, a, b in self.axes:
            s = n[0] * p[0] + n[1] * p[1] + n[2] * p[2]
            if s <= a - slack or s >= b + slack:
                return False
        return True


def check_hull_path(brushes, path, first, hull):
    """The leak path of a clipping hull: no sampled point (each 0.25) may put the
    hull's box into a brush by more than 0.01."""
    hb = [HullBrush(b, hull) for b in brushes if b.vertices() and not unbounded(b)]
    if path.endswith(".por"):
        poly = por_polyline(path)
    else:
        pts = [tuple(float(x) for x in line.split()) for line in open(path)]
        poly = trail_polyline(pts, first)
    print("path: entity (%g %g %g), %d portal centers" % (poly[0] + (len(poly) - 1,)))
    bad = 0
    for k in range(len(poly) - 1):
        a, b = poly[k], poly[k + 1]
        lo = [min(a[i], b[i]) for i in range(3)]
        hi = [max(a[i], b[i]) for i in range(3)]
        near = [x for x in hb if all(x.lo[i] - 1 <= hi[i] and lo[i] <= x.hi[i] + 1 for i in range(3))]
        length = sum((b[i] - a[i]) ** 2 for i in range(3)) ** 0.5
        n = max(1, int(length / 0.25))
        for j in range(n + 1):
            p = tuple(a[i] + (b[i] - a[i]) * j / n for i in range(3))
            hits = ["%d (%.3f deep)" % (x.line, x.depth(p)) for x in near if x.holds(p, -0.01)]
            if hits:
                bad += 1
                print("path point (%g %g %g) on piece %d (%g %g %g)-(%g %g %g) lies in grown brushes at lines %s" % (
                    p + (k,) + a + b + (", ".join(hits),)))
                break
    print("%d path faults" % bad)


def unbounded(b):
    """True when the brush's planes leave it open: inside a far cube, some corner of the
    clipped region lies on the cube."""
    far = F(1 << 20)
    cube = []
    for k in range(3):
        for s in (1, -1):
            n = tuple(F(s) if m == k else F(0) for m in range(3))
            cube.append((n, far, None, None))
    planes = b.planes + cube
    for a, c, d in combinations(planes, 3):
        p = solve3(a, c, d)
        if p is None or not all(dot(q[0], p) <= q[1] for q in planes):
            continue
        if any(q[2] is None for q in (a, c, d)):
            return True
    return not b.planes


def main(argv):
    path, cmd = argv[1], argv[2]
    brushes, ents = world_brushes(path)
    blocking = [b for b in brushes if b.contents() in ("solid", "sky")]
    if cmd == "trail":
        check_trail(blocking, argv[3], int(argv[4]) if len(argv) > 4 else 1)
    elif cmd == "open":
        # brushes of any entity whose planes do not close
        for e, (keys, bl) in enumerate(ents):
            for b in bl:
                if unbounded(b):
                    print("entity %d (%s) brush at line %d (%s) is open; dropped lines %s" % (
                        e, keys.get("classname", ""), b.line, b.contents(), [x[0] for x in b.dropped]))
    elif cmd == "dropped":
        # brushes that lost face lines, with their extent
        for e, (keys, bl) in enumerate(ents):
            for b in bl:
                if b.dropped:
                    bb = b.bounds()
                    print("entity %d brush at line %d (%s): dropped %s; %s" % (
                        e, b.line, b.contents(), ", ".join("line %d (%s)" % x for x in b.dropped),
                        "box %s %s" % (fmt(bb[0]), fmt(bb[1])) if bb else "no vertices"))
    elif cmd == "slice":
        # ASCII cut of the brushes: '#' solid or sky, '~' liquid, '.' open. AXIS is the
        # fixed axis (x, y or z) at value V; the cut spans the other two axes in order.
        axis = "xyz".index(argv[3])
        v, a0, b0, a1, b1 = (float(t) for t in argv[4:9])
        step = float(argv[9]) if len(argv) > 9 else 4.0
        u, w = [i for i in range(3) if i != axis]
        fb = [(FloatBrush(b), b.contents()) for b in brushes if b.vertices()]
        fb = [(x, c) for x, c in fb if x.lo[axis] <= v <= x.hi[axis]]
        b = b1
        while b >= b0:
            row, a = "", a0
            while a <= a1:
                p = [0.0, 0.0, 0.0]
                p[axis], p[u], p[w] = v, a, b
                hit = [c for x, c in fb if x.near(p, 0) and x.holds(p, -1e-9)]
                row += "#" if any(c in ("solid", "sky") for c in hit) else "~" if hit else "."
                a += step
            print("%8.1f %s" % (b, row))
            b -= step
        print("%s = %g; %s from %g to %g (columns), %s from %g down to %g (rows), step %g" % (
            "xyz"[axis], v, "xyz"[u], a0, a1, "xyz"[w], b1, b0, step))
    elif cmd == "path":
        first = int(argv[4]) if len(argv) > 4 else 0
        if len(argv) > 5:
            check_hull_path(blocking, argv[3], first, int(argv[5]))
        else:
            check_path(blocking, argv[3], first)
    elif cmd in ("brushes", "contains"):
        p = tuple(F(x) for x in argv[3:6])
        r = F(argv[6]) if len(argv) > 6 else F(0)
        for b in brushes:
            bb = b.bounds()
            if bb is None:
                print("brush at line %d: empty" % b.line)
                continue
            lo, hi = bb
            if cmd == "contains":
                if b.inside(p, 0.0):
                    print("brush at line %d (%s) holds the point, depth %.4f" % (b.line, b.contents(), b.depth(p)))
            elif all(lo[i] - r <= p[i] <= hi[i] + r for i in range(3)):
                print("brush at line %d (%s, %s) box %s %s" % (b.line, b.contents(), b.texture, fmt(lo), fmt(hi)))
                for v in b.vertices():
                    print("    %s" % fmt(v))
    elif cmd == "segment":
        a = tuple(F(x) for x in argv[3:6])
        c = tuple(F(x) for x in argv[6:9])
        step = F(argv[9]) if len(argv) > 9 else F(1, 8)
        length = float(dot(sub(c, a), sub(c, a))) ** 0.5
        n = max(1, int(length / float(step)))
        for k in range(n + 1):
            t = F(k, n)
            p = tuple(a[i] + t * (c[i] - a[i]) for i in range(3))
            hits = [b.line for b in blocking if b.inside(p, 0.0)]
            print("%s %s" % (fmt(p), hits if hits else "open"))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
