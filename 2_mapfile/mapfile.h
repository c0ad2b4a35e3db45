// The parsed level source: entities with their key/value pairs, map brushes with one plane
// per face line, the miptex name table and the texture projections.
//
// Every list (an entity's brushes and pairs, a brush's faces) is built by inserting at the
// head, so it holds the last item of the file first. Later stages rely on that order.
// The run owns one, filled by LoadMapFile; it lives for the whole run.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "0_common/tablelimits.h"
#include "1_geometry/vecmath.h"
#include "1_geometry/planes.h"

constexpr int MAX_MAP_ENTITIES = 1024;
constexpr int MAX_MAP_BRUSHES = 4096;
constexpr int MAX_MAP_TEXINFO = 4096;  // also the limit of the miptex name table
// The classic limits above but the entities' are the version-29 file's; "-bsp2" lifts them.
constexpr TableLimit BRUSHES_LIMIT{"map brushes", MAX_MAP_BRUSHES, INT32_MAX};
constexpr TableLimit MIPTEX_LIMIT{"texture names", MAX_MAP_TEXINFO, INT32_MAX};

struct Epair {
    Epair* next = nullptr;
    std::string key;    // at most 30 characters
    std::string value;  // at most 127 characters (the token limit)
};

struct MapFace {
    MapFace* next = nullptr;
    Plane plane;      // normal (unit) and dist; type unused
    int texinfo = 0;  // index into the map's texinfo
};

struct MapBrush {
    MapBrush* next = nullptr;  // next brush of the same entity
    MapFace* faces = nullptr;
    // Where the brush stands in the source, for warnings: the entity's place in the file and
    // the brush's place in that entity (both from 0, file order), the line of its "{".
    int entityNumber = 0;
    int brushNumber = 0;
    int line = 0;
    // Read as part of an omitted layer: its faces have no texinfo, and its entity is dropped.
    bool untextured = false;
};
// "(entity E, brush B, line L)", the suffix of warnings about one brush.
std::string BrushLocation(const MapBrush& brush, int line);

struct Entity {
    Vector3 origin;  // the "origin" key after parsing; (0,0,0) when missing
    MapBrush* brushes = nullptr;
    Epair* epairs = nullptr;
    int line = 0;  // source line of the entity's opening brace; 0 for entities not parsed
};

// Texture projection; the same 40-byte layout as a texinfo lump record.
struct TexInfo {
    float vecs[2][4] = {};  // s axis xyz + offset, t axis xyz + offset
    int32_t miptex = 0;     // index into the miptex name table
    int32_t flags = 0;      // TEX_SPECIAL: liquid or sky
};
static_assert(sizeof(TexInfo) == 40, "TexInfo is the texinfo lump record");
constexpr int TEX_SPECIAL = 1;
constexpr TableLimit TEXINFO_LIMIT{"texture projections", MAX_MAP_TEXINFO,
                                   Bsp2Records(sizeof(TexInfo))};

// Owns every pair, brush and face line it lists; moving it hands them over.
struct MapData {
    MapData();
    ~MapData();
    MapData(const MapData&) = delete;
    MapData& operator=(const MapData&) = delete;
    MapData& operator=(MapData&& other) noexcept;

    std::vector<Entity> entities;  // capacity MAX_MAP_ENTITIES
    int num_entities = 0;
    // Brushes are linked by pointer: the table only grows at the end, so they never move.
    std::deque<MapBrush> mapBrushes;
    int mapBrushCount = 0;
    // Texture names; full length is kept (names over 15 characters occur in real levels).
    std::vector<std::string> miptex;
    int nummiptex = 0;
    // Texture projections, each once, indexed by the brush sides and faces; copied into the
    // texinfo lump when the level file is written.
    std::vector<TexInfo> texinfo;
    int numtexinfo = 0;
    // "-bsp2": the brush, texture name and projection tables grow past the classic limits.
    bool extended = false;
};

// What the command line asks of the parse.
struct MapOptions {
    bool alt45 = false;     // "-alt45": ties of the texture axis choice go to the later row
    bool extended = false;  // "-bsp2": the map's tables grow past the classic limits
};

// Reads and parses the whole file into mapData (whatever it held is freed first); prints the
// "--- LoadMapFile ---" statistics. Editor-only entities are folded away as it reads (see
// FoldEditorEntities).
void LoadMapFile(const std::string& path, const MapOptions& options, MapData& mapData);
// Parses a level source already in memory (NUL-terminated text); used by LoadMapFile.
void ParseMapText(const char* text, const MapOptions& options, MapData& mapData);

// Editor groups and layers: an entity whose "_tb_layer_omit_from_export" is "1" is dropped,
// with every entity naming its "_tb_id" in "_tb_layer" (or, for nested groups, a dropped
// group's "_tb_id" in "_tb_group"). Then the brushes of every "func_group" and
// "func_detail" join the world's list after the world's own, in file order, and those
// entities leave the table, so that they take no model number and no entity text.
void FoldEditorEntities(MapData& map);
// By its own keys: the entity's "_tb_layer_omit_from_export" is "1", or its "_tb_layer" or
// "_tb_group" is one of omittedIds.
bool InOmittedLayer(const Entity& entity, const std::set<std::string>& omittedIds);

int LookupMiptexName(MapData& mapData, const std::string& name);  // index, added when new
// Sets the special bit; index, added when new.
int LookupTexInfo(MapData& mapData, TexInfo& record);
void ChooseTextureAxes(const Vector3& normal, bool alt45, Vector3& s, Vector3& t);
void PrintEntityKeys(const Entity& entity);
