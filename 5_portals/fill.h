// Outside filling and leak reporting: entities are placed in leafs, the outside is flooded
// through the portals; a leak writes the ".pts" trail (and ".por" with "-bspleak") and the
// leak picture, and reports the entity and the exit.
// Reads the entity table, the world's brushes (bounds and source lines) and the portal
// lists (the pass's outside node included); writes the leak files of FillOptions in the
// drawing hull only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "1_geometry/planes.h"
#include "1_geometry/records.h"
#include "2_mapfile/mapfile.h"
#include "5_portals/portals.h"

// One hull pass's flood. Made fresh per pass, its counters start again in every hull: that
// gives the same output as counters kept for the run, because every flood stamps leafs of a
// tree built in the pass (new records, fill stamp 0), and only the drawing hull traces a leak,
// which it does at most once (the world's first tree; a leak ends the filling).
struct FillState {
    FillState() = default;
    // Closes the leak files a fatal error thrown in the middle of the flood left open.
    ~FillState();
    FillState(const FillState&) = delete;
    // Closes its own files first and takes over the other's.
    FillState& operator=(FillState&& other) noexcept;

    int fillpass = 0;         // raised before every flood pass
    int outleafs = 0;         // leafs entered by the flood; reset by every FillOutside
    bool firstTrace = true;   // until the first portal of the pass is traced
    int portalLineCount = 0;  // traced portal lines written to the ".por" file

    int traceCountdown = 0;              // leak-path portals still to trace
    int leakEntity = 0;                  // entity number the flood reached
    Node* leakLeaf = nullptr;            // its leaf
    const Portal* lastTraced = nullptr;  // portal traced before the current one
    FILE* trailFile = nullptr;           // ".pts", open only during FillOutside in hull 0
    FILE* portalListFile = nullptr;      // ".por", likewise and only with bspleak
};

// What the run reports of a leak: its summary line, and exit code 2 with "-leaktest".
struct LeakSummary {
    bool leakFound = false;
    Vector3 leakOrigin;  // origin of the entity the last leak reached
};

// What the command line asks of the fill, and where its leak files go.
struct FillOptions {
    int hullnum = 0;                  // the hull being filled; only the drawing hull writes files
    float pointdistance = 2.0f;       // "-pointdistance": spacing of the trail points
    int backdraw = 4000;              // "-backdraw": most leak-path portals traced
    bool bspleak = false;             // "-bspleak": also the ".por" portal list
    bool shortestLeakPath = false;    // "-leakpath shortest": the trail takes the fewest portals
    std::string pointFileName;        // ".pts"
    std::string leakPortalFileName;   // ".por"
    std::string leakPictureFileName;  // "-leak.svg"
};

// True when the outside was filled; false when no entity was placed or a leak was found
// (nothing is filled then). Needs a portalized tree (PortalizeWorld).
// brushes: the world's, for the leak report's bounds and source lines (none: the tree's own
// region, no lines).
bool FillOutside(FillState& fillState, const PortalState& portalState, const PlaneTable& planeTable,
                 const MapData& mapData, LeakSummary& leakSummary, const BrushSet* brushes,
                 Node* headnode, const FillOptions& options);
Node* FindLeafForPoint(const PlaneTable& planeTable, Node* node, const Vector3& point);
// False when the origin lies in a solid leaf; otherwise the leaf's occupant becomes entnum.
bool PlaceEntityInLeaf(const PlaneTable& planeTable, int entnum, const Vector3& origin,
                       Node* headnode);
// Depth first through the portals in list order; true when an occupied leaf is reached.
// entered: gets every leaf entered (stamped, never the occupied one), in order.
bool FloodFromOutside(FillState& fillState, const MapData& mapData, Node* leaf,
                      const FillOptions& options, std::vector<Node*>& entered);
// Points from a toward b, `spacing` apart, a included and b never.
void WriteTrailSegment(FILE* trail, const Vector3& a, const Vector3& b, float spacing);
// One trail line: "%f %f %f\n" of the point.
void WriteTrailPoint(FILE* trail, const Vector3& p);
void TraceLeakPortal(FillState& fillState, const MapData& mapData, const Portal* portal,
                     const FillOptions& options);
void WriteLeakLeafPortals(const FillState& fillState, const Node* leaf, const FillOptions& options);
// Every face seen from a solid leaf gets 0 points; node face gathering drops it.
void EmptySolidLeafFaces(Node* node);
