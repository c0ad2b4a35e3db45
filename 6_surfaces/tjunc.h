// T-junction repair of the world's drawing tree: corners lying inside another face's side are
// inserted into it; faces over 28 points are cut into pieces chained through nodeface.
// Undrawn faces (skip, hint) neither give corners nor get them.
// Reads the world's brush bounds; does nothing with "-notjunc".
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "0_common/tablelimits.h"
#include "1_geometry/vecmath.h"
#include "1_geometry/records.h"

constexpr int MAXWEDGES = 65536;
constexpr int MAXWVERTS = 131072;
// Working tables sized for the classic file; "-bsp2" lets them grow.
constexpr TableLimit WEDGES_LIMIT{"T-junction lines", MAXWEDGES, INT32_MAX};
constexpr TableLimit WVERTS_LIMIT{"T-junction points", MAXWVERTS, INT32_MAX};
constexpr int NUM_EDGE_HASH = 1024;
// Points the working copy of a face can hold while corners are inserted.
constexpr int MAX_SUPERFACE_POINTS = 679;
// Most points a repaired face keeps; longer ones are cut (below MAXEDGES on purpose).
constexpr int MAX_TJUNC_FACE_POINTS = 28;

// A corner on a line: its signed distance along the line's dir, and the corner itself (the
// first recorded within 0.01 of t).
struct Wvert {
    float t = 0;
    Vector3 point;
    Wvert* prev = nullptr;
    Wvert* next = nullptr;
};

// A line shared by every face side lying on it: directions within 0.001 a component, and the
// ends of one side within 0.01 of the other's line.
struct Wedge {
    Wedge* next = nullptr;  // next wedge in the same hash bucket
    // side[0][i] where side[1][i] equals it, else NaN; kept with the side below, and beside
    // next for the bucket walk, which reads little else.
    float flatAt[3];
    Vector3 dir;            // unit, canonical: first non-zero component positive
    Vector3 origin;         // the point of the line nearest the coordinate origin (the hash key)
    Vector3 side[2];        // ends of the longest side found on it
    double sideLength = 0;  // its length (Length of side[0], side[1]), kept with it
    Vector3 lineDir;        // unit direction from side[0] to side[1], kept with them
    // Sentinel of the circular position list (t 99999); after it the list runs in
    // increasing t and ends back at the sentinel.
    Wvert head;
    Wvert* finger = nullptr;  // the last point added or met, where walks along the list start
    // Where the points begin in TJuncState::ordered, and how many; -1: not indexed (the
    // list changed since, or was never indexed).
    int orderFirst = -1;
    int orderCount = 0;
};

struct TJuncState {
    // Wedges embed their list sentinel and points are linked by pointer, so the tables must
    // never move: they only grow at the end.
    std::deque<Wedge> wedges;  // grows with numwedges, up to MAXWEDGES (extended: further)
    int numwedges = 0;
    std::deque<Wvert> wverts;  // grows with numwverts, up to MAXWVERTS (extended: further)
    int numwverts = 0;

    // Every indexed wedge's points in list order, taken once the lines are complete, for the
    // repair's lookups along them.
    std::vector<Wvert*> ordered;

    Wedge* wedgeHash[NUM_EDGE_HASH] = {};
    Vector3 hashMin;
    float hashScale[2] = {0, 0};  // cells per unit on x and y
    int hashCells[2] = {0, 0};    // cells on x and y

    // Counts every change to the wedges and their points: a side looked up again while it
    // stands still finds what it found before.
    uint64_t changes = 0;

    int tjuncs = 0;      // corners inserted
    int tjuncfaces = 0;  // pieces cut from long faces
    bool extended = false;  // "-bsp2": the tables grow past MAXWEDGES and MAXWVERTS
};
// Allocates the wedge and wvert tables (empty) and clears the counters; `extended` tables
// grow past their classic sizes.
void AllocateTJuncTables(TJuncState& tjuncState, bool extended);
void FreeTJuncTables(TJuncState& tjuncState);

struct TJuncOptions {
    bool notjunc = false;   // "-notjunc": leave the faces as they are, print nothing
    bool extended = false;  // "-bsp2"
};
// set: the world's brushes, whose bounds size the line hash.
void FixTJunctions(RecordPool& pool, TJuncState& tjuncState, const BrushSet* set, Node* headnode,
                   const TJuncOptions& options);

void ResetEdgeHash(TJuncState& tjuncState, const Vector3& mins, const Vector3& maxs);
int HashEdgePoint(const TJuncState& tjuncState, const Vector3& point);
void CanonicalizeEdgeDirection(Vector3& dir);
// The wedge of the line through p1 and p2 (created when new) and the ends' positions on it
// along the wedge's dir, t1 <= t2. Of several wedges that fit, the first in the bucket order
// of the origin's own bucket, then its neighbours.
Wedge* FindEdge(TJuncState& tjuncState, const Vector3& p1, const Vector3& p2, float* t1, float* t2);
// Records corner `point` at t on the wedge unless a position within 0.01 is already there.
void AddVert(TJuncState& tjuncState, Wedge* w, float t, const Vector3& point);
// Repairs one face and pushes it (and any pieces cut from it) onto *newlist.
void InsertTJunctionPoints(RecordPool& pool, TJuncState& tjuncState, Face* f, Face** newlist);
// Cuts an over-long working polygon into pieces of at most 28 points; the face keeps the
// rest and heads the nodeface chain of the pieces. Everything is pushed onto *newlist.
void SplitLongFace(RecordPool& pool, TJuncState& tjuncState, Face* f, Vector3* points,
                   int numpoints, Face** newlist);
