// Tree emission: planes, draw nodes, leafs with mark surfaces, clip nodes and model records.
// Appends to the planes, nodes, leafs, marksurfaces, clipnodes and models lumps.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/textures.h"
#include "1_geometry/planes.h"
#include "1_geometry/records.h"
#include "2_mapfile/mapfile.h"

// One hull pass's emission state. The drawing pass starts at face 0, as StartBSPOutput leaves
// the faces lump; the clipping passes write no faces.
struct EmitState {
    // Map plane -> output plane, one per map plane; an entry below firstplane (or -1) is none
    // for the entity being numbered.
    std::vector<int> planemap;
    int firstplane = 0;  // planes lump size when the entity's numbering began
    int planesend = 0;   // planes lump size when the last numbering ended: no entry reaches it
    int firstclipnode = 0;      // of the entity being emitted
    int firstmodelface = 0;     // of the current model
};

// Reserves edge 0 and the shared solid leaf 0.
void StartBSPOutput(BspData& bsp);
// Writes each map plane the tree uses once for this entity and sets outputplanenum.
void NumberNodePlanes(EmitState& emitState, BspData& bsp, const PlaneTable& planeTable,
                      Node* headnode);
// Exact match (type, dist, normal) in the planes lump, appended when missing.
int FindOutputPlane(BspData& bsp, const Plane& plane);
// FindOutputPlane for many lookups in a row (the nodes of a clipping-hull file): the same
// first match, found by value. Takes in entries appended to the lump by anyone, at the next
// lookup; the lump must not otherwise change while it is used.
class OutputPlaneIndex {
  public:
    explicit OutputPlaneIndex(BspData& bsp) : bsp_(bsp) {}
    int Find(const Plane& plane);

  private:
    struct Key {
        uint32_t bits[5];  // type, dist, normal; -0 as 0, as the comparison takes them
        bool operator==(const Key& other) const;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    static Key KeyOf(const Plane& plane);
    BspData& bsp_;                                 // its planes lump
    std::unordered_map<Key, int, KeyHash> first_;  // the lowest index with the value
    int indexed_ = 0;                              // entries taken in
};
// Clip nodes in pre-order; frees the tree: every node record and its face copies.
void EmitClipNodes(EmitState& emitState, BspData& bsp, Node* headnode);
void BumpModel(const EmitState& emitState, BspData& bsp, int hullnum);
// The model record, then the draw nodes and leafs; the tree stays in place.
void EmitModel(EmitState& emitState, BspData& bsp, Node* headnode);
void EmitDrawNodes(BspData& bsp, Node* node);
// A leaf record with its mark surfaces: each marked face, then its nodeface chain.
void EmitLeaf(BspData& bsp, Node* leaf);
// The parsed map's texture projections into the texinfo lump, in their order.
void CopyTexInfoLump(BspData& bsp, const MapData& mapData);
// The texture projections into the texinfo lump; then drops the undrawn textures, builds the
// texture lump, prints the statistics and writes `path` in `format`.
void FinishBSPFile(BspData& bsp, TextureWads& textureState, MapData& mapData,
                   const std::string& path, BspFormat format);
