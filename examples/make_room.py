#!/usr/bin/env python3
"""Writes room.map: a sealed room with a pillar, a pool, a sky window and a door."""


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def box(x1, y1, z1, x2, y2, z2, tex):
    lines = []
    lo, hi = (x1, y1, z1), (x2, y2, z2)
    for axis in range(3):
        for sign in (1, -1):
            u, v = (axis + 1) % 3, (axis + 2) % 3
            p1 = [0, 0, 0]
            p1[axis] = hi[axis] if sign > 0 else lo[axis]
            p1[u], p1[v] = lo[u], lo[v]
            p0, p2 = list(p1), list(p1)
            p0[u] = hi[u]
            p2[v] = hi[v]
            # The plane normal is (p0 - p1) x (p2 - p1); it must point out of the brush.
            n = cross(sub(p0, p1), sub(p2, p1))
            if n[axis] * sign < 0:
                p0, p2 = p2, p0
            lines.append("( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1"
                         % (*p0, *p1, *p2, tex))
    return "{\n" + "\n".join(lines) + "\n}\n"


def main():
    out = ['{\n"classname" "worldspawn"\n"message" "zendra example room"\n']
    t = 16
    x1, y1, z1, x2, y2, z2 = -256, -256, 0, 256, 256, 256
    out.append(box(x1 - t, y1 - t, z1 - t, x2 + t, y2 + t, z1, "floor"))
    out.append(box(x1 - t, y1 - t, z2, x2 + t, 0, z2 + t, "ceiling"))
    out.append(box(x1 - t, 128, z2, x2 + t, y2 + t, z2 + t, "ceiling"))
    out.append(box(x1 - t, 0, z2, x2 + t, 128, z2 + 32, "sky1"))
    out.append(box(x1 - t, y1 - t, z1, x1, y2 + t, z2, "wall"))
    out.append(box(x2, y1 - t, z1, x2 + t, y2 + t, z2, "wall"))
    out.append(box(x1, y1 - t, z1, x2, y1, z2, "wall"))
    out.append(box(x1, y2, z1, x2, y2 + t, z2, "wall"))
    out.append(box(-32, -32, 0, 32, 32, 192, "pillar"))
    out.append(box(96, -224, 0, 224, -96, 48, "*water0"))
    out.append("}\n")
    out.append('{\n"classname" "info_player_start"\n"origin" "-128 -128 40"\n"angle" "45"\n}\n')
    out.append('{\n"classname" "light"\n"origin" "0 -128 200"\n"light" "300"\n}\n')
    out.append('{\n"classname" "func_door"\n"angle" "-1"\n"speed" "100"\n')
    out.append(box(-200, 160, 0, -136, 224, 96, "door"))
    out.append("}\n")
    with open("room.map", "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
