// Level sources for tests, built from axis-aligned boxes.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct Box {
    int mins[3];
    int maxs[3];
    std::string texture = "wall";
    // Per face line, in the order +x -x +y -y +z -z (the last line is -z); empty: texture on
    // every face.
    std::vector<std::string> faceTextures = {};
};

// One brush in the face-line format; every face normal points out of the box.
std::string BrushText(const Box& box);

struct EntitySource {
    std::vector<std::pair<std::string, std::string>> keys;  // in file order
    std::vector<Box> brushes;
};
std::string MapText(const std::vector<EntitySource>& entities);

// The six walls (thickness t) of a hollow room whose inside is mins..maxs. `open` removes
// one wall: 0..5 = -x, +x, -y, +y, -z, +z; -1 keeps all.
std::vector<Box> RoomWalls(const int mins[3], const int maxs[3], int t, int open = -1);
