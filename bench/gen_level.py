#!/usr/bin/env python3
"""Writes a generated sealed level for benchmarking and tests.

    gen_level.py N OUT.map              an N x N grid of connected rooms with pillars, sloped
                                        ramps, water pools and a door per room
    gen_level.py --brushes B OUT.map    a level of exactly B world and door brushes: a grid of
                                        rooms and corridors with stairs, pillars, angled walls,
                                        water, slime and lava, sky windows and doors
"""
import sys

sys.path.insert(0, __import__("os").path.join(__import__("os").path.dirname(__file__), "..",
                                             "examples"))
from make_room import box  # noqa: E402


def ramp(x1, y1, z1, x2, y2, z2, tex):
    # A wedge rising along +x: a floor-to-top slope with five faces.
    pts = [
        ((x1, y2, z1), (x1, y1, z1), (x2, y1, z2)),  # the slope
        ((x2, y1, z1), (x1, y1, z1), (x1, y2, z1)),  # bottom
        ((x2, y1, z2), (x2, y1, z1), (x2, y2, z1)),  # +x
        ((x2, y2, z1), (x1, y2, z1), (x2, y2, z2)),  # +y
        ((x2, y1, z2), (x1, y1, z1), (x2, y1, z1)),  # -y
    ]
    lines = ["( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1" % (*c, *b, *a, tex)
             for a, b, c in pts]
    return "{\n" + "\n".join(lines) + "\n}\n"


def cross3(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def face(p0, p1, p2, outward, tex):
    # Orders the three points so that the plane normal (p0 - p1) x (p2 - p1) points outward.
    d0 = tuple(a - b for a, b in zip(p0, p1))
    d2 = tuple(a - b for a, b in zip(p2, p1))
    n = cross3(d0, d2)
    if sum(a * b for a, b in zip(n, outward)) < 0:
        p0, p2 = p2, p0
    return "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1" % (*p0, *p1, *p2, tex)


def prism(poly, z1, z2, tex):
    # A convex polygon (counter-clockwise seen from above) extruded from z1 to z2.
    lines = [face((poly[0][0], poly[0][1], z2), (poly[1][0], poly[1][1], z2),
                  (poly[2][0], poly[2][1], z2), (0, 0, 1), tex),
             face((poly[0][0], poly[0][1], z1), (poly[1][0], poly[1][1], z1),
                  (poly[2][0], poly[2][1], z1), (0, 0, -1), tex)]
    for k, a in enumerate(poly):
        b = poly[(k + 1) % len(poly)]
        out = (b[1] - a[1], a[0] - b[0], 0)
        lines.append(face((a[0], a[1], z1), (b[0], b[1], z1), (b[0], b[1], z2), out, tex))
    return "{\n" + "\n".join(lines) + "\n}\n"


LIQUIDS = ("*water", "*slime", "*lava")


def ladder_room(i, j, cols, rows, x, y, world, doors, ents, k):
    """Appends one room's brushes; k numbers the room, which picks its features."""
    size, t, h = 512, 16, 256
    world.append(box(x, y, -t, x + size, y + size, 0, "floor"))
    if k % 4 == 1:
        # A sky window: the ceiling around a hole that a sky brush closes.
        world.append(box(x, y, h, x + 128, y + size, h + t, "ceil"))
        world.append(box(x + 256, y, h, x + size, y + size, h + t, "ceil"))
        world.append(box(x + 128, y, h, x + 256, y + 128, h + t, "ceil"))
        world.append(box(x + 128, y + 256, h, x + 256, y + size, h + t, "ceil"))
        world.append(box(x + 128, y + 128, h, x + 256, y + 256, h + 2 * t, "sky1"))
    else:
        world.append(box(x, y, h, x + size, y + size, h + t, "ceil"))
    if i == 0:
        world.append(box(x - t, y - t, -t, x, y + size + t, h + t, "wall"))
    if j == 0:
        world.append(box(x, y - t, -t, x + size, y, h + t, "wall"))
    gx, gy = x + size, y + size
    if i == cols - 1:
        world.append(box(gx, y - t, -t, gx + t, y + size + t, h + t, "wall"))
    else:
        # A doorway east, closed by a door in every third room.
        world.append(box(gx - t // 2, y, 0, gx + t // 2, y + 128, h, "wall"))
        world.append(box(gx - t // 2, y + 256, 0, gx + t // 2, y + size, h, "wall"))
        world.append(box(gx - t // 2, y + 128, 160, gx + t // 2, y + 256, h, "wall"))
        if k % 3 == 0:
            doors.append(box(gx - 4, y + 128, 0, gx + 4, y + 256, 160, "door"))
    if j == rows - 1:
        world.append(box(x, gy, -t, x + size, gy + t, h + t, "wall"))
    else:
        # A corridor north: a narrow passage with walls on both sides.
        world.append(box(x, gy - t // 2, 0, x + 160, gy + t // 2, h, "wall"))
        world.append(box(x + 224, gy - t // 2, 0, x + size, gy + t // 2, h, "wall"))
        world.append(box(x + 160, gy - t // 2, 128, x + 224, gy + t // 2, h, "wall"))
    # Stairs up to a ledge along the west wall.
    for s in range(8):
        world.append(box(x, y + 140 + 16 * s, 0, x + 96, y + 156 + 16 * s, 12 * (s + 1),
                         "step"))
    world.append(box(x, y + 268, 0, x + 96, y + 400, 96, "step"))
    # Pillars; in every other room one is turned by 45 degrees.
    world.append(box(x + 40, y + 40, 0, x + 72, y + 72, h, "pillar"))
    cx, cy = x + 300, y + 84
    if k % 2:
        world.append(prism([(cx, cy - 24), (cx + 24, cy), (cx, cy + 24), (cx - 24, cy)], 0, h,
                           "pillar"))
    else:
        world.append(box(cx - 16, cy - 16, 0, cx + 16, cy + 16, h, "pillar"))
    # Angled walls across the north-east and south-east corners.
    world.append(prism([(x + size - 96, y + size), (x + size, y + size - 96),
                        (x + size, y + size)], 0, h, "wall"))
    world.append(prism([(x + size - 64, y), (x + size, y), (x + size, y + 64)], 0, h, "wall"))
    world.append(ramp(x + 180, y + 290, 0, x + 300, y + 350, 48, "ramp"))
    world.append(box(x + 40, y + 280, -t, x + 140, y + 360, 8, LIQUIDS[k % 3]))
    ents.append('{\n"classname" "light"\n"origin" "%d %d 200"\n"light" "250"\n}\n'
                % (x + 192, y + 192))


def ladder(brushes):
    """A level of exactly `brushes` brushes: as many rooms as fit, then crates to make up the
    rest in the first rooms."""
    per_room = 24
    rooms = max(1, (brushes - 10) // per_room)
    cols = max(1, int(rooms ** 0.5))
    rows = max(1, rooms // cols)
    while True:
        world, doors, ents = ['{\n"classname" "worldspawn"\n"wad" ""\n'], [], []
        size = 512
        x0, y0 = -cols * size // 2, -rows * size // 2
        for j in range(rows):
            for i in range(cols):
                ladder_room(i, j, cols, rows, x0 + i * size, y0 + j * size, world, doors, ents,
                            j * cols + i)
        count = len(world) - 1 + len(doors)
        if count <= brushes or (cols == 1 and rows == 1):
            break
        # Too many: drop a row or a column and make the rest up with crates.
        if rows >= cols and rows > 1:
            rows -= 1
        else:
            cols -= 1
    k = 0
    while count < brushes:
        room, slot = k % (cols * rows), k // (cols * rows)
        x, y = x0 + (room % cols) * size, y0 + (room // cols) * size
        cx, cy = x + 160 + 36 * (slot % 5), y + 20 + 28 * (slot // 5)
        world.append(box(cx, cy, 0, cx + 24, cy + 16, 24, "crate"))
        count += 1
        k += 1
    world.append("}\n")
    ents.insert(0, '{\n"classname" "info_player_start"\n"origin" "%d %d 40"\n}\n'
                % (x0 + 192, y0 + 192))
    ents += ['{\n"classname" "func_door"\n"angle" "-1"\n' + d + "}\n" for d in doors]
    return "".join(world) + "".join(ents)


def grid(n):
    size, t, h = 384, 16, 256
    world = ['{\n"classname" "worldspawn"\n']
    ents = []
    for i in range(n):
        for j in range(n):
            x, y = i * size, j * size
            world.append(box(x, y, -t, x + size, y + size, 0, "floor"))
            world.append(box(x, y, h, x + size, y + size, h + t, "ceil"))
            # Walls with doorways to the next room.
            if i == 0:
                world.append(box(x - t, y, -t, x, y + size, h + t, "wall"))
            if j == 0:
                world.append(box(x, y - t, -t, x + size, y, h + t, "wall"))
            gx = x + size
            world.append(box(gx - t // 2, y, 0, gx + t // 2, y + 128, h, "wall"))
            world.append(box(gx - t // 2, y + 256, 0, gx + t // 2, y + size, h, "wall"))
            world.append(box(gx - t // 2, y + 128, 160, gx + t // 2, y + 256, h, "wall"))
            if i == n - 1:
                world.append(box(gx - t // 2, y + 128, 0, gx + t // 2, y + 256, 160, "wall"))
            gy = y + size
            world.append(box(x, gy - t // 2, 0, x + 128, gy + t // 2, h, "wall"))
            world.append(box(x + 256, gy - t // 2, 0, x + size, gy + t // 2, h, "wall"))
            world.append(box(x + 128, gy - t // 2, 160, x + 256, gy + t // 2, h, "wall"))
            if j == n - 1:
                world.append(box(x + 128, gy - t // 2, 0, x + 256, gy + t // 2, 160, "wall"))
            world.append(box(x + 40, y + 40, 0, x + 72, y + 72, h, "pillar"))
            world.append(ramp(x + 200, y + 40, 0, x + 330, y + 100, 64, "ramp"))
            world.append(box(x + 40, y + 200, -t, x + 140, y + 330, 8, "*water"))
            ents.append('{\n"classname" "light"\n"origin" "%d %d 200"\n"light" "250"\n}\n'
                        % (x + 192, y + 192))
            ents.append('{\n"classname" "func_door"\n"angle" "-1"\n' +
                        box(x + 300, y + 300, 0, x + 340, y + 340, 64, "door") + "}\n")
    world.append("}\n")
    ents.insert(0, '{\n"classname" "info_player_start"\n"origin" "192 192 40"\n}\n')
    return "".join(world) + "".join(ents)


def main():
    if sys.argv[1] == "--brushes":
        text, out = ladder(int(sys.argv[2])), sys.argv[3]
    else:
        text, out = grid(int(sys.argv[1])), sys.argv[2]
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
