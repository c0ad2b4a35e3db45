/*
 * Turns boxes and entities into map source text. MapText writes each entity's keys and then its
 * brushes, which BrushText expands into six lines of three plane points each. RoomWalls supplies
 * boxes for a closed or one-side-open room.
 */
#include "testsupport/levelsource.h"

#include <cstdio>
#include <utility>

static void Cross(const int a[3], const int b[3], int out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

std::string BrushText(const Box& box) {
    std::string text = "{\n";
    for (int axis = 0; axis < 3; axis++) {
        for (int sign : {1, -1}) {
            // Taking u and v in cyclic order makes the cross product point along +axis, so only
            // the low faces need the swap below. With a 64-unit cube at the origin, +x gives a =
            // (0,64,0), b = (0,0,64) and n = (4096,0,0).
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            int p1[3];
            p1[axis] = sign > 0 ? box.maxs[axis] : box.mins[axis];
            p1[u] = box.mins[u];
            p1[v] = box.mins[v];
            int p0[3] = {p1[0], p1[1], p1[2]}, p2[3] = {p1[0], p1[1], p1[2]};
            p0[u] = box.maxs[u];
            p2[v] = box.maxs[v];
            int a[3], b[3], n[3];
            for (int i = 0; i < 3; i++) a[i] = p0[i] - p1[i], b[i] = p2[i] - p1[i];
            Cross(a, b, n);
            // The face normal, (p0 - p1) x (p2 - p1), must point out of the brush.
            if (n[axis] * sign < 0) std::swap(p0, p2);
            size_t face = (size_t)(axis * 2 + (sign > 0 ? 0 : 1));
            // A list shorter than six names only the first faces; the rest fall back to the box's
            // texture.
            const std::string& texture =
                face < box.faceTextures.size() ? box.faceTextures[face] : box.texture;
            char line[256];
            snprintf(line, sizeof(line), "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1\n",
                     p0[0], p0[1], p0[2], p1[0], p1[1], p1[2], p2[0], p2[1], p2[2],
                     texture.c_str());
            text += line;
        }
    }
    return text + "}\n";
}

std::string MapText(const std::vector<EntitySource>& entities) {
    std::string text;
    for (const EntitySource& e : entities) {
        text += "{\n";
        for (const auto& [key, value] : e.keys) text += "\"" + key + "\" \"" + value + "\"\n";
        for (const Box& b : e.brushes) text += BrushText(b);
        text += "}\n";
    }
    return text;
}

std::vector<Box> RoomWalls(const int mins[3], const int maxs[3], int t, int open) {
    std::vector<Box> walls;
    for (int axis = 0; axis < 3; axis++) {
        for (int side = 0; side < 2; side++) {
            if (open == axis * 2 + side) continue;
            Box b;
            for (int i = 0; i < 3; i++) {
                // Each wall starts as the whole outer box and is then cut to a slab, so neighbours
                // overlap at the edges and leave no gap. For x from -256 and t = 16, the low wall
                // spans -272 to -256.
                b.mins[i] = mins[i] - t;
                b.maxs[i] = maxs[i] + t;
            }
            if (side == 0)
                b.maxs[axis] = mins[axis];
            else
                b.mins[axis] = maxs[axis];
            walls.push_back(b);
        }
    }
    return walls;
}
