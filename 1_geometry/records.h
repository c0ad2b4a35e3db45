// The working records every stage after map parsing hands to the next: windings, faces,
// surfaces, tree nodes, portals and brushes. Lists are singly linked and built by inserting
// at the head, so most stages reverse the order of what they receive.
//
// Ownership:
//   Winding  created by the winding operations; the clip operations release their input; a
//            portal owns its winding; brush face building releases it after copying points.
//   Face     created by brush building, CSG, tree building, merging, T-junction repair;
//            released by whoever consumes it (a split releases its input).
//   Surface  created by CSG / gathering / tree building; released when it reaches a leaf.
//   Portal   created and released by the portal stage only.
//   Node     created by the tree builder; released by node face gathering or clip node
//            emission (ReleaseNode).
//   Brush, BrushSet  created by brush building; released with their faces by the driver once
//            the entity's pass is done (ReleaseBrushSet).
// Every record comes from a RecordPool (the hull pass's; a test's own), whose destructor frees
// whatever is still live then, so a fatal error thrown mid-pass loses nothing. Release* needs
// no pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "1_geometry/vecmath.h"

// Contents values of leafs and faces.
constexpr int CONTENTS_NODE = 0;  // a decision node, not a leaf
constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int CONTENTS_WATER = -3;
constexpr int CONTENTS_SLIME = -4;
constexpr int CONTENTS_LAVA = -5;
constexpr int CONTENTS_SKY = -6;

constexpr int MAXEDGES = 32;  // most points a Face holds

// What a face of the drawing hull is for. Undrawn faces still bound their brush through
// CSG and the tree, so leafs get the same contents as if they were drawn; they are left out
// of T-junction repair, edges, face records and mark surfaces.
enum FaceRole : int8_t {
    FACE_DRAWN,
    FACE_SKIP,  // "skip", "hintskip" and the liquid skip names: never written
    FACE_HINT,  // never written; its plane comes first in the partition choice
};

// A convex polygon, clockwise seen from the front of its plane. One heap block from a
// RecordPool; the capacity is fixed at creation and never grows.
struct Winding {
    int numpoints = 0;
    int capacity = 0;
    Vector3* points = nullptr;  // `capacity` entries, inside the same block
};
void ReleaseWinding(Winding* w);

struct Face {
    Face* next = nullptr;
    int planenum = -1;   // plane table index; -1 until set
    int planeside = 0;   // 0: looks along the plane normal; 1: against it
    // Bounds of the points (when boundsKnown): set on the faces of the CSG's working lists,
    // of every surface it groups and of every cut piece (SplitFaceByPlane); read by the CSG's
    // cuts and the partition choice. T-junction repair moves the points of node faces
    // without them; those come back to the readers only through a new grouping. Kept in the
    // record's first 64 bytes with the plane, which is all a cut that decides by the bounds
    // reads.
    bool boundsKnown = false;
    Vector3 mins, maxs;
    int numpoints = 0;   // -1: merged away; 0: to be dropped when node faces are gathered
    int texturenum = 0;  // texinfo index; 0 in the clipping-hull passes
    FaceRole role = FACE_DRAWN;  // always FACE_DRAWN in the clipping-hull passes
    int contents[2] = {0, 0};  // [0] what the face looks into, [1] what lies behind it
    // A face travelling down the tree: the node copy it belongs to. A face on a node: the
    // chain of pieces cut from it by T-junction repair (null when none).
    Face* nodeface = nullptr;
    int outputnumber = 0;  // index in the faces lump once written
    // Left unset when a face is made: only the first numpoints are ever read, and zeroing
    // all of them would touch six cache lines a face that has four points does not need.
    struct PointArray {
        alignas(Vector3) unsigned char bytes[MAXEDGES * sizeof(Vector3)];
        Vector3* data() { return reinterpret_cast<Vector3*>(bytes); }
        const Vector3* data() const { return reinterpret_cast<const Vector3*>(bytes); }
        operator Vector3*() { return data(); }
        operator const Vector3*() const { return data(); }
    } points;
    // Signed edge number per side (side i: point i to i+1); filled only for the faces written,
    // so the records every other stage makes and copies stay small.
    std::vector<int> edges;
};
void ReleaseFace(Face* f);
// Moves the faces of a chain linked through next (the pieces of a split) to a face list, in
// chain order: a vector gets them appended, a linked list pushed at its head.
inline void PushFaces(Face* chain, std::vector<Face*>& list) {
    while (chain) {
        Face* next = chain->next;
        chain->next = nullptr;
        list.push_back(chain);
        chain = next;
    }
}
inline void PushFaces(Face* chain, Face** list) {
    while (chain) {
        Face* next = chain->next;
        chain->next = *list;
        *list = chain;
        chain = next;
    }
}

// All faces of one entity on one plane.
struct Surface {
    Surface* next = nullptr;
    int planenum = 0;
    Vector3 mins, maxs;
    bool planeused = false;  // the plane already split a node above; never chosen again
    bool hint = false;       // one of its faces is a hint face (SetSurfaceSummary)
    Face* faces = nullptr;
};
void ReleaseSurface(Surface* s);  // the surface only, not its faces

struct Portal;

// Room around an entity's brushes for the head node's box, which the outside portals and a
// model's stored bounds also follow.
constexpr float HEAD_NODE_MARGIN = 24;

// A decision node (planenum >= 0, contents 0) or a leaf (planenum -1).
struct Node {
    Vector3 mins, maxs;
    int planenum = 0;
    int outputplanenum = 0;  // index in the planes lump
    int firstface = 0;       // range in the faces lump
    int numfaces = 0;
    Node* children[2] = {nullptr, nullptr};  // [0] front, [1] back
    Face* faces = nullptr;                   // node copies of the faces on its plane
    int contents = 0;
    Face** markfaces = nullptr;  // leafs: faces seen from the leaf, ended by a null entry
    Portal* portals = nullptr;
    int visleafnum = 0;  // -99 decision node, -1 solid leaf, else portal file leaf number
    int fillstamp = 0;   // last flood pass that entered the leaf
    int occupant = 0;    // entity placed in the leaf, 0 for none
};
void ReleaseNode(Node* n);  // the record and its markfaces array; not faces or portals

struct Portal {
    int planenum = 0;
    Node* nodes[2] = {nullptr, nullptr};   // [0] on the plane's front, [1] on its back
    Portal* next[2] = {nullptr, nullptr};  // next[i]: next portal in nodes[i]'s list
    // prev[i]: the portal before it in nodes[i]'s list (null at the head), so that a portal
    // leaves a long list (the outside node's) without a walk.
    Portal* prev[2] = {nullptr, nullptr};
    Winding* winding = nullptr;            // owned by the portal
};
// The side under which the portal names the node (next[side] continues the node's list), or
// -1 when it names neither.
inline int PortalSide(const Portal* p, const Node* node) {
    if (p->nodes[0] == node) return 0;
    if (p->nodes[1] == node) return 1;
    return -1;
}
void ReleasePortal(Portal* p);  // the portal only; release the winding first

struct Brush {
    Brush* next = nullptr;
    Vector3 mins, maxs;
    Face* faces = nullptr;
    // CONTENTS_EMPTY for a hint brush: it covers nothing, and its faces (the hint faces
    // only) take the contents of the space they cross.
    int contents = 0;
    int sourceLine = 0;  // line of the map brush's "{", for the leak report
};

struct BrushSet {
    Vector3 mins, maxs;
    Brush* brushes = nullptr;
    // Drawing hull of a brush entity made only of "clip" brushes: brushes is empty and
    // mins/maxs are the clip brushes' bounds.
    bool clipOnly = false;
};
// The set, its brushes and their faces.
void ReleaseBrushSet(BrushSet* set);
void ReleaseBrush(Brush* b);         // the brush and its faces
void ReleaseBrushList(Brush* list);  // every brush linked through next

struct RecordShelf;
struct RecordChunk;

// Sits before its record in the same block, outside the record, so copying a record (`*copy =
// *f`) copies none of it. Three words, not padded to max_align_t: no record needs more than a
// word's alignment, and the link is paid for on every record of a pass.
struct RecordLink {
    RecordLink* prev = nullptr;
    RecordLink* next = nullptr;    // also the next block on a shelf
    RecordChunk* chunk = nullptr;  // the block's chunk, and through it its shelf; set once
};

// Blocks of one kind of record and one size. A released record's block waits here for the next
// record of its kind: a pass makes and releases millions of records of a few sizes. New blocks
// are cut from chunks of many blocks, so malloc is called once a chunk, not once a record.
struct RecordShelf {
    void (*destroy)(void* record) = nullptr;  // the record's destructor and what it owns
    size_t bytes = 0;                         // of the record, after the link
    RecordLink* shelved = nullptr;            // linked through next
    bool keeps = true;  // false: each block is a chunk of its own, freed when released
    RecordChunk* fresh = nullptr;  // the chunk blocks are being cut from, if any
};

// Owns every record a hull pass makes. Release* hands one back at once, its block to its shelf;
// whatever is still live when the pool is destroyed (the pass ended, or a fatal error unwound
// it) goes then, each record alone (a brush's faces and a node's faces are records of their
// own), and the shelved blocks with it.
class RecordPool {
  public:
    RecordPool();
    ~RecordPool();
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    Winding* NewWinding(int capacity);
    Face* NewFace();
    Surface* NewSurface();
    Node* NewNode();
    Portal* NewPortal();
    Brush* NewBrush();
    BrushSet* NewBrushSet();

    size_t Live() const;  // records made here and not yet released; walks the list
    size_t HeldBytes() const;  // taken from the system and not yet given back; walks the chunks
    // Gives back to the system every chunk none of whose blocks holds a record.
    void FreeShelved();

  private:
    static constexpr int kShelvedCapacity = 64;  // windings with more points are not shelved
    RecordLink ring;  // circular list of the live records; the ring itself is no record
    RecordChunk* chunks = nullptr;  // every chunk the pool holds, doubly linked
    RecordShelf faces, surfaces, nodes, portals, brushes, brushSets;
    RecordShelf windings[kShelvedCapacity + 1];  // by capacity
    RecordShelf largeWindings;
};
