// Level sources for whole-compile tests, built from axis-aligned boxes.
#pragma once

#include <string>
#include <vector>

struct Box {
    int mins[3];
    int maxs[3];
    std::string texture = "wall";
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

struct CompileResult {
    int exitCode = -1;
    std::string output;
};
// Runs the built zendra in `dir` with the arguments (already quoted as needed).
CompileResult RunZendra(const std::string& dir, const std::string& args);

// A level file read straight from disk, independent of the compiler's own loader.
struct LevelFile {
    std::string bytes;
    int32_t Offset(int lump) const;
    int32_t Length(int lump) const;
    std::string Lump(int lump) const;
    int Count(int lump, int recordSize) const { return Length(lump) / recordSize; }
};
LevelFile ReadLevelFile(const std::string& path);

// Runs the independent checker's validate command; returns its exit code, output in *out.
int RunBspcheck(const std::string& args, std::string* out);
