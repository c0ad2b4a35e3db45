#!/usr/bin/env python3
"""Writes a generated level for benchmarking: an N x N grid of connected rooms with pillars,
sloped ramps, water pools and a door per room.

    gen_level.py N OUT.map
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


def main():
    n = int(sys.argv[1])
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
    with open(sys.argv[2], "w") as f:
        f.write("".join(world) + "".join(ents))


if __name__ == "__main__":
    main()
