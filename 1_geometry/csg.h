// CSG of an entity's brush faces and grouping into one Surface per plane; also the face
// operations other stages share (header copy, division by a plane).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "1_geometry/merge.h"
#include "1_geometry/planes.h"
#include "1_geometry/records.h"

// A piece of a face of the inside list while a brush cuts it, with the cut that sent it
// outside (the number of cuts: it stayed inside).
struct CsgPiece {
    int pass;
    Face* face;
};

// The run of a list a cut's faces go to, where the next one goes, and the way the run fills.
struct CsgCursor {
    Face** run;
    ptrdiff_t at;
    ptrdiff_t step;  // 1 or -1
};

// Of an axial plane, on its axis times the sign of its normal: the least coordinates whose
// point distance (as ClassifyPoints rounds it) lies above the on-plane slack, and within or
// above it (-inf or +inf when every coordinate or none does).
struct CsgAxialSlack {
    bool known = false;
    float aboveFrom = 0, onFrom = 0;
};

// Leaves the entries a vector grows by unset: a cut writes every entry it adds before it is
// read, and zero-filling the thousands a cut adds cost more than placing them.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new ((void*)p) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new ((void*)p) U(std::forward<Args>(args)...);
    }
};
using CsgFaceList = std::vector<Face*, UnsetAllocator<Face*>>;

struct CsgState {
    // Per-plane face lists, also used by gathering; at least one per plane of the table. Null
    // from planefacesEnd on: PlaneFaceList moves it past each list it hands out, and the
    // grouping, which empties the lists, moves it back.
    std::vector<Face*> planefaces = std::vector<Face*>(MAX_MAP_PLANES);
    size_t planefacesEnd = 0;
    // The faces CSG has merged so far, one list per plane met, in the order the planes were
    // first met; handed to planefaces by the grouping. An entity meets few of the planes.
    std::vector<MergeList> mergelists;
    std::vector<int> mergeplanes;  // the plane of each merge list
    std::vector<int> mergelistof;  // per plane index: its merge list, or -1
    // Working lists while one brush is cut: pieces still to be decided (inside the covering
    // brush so far) and pieces known to be visible. Each holds its faces in the order they
    // arrived, and every step visits them newest first, as lists pushed at the head would be
    // walked: the merges downstream depend on that order. Arrays, not linked faces, so that a
    // pass over thousands of pieces reads no face it has no work for.
    CsgFaceList insidefaces;
    CsgFaceList outsidefaces;
    CsgFaceList spareinside;  // reused by each cut for the pieces that stay inside
    // Scratch of ClipInsideFacesByBrush, kept for the next brush.
    std::vector<int, UnsetAllocator<int>> cutfates;  // per face of the inside list
    std::vector<CsgPiece> cutpieces;  // of the faces split
    std::vector<int> cutcounts;       // per face of the covering brush, and one for inside
    std::vector<CsgCursor> cutcursors;  // the same
    CsgFaceList cutblock, cutnextblock;
    // Scratch of the covering-side test: the pieces' bounds, by bound and axis.
    std::vector<float, UnsetAllocator<float>> coverbounds;
    std::vector<CsgAxialSlack> axialslack;  // per plane index, worked out when first needed
    int brushfaces = 0;   // faces copied from brushes
    int csgfaces = 0;     // faces handed to the per-plane lists, mirrors not counted
    int mergedfaces = 0;  // faces left in the per-plane lists when surfaces are built
};
void ResetCsgState(CsgState& csgState);  // forgets the lists without releasing their faces
// Empties the per-plane face lists without releasing their faces.
void ClearPlaneFaces(CsgState& csgState);

// Cuts every brush's faces against the overlapping brushes and returns the visible pieces
// as surfaces (highest plane index first). The brushes are not changed. A hint brush
// (CONTENTS_EMPTY) covers nothing; its faces are kept only in open space, outside every
// other brush and off their sides, and are seen from both sides.
// Reads the plane table; prints the progress line and (verbose) the statistics.
Surface* CSGFaces(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                  const BrushSet* set);
// A new face with planenum, planeside, texturenum, role, contents and nodeface of f; no
// points.
Face* CloneFaceHeader(RecordPool& pool, const Face* f);
// Divides f by the plane; releases f unless it lies wholly on one side (then it comes back
// as that piece). A face within 0.05 of the plane goes to the back. Every piece comes back
// with next == null, except that a piece with more than MAXEDGES points is cut along a
// chord into faces that fit, returned as a chain linked through next.
void SplitFaceByPlane(RecordPool& pool, Face* f, const Plane& plane, Face** front, Face** back);
// From the face's bounds alone: SIDE_BACK when SplitFaceByPlane would hand the face to the
// back whole, SIDE_FRONT when to the front with a point in front, SIDE_ON when only its
// points can tell. pointBehind (optional): the bounds show a point more than 0.05 behind.
int WholeFaceSide(const Face* f, const Plane& plane, bool* pointBehind = nullptr);
// True when f lies wholly within the on-plane slack of another plane and more in front of it
// than behind: a sliver the splitter would hand to the back although it lies in front.
bool LiesWithinSlackInFront(const Face* f, const Plane& plane);
// True when f lies within the plane table's tolerance of a plane of the brush other than its
// own, looking into the brush, and no point of it lies more than 0.05 outside any of the
// brush's planes: on the brush's side, as the table would hold it, and so covered by it.
bool LiesOnBrushLookingIn(const PlaneTable& planeTable, const Face* f, const Brush* brush);
// SplitFaceByPlane, except that a face LiesWithinSlackInFront goes to the front whole; the
// points are classified once for both.
void SplitFaceOutsideSlack(RecordPool& pool, Face* f, const Plane& plane, Face** front,
                           Face** back);
// The surface's box and its hint flag, from its faces.
void ComputeSurfaceBounds(Surface* s);
// Sets the face's bounds for the CSG's cuts and the partition choice, unless a coordinate is
// not finite (then boundsKnown is false and the readers classify the points).
void SetFaceBounds(Face* f);
// The per-plane face list of a plane, made when the plane table has grown past the lists.
// Write the lists through it only, so that a clear finds them.
Face*& PlaneFaceList(CsgState& csgState, const PlaneTable& planeTable, int planenum);
// One surface per non-empty per-plane list (a merge list moved there first), from plane 0 up,
// each pushed at the head, its faces' bounds set; the lists are handed over (emptied). Adds
// to csgState.mergedfaces.
Surface* GroupFacesIntoSurfaces(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable);

// The steps of CSGFaces, on csgState's working lists.
// Outside list := copies of the brush's faces, in face order (contents [0] empty, [1] the
// brush's).
void SeedOutsideFaces(RecordPool& pool, CsgState& csgState, const Brush* brush);
// Cuts the inside list by one face (planenum, side) of the covering brush: pieces on the
// side that face looks at go outside. precedence: the covering brush comes later in the set,
// so a coplanar face looking the same way stays inside (a coplanar hint face always does).
void ClipInsideFacesByPlane(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                            int planenum, int side, bool precedence);
// ClipInsideFacesByPlane for every face of the covering brush in turn, with the same lists
// coming out: each face goes through all the cuts before the next one, so a face that stays
// whole is read once, not once per cut, and lists are made only for the pieces of a split.
void ClipInsideFacesByBrush(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                            const Brush* brush, bool precedence);
// Inside pieces are released (solid) or move outside looking into `contents`.
void ResolveInsideFaces(CsgState& csgState, int contents);
// Merges the outside list into the per-plane merge lists; mirror adds a reversed copy of
// each.
void StoreOutsideFaces(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                       bool mirror);
