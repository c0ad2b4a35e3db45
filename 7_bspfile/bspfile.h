// The level file: the lump arrays with their counters (a BspData, owned by the run that
// builds or loads it), loading and writing, in either format: version 29 or the extended
// "BSP2" with 32-bit indexes.
//
// In memory every record has fields wide enough for both formats (the extended record layout,
// little-endian host); bspio.cpp alone knows the file layouts and narrows or widens while
// writing or reading. The arrays start empty and grow with their counters, each up to the
// limit of its table in the format in use (see tablelimits.h); no entry at or past a counter
// is read. Counters are record counts (byte counts for the four byte lumps). Stages append by
// taking the next index after MakeRoom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "0_common/tablelimits.h"
#include "1_geometry/vecmath.h"
#include "1_geometry/planes.h"
#include "2_mapfile/mapfile.h"

constexpr int BSPVERSION = 29;
// The first four bytes "BSP2" of an extended file, read as the version number.
constexpr int32_t BSP2_MAGIC = 'B' | 'S' << 8 | 'P' << 16 | '2' << 24;

enum class BspFormat {
    Version29,
    BSP2,  // "-bsp2": the extended format with 32-bit node, leaf, face and edge indexes
};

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
    int32_t children[2];  // >= 0 node index; negative n is leaf -(n+1)
    float mins[3];        // whole units, truncated toward zero
    float maxs[3];
    uint32_t firstface;
    uint32_t numfaces;
};
static_assert(sizeof(BspNode) == 44);

struct BspClipNode {
    int32_t planenum;
    int32_t children[2];  // >= 0 clip node index; negative: contents
};
static_assert(sizeof(BspClipNode) == 12);

struct BspLeaf {
    int32_t contents;
    int32_t visoffset;  // -1 for none
    float mins[3];      // whole units, truncated toward zero
    float maxs[3];
    uint32_t firstmarksurface;
    uint32_t nummarksurfaces;
    uint8_t ambient_level[4];
};
static_assert(sizeof(BspLeaf) == 44);

struct BspFace {
    int32_t planenum;
    int32_t side;
    int32_t firstedge;
    int32_t numedges;
    int32_t texinfo;
    uint8_t styles[4];
    int32_t lightofs;
};
static_assert(sizeof(BspFace) == 28);

struct BspEdge {
    uint32_t v[2];
};
static_assert(sizeof(BspEdge) == 8);

// Tables of the lumps whose limits the extended format lifts: there a lump's length in bytes
// is the only bound (its records, laid out as in memory, must fit a 32-bit length).
constexpr TableLimit ENTSTRING_LIMIT{"bytes of entity text", MAX_MAP_ENTSTRING, INT32_MAX - 1};
constexpr TableLimit VERTS_LIMIT{"vertexes", MAX_MAP_VERTS, Bsp2Records(sizeof(Vector3))};
constexpr TableLimit NODES_LIMIT{"nodes", MAX_MAP_NODES, Bsp2Records(sizeof(BspNode))};
constexpr TableLimit FACES_LIMIT{"faces", MAX_MAP_FACES, Bsp2Records(sizeof(BspFace))};
constexpr TableLimit CLIPNODES_LIMIT{"clip nodes", MAX_MAP_CLIPNODES,
                                     Bsp2Records(sizeof(BspClipNode))};
constexpr TableLimit LEAFS_LIMIT{"leafs", MAX_MAP_LEAFS, Bsp2Records(sizeof(BspLeaf))};
constexpr TableLimit MARKSURFACES_LIMIT{"marksurfaces", MAX_MAP_MARKSURFACES, Bsp2Records(4)};
constexpr TableLimit EDGES_LIMIT{"edges", MAX_MAP_EDGES, Bsp2Records(sizeof(BspEdge))};
constexpr TableLimit SURFEDGES_LIMIT{"surfedges", MAX_MAP_SURFEDGES, Bsp2Records(4)};

// Every lump of one level file; its arrays hold what the level has written so far.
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
    std::vector<uint32_t> marksurfaces;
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
    // "-bsp2": the record tables grow past the classic limits while they are built.
    bool extended = false;
};

// Most records a lump can hold in the format (bytes for the four byte lumps), and the bytes
// of one of its records in the file (1 for the byte lumps): what a limits summary reports.
int LumpLimit(int lump, BspFormat format);
int LumpRecordSize(int lump, BspFormat format);

// Empties every lump array and counter; prints the "Allocating arrays:" lines. Calling it
// again resets everything.
void AllocateLumpArrays(BspData& bsp);
void FreeLumpArrays(BspData& bsp);
// Reads an existing level file of either format (told by its first four bytes) into the
// arrays and returns the format; fatal on a bad version, an odd lump size, a lump outside the
// file or, for a table the format does not let grow, one larger than its classic limit.
BspFormat LoadBSPFile(BspData& bsp, const std::string& path);
// Writes the arrays as a level file in the format. The file is written under a temporary
// name next to the destination and renamed over it once complete, so a failure never leaves
// a broken file.
void WriteBSPFile(const BspData& bsp, const std::string& path, BspFormat format);
// Record counts and their bytes in the format.
void PrintLumpStatistics(const BspData& bsp, BspFormat format);
