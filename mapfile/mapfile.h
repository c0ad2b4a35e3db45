// The parsed level source: entities with their key/value pairs, map brushes with one plane
// per face line, the miptex name table and the texinfo lump (texture projections).
//
// Every list (an entity's brushes and pairs, a brush's faces) is built by inserting at the
// head, so it holds the last item of the file first. Later stages rely on that order.
// The tables are filled by LoadMapFile and live for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brush/planes.h"
#include "common/vecmath.h"

constexpr int MAX_MAP_ENTITIES = 1024;
constexpr int MAX_MAP_BRUSHES = 4096;
constexpr int MAX_MAP_TEXINFO = 4096;  // also the limit of the miptex name table

struct Epair {
    Epair* next = nullptr;
    std::string key;    // at most 30 characters
    std::string value;  // at most 127 characters (the token limit)
};

struct MapFace {
    MapFace* next = nullptr;
    Plane plane;      // normal (unit) and dist; type unused
    int texinfo = 0;  // index into the texinfo lump
};

struct MapBrush {
    MapBrush* next = nullptr;  // next brush of the same entity
    MapFace* faces = nullptr;
    int line = 0;  // line of the brush's opening "{" in the source
};

struct Entity {
    Vector3 origin;  // the "origin" key after parsing; (0,0,0) when missing
    MapBrush* brushes = nullptr;
    Epair* epairs = nullptr;
};

// Texture projection; the same 40-byte layout as a texinfo lump record.
struct TexInfo {
    float vecs[2][4] = {};  // s axis xyz + offset, t axis xyz + offset
    int32_t miptex = 0;     // index into the miptex name table
    int32_t flags = 0;      // TEX_SPECIAL: liquid or sky
};
static_assert(sizeof(TexInfo) == 40, "TexInfo is the texinfo lump record");
constexpr int TEX_SPECIAL = 1;

struct MapData {
    std::vector<Entity> entities;  // capacity MAX_MAP_ENTITIES
    int num_entities = 0;
    std::vector<MapBrush> mapBrushes;  // capacity MAX_MAP_BRUSHES
    int mapBrushCount = 0;
    // Texture names; full length is kept (names over 15 characters occur in real levels).
    std::vector<std::string> miptex;
    int nummiptex = 0;
};
extern MapData mapData;
// Empties the tables (and frees every pair, brush and face they own).
void ResetMapData();

// Reads and parses the whole file; prints the "--- LoadMapFile ---" statistics.
void LoadMapFile(const std::string& path);
// Parses a level source already in memory (NUL-terminated text); used by LoadMapFile.
void ParseMapText(const char* text);

int LookupMiptexName(const std::string& name);  // index, added when new
int LookupTexInfo(TexInfo& record);             // sets the special bit; index, added when new
void ChooseTextureAxes(const Vector3& normal, Vector3& s, Vector3& t);
void PrintEntityKeys(const Entity& entity);
