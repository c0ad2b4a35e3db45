// Vertexes, edges and face records of one entity's hull 0 tree. Appends to the vertexes,
// edges, faces and surfedges lumps; sets each face's edges and outputnumber and each node's
// firstface/numfaces.
//
// The pass's FaceEdgeState owns the vertex record pool (MAX_MAP_VERTS records, rewound per
// entity) and the edge face table (MAX_MAP_EDGES entries: the face that made each edge and the
// one sharing it); with "-bsp2" both grow with the lumps.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "1_geometry/vecmath.h"
#include "1_geometry/records.h"

constexpr int NUM_VERTEX_HASH = 4096;

struct HashVert {
    HashVert* next = nullptr;  // next record in the same bucket
    Vector3 point;
    int vertexnum = 0;
};

// Edges of the current entity by (v[0], v[1]), each list in increasing edge number, so
// its first usable entry is the plain scan's first match. Describes exactly the edges
// [first, count); rebuilt whenever the edge range moved underneath it.
struct EdgeIndex {
    int first = -1;
    int count = -1;
    // Open-addressed slots, one per key, each the head and tail of its chain in links; the
    // storage is kept when the index is rebuilt.
    struct Slot {
        uint64_t key;  // kFreeSlot: unused
        int head, tail;
    };
    struct Link {
        int edge;
        int next;  // -1: the last of its key
    };
    static constexpr uint64_t kFreeSlot = ~(uint64_t)0;
    std::vector<Slot> slots;  // size a power of two, at most half used
    size_t usedSlots = 0;
    // The slots in use, so that a rebuild resets only those: the table keeps the size the
    // largest entity gave it, and refilling all of it for every entity after that took
    // longer than the entities' own edges.
    std::vector<size_t> usedAt;
    std::vector<Link> links;

    void Clear();
    void Add(uint64_t key, int edge);  // at the end of the key's chain
    int Head(uint64_t key) const;      // the first link of the key, -1 when none
};

struct VertexEdgeTables {
    // MAX_MAP_VERTS once allocated; extended, grows. Linked by pointer, so never moved.
    std::deque<HashVert> pool;
    int poolUsed = 0;
    HashVert* buckets[NUM_VERTEX_HASH] = {};
    // [0] the face that created the edge, [1] the face sharing it; one per edge record.
    std::vector<std::array<Face*, 2>> edgeFaces;  // MAX_MAP_EDGES once allocated
    EdgeIndex index;
};

// The drawing pass's edge and face numbering and its tables. It starts at edge 1 and face 0,
// where StartBSPOutput leaves the lumps; the tables are allocated at the first vertex.
struct FaceEdgeState {
    int firstmodeledge = 1;  // the current entity's first edge (edge 0 is reserved)
    int firstmodelface = 0;  // the current entity's first face record
    // Search the edges with the plain scan instead of the (v0, v1) index. Both give the
    // same first match; the scan is kept to prove that.
    bool linearEdgeSearch = false;
    VertexEdgeTables tables;
};

// Faces smaller than this (square units) are left out of the level file, as are undrawn
// faces (skip, hint); their outputnumber is FACE_NOT_WRITTEN and leafs do not mark them.
constexpr double MIN_FACE_AREA = 0.01;
constexpr int FACE_NOT_WRITTEN = -2;

void MakeFaceEdges(FaceEdgeState& faceEdgeState, BspData& bsp, Node* headnode);
// Index of the vertex at the point (snapped to integers within 0.001), added when new.
int GetVertex(FaceEdgeState& faceEdgeState, BspData& bsp, const Vector3& point);
// Signed edge number of the side p1 -> p2 of face: -i when it shares edge i created by a
// face of equal contents walking p2 -> p1, else a new edge +i.
int FindOrAddEdge(FaceEdgeState& faceEdgeState, BspData& bsp, const Vector3& p1, const Vector3& p2,
                  Face* face);
// FindOrAddEdge for the side from vertex a to vertex b.
int FindOrAddEdgeOfVertexes(FaceEdgeState& faceEdgeState, BspData& bsp, int a, int b, Face* face);
void ResetVertexHash(FaceEdgeState& faceEdgeState);
int HashVertex(const Vector3& point);

// Face records of the tree's node faces, in pre-order, and the region statistics.
void GrowRegions(const FaceEdgeState& faceEdgeState, BspData& bsp, Node* headnode);
void EmitNodeFaces(BspData& bsp, Node* node);
void PrintRegionStatistics(const FaceEdgeState& faceEdgeState, const BspData& bsp);
