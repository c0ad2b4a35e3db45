// The level file (version 29): record layouts, the process-wide lump arrays with their
// counters, loading and writing.
//
// In memory every lump is an array in exactly the file's record layout (little-endian host),
// allocated once at its fixed capacity by AllocateLumpArrays; counters are record counts
// (byte counts for the four byte lumps). Stages append by taking the next index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brush/planes.h"
#include "common/vecmath.h"
#include "mapfile/mapfile.h"

constexpr int BSPVERSION = 29;

enum LumpNumber {
    LUMP_ENTITIES = 0,
    LUMP_PLANES,
    LUMP_TEXTURES,
    LUMP_VERTEXES,
    LUMP_VISIBILITY,
    LUMP_NODES,
    LUMP_TEXINFO,
    LUMP_FACES,
    LUMP_LIGHTING,
    LUMP_CLIPNODES,
    LUMP_LEAFS,
    LUMP_MARKSURFACES,
    LUMP_EDGES,
    LUMP_SURFEDGES,
    LUMP_MODELS,
    HEADER_LUMPS
};

constexpr int MAX_MAP_ENTSTRING = 65536;
constexpr int MAX_MAP_MIPTEX = 2097152;  // texture lump bytes
constexpr int MAX_MAP_VERTS = 65535;
constexpr int MAX_MAP_VISIBILITY = 1048576;
constexpr int MAX_MAP_NODES = 32767;
constexpr int MAX_MAP_FACES = 65535;
constexpr int MAX_MAP_LIGHTING = 1048576;
constexpr int MAX_MAP_CLIPNODES = 32767;
constexpr int MAX_MAP_LEAFS = 32767;
constexpr int MAX_MAP_MARKSURFACES = 65535;
constexpr int MAX_MAP_EDGES = 256000;  // MAXEDGES of the edge stage is the face point limit
constexpr int MAX_MAP_SURFEDGES = 512000;
constexpr int MAX_MAP_MODELS = 256;

struct LumpEntry {
    int32_t offset;
    int32_t length;  // bytes, without padding
};
struct BspHeader {
    int32_t version;
    LumpEntry lumps[HEADER_LUMPS];
};
static_assert(sizeof(BspHeader) == 124);

struct BspModel {
    float mins[3], maxs[3];
    float origin[3];
    int32_t headnode[4];  // [0] draw tree root node, [1] [2] clip hull roots, [3] unused
    int32_t visleafs;     // leafs written for this model
    int32_t firstface, numfaces;
};
static_assert(sizeof(BspModel) == 64);

struct BspNode {
    int32_t planenum;
    int16_t children[2];  // >= 0 node index; negative n is leaf -(n+1)
    int16_t mins[3];
    int16_t maxs[3];
    uint16_t firstface;
    uint16_t numfaces;
};
static_assert(sizeof(BspNode) == 24);

struct BspClipNode {
    int32_t planenum;
    int16_t children[2];  // >= 0 clip node index; negative: contents
};
static_assert(sizeof(BspClipNode) == 8);

struct BspLeaf {
    int32_t contents;
    int32_t visoffset;  // -1 for none
    int16_t mins[3];
    int16_t maxs[3];
    uint16_t firstmarksurface;
    uint16_t nummarksurfaces;
    uint8_t ambient_level[4];
};
static_assert(sizeof(BspLeaf) == 28);

struct BspFace {
    int16_t planenum;
    int16_t side;
    int32_t firstedge;
    int16_t numedges;
    int16_t texinfo;
    uint8_t styles[4];
    int32_t lightofs;
};
static_assert(sizeof(BspFace) == 20);

struct BspEdge {
    uint16_t v[2];
};
static_assert(sizeof(BspEdge) == 4);

struct BspData {
    std::vector<BspModel> models;
    int nummodels = 0;
    std::vector<Vector3> vertexes;
    int numvertexes = 0;
    std::vector<Plane> planes;
    int numplanes = 0;
    std::vector<BspLeaf> leafs;
    int numleafs = 0;
    std::vector<BspNode> nodes;
    int numnodes = 0;
    std::vector<TexInfo> texinfo;
    int numtexinfo = 0;
    std::vector<BspClipNode> clipnodes;
    int numclipnodes = 0;
    std::vector<BspFace> faces;
    int numfaces = 0;
    std::vector<uint16_t> marksurfaces;
    int nummarksurfaces = 0;
    std::vector<int32_t> surfedges;
    int numsurfedges = 0;
    std::vector<BspEdge> edges;
    int numedges = 0;
    std::vector<uint8_t> texdata;
    int texdatasize = 0;
    std::vector<uint8_t> visdata;
    int visdatasize = 0;
    std::vector<uint8_t> lightdata;
    int lightdatasize = 0;
    std::vector<char> entdata;
    int entdatasize = 0;
};
extern BspData bsp;

// Allocates every lump array at its capacity; prints the
// "Allocating arrays:" lines. Counters start at 0. Calling it again resets everything.
void AllocateLumpArrays();
void FreeLumpArrays();
// Reads an existing level file into the arrays; fatal on a bad version, an odd lump size,
// a lump outside the file or one larger than its array.
void LoadBSPFile(const std::string& path);
// Writes the arrays as a level file. The file is written under a temporary name next to
// the destination and renamed over it once complete, so a failure never leaves a broken file.
void WriteBSPFile(const std::string& path);
void PrintLumpStatistics();
// Converts every lump between host order and the file's little-endian order; the hosts this
// compiler builds on are little-endian, so it changes nothing there.
void SwapLumpArrays(bool toFile);
