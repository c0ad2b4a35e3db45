// Running the built compiler and the independent checker on levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/levelsource.h"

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

// A WAD2 of 16x16 miptex textures (with their three smaller levels) an engine can load.
std::string MiptexWad(const std::vector<std::string>& names);
// Per texture of the lump: its name, or "" when it is written as missing (offset -1).
std::vector<std::string> LumpTextures(const LevelFile& f);

// Runs the independent checker's validate command; returns its exit code, output in *out.
int RunBspcheck(const std::string& args, std::string* out);
