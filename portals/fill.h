// Outside filling and leak reporting: entities are placed in leafs, the outside is flooded
// through the portals; a leak writes the ".pts" trail (and ".por" with "-bspleak") and the
// leak picture, and reports the entity and the exit.
// Reads the entity table, brushState.currentBrushSet (bounds and source lines) and the portal
// lists (portalState.outsidenode included); writes the leak files of FillOptions in the
// drawing hull only.
#pragma once

#include <cstdio>
#include <string>

#include "geometry/planes.h"
#include "geometry/records.h"
#include "mapfile/mapfile.h"
#include "portals/portals.h"

struct FillState {
    int fillpass = 0;         // raised before every flood pass; never reset within a run
    int outleafs = 0;         // leafs entered by the flood; reset by every FillOutside
    bool firstTrace = true;   // until the first portal of the run is traced
    int portalLineCount = 0;  // traced portal lines written to the ".por" file
    bool leakFound = false;   // for the driver's summary line
    Vector3 leakOrigin;       // origin of the entity the last leak reached

    int traceCountdown = 0;              // leak-path portals still to trace
    int leakEntity = 0;                  // entity number the flood reached
    Node* leakLeaf = nullptr;            // its leaf
    const Portal* lastTraced = nullptr;  // portal traced before the current one
    FILE* trailFile = nullptr;           // ".pts", open only during FillOutside in hull 0
    FILE* portalListFile = nullptr;      // ".por", likewise and only with bspleak
};
extern FillState fillState;
void ResetFillState();

// What the command line asks of the fill, and where its leak files go.
struct FillOptions {
    int hullnum = 0;               // the hull being filled; only the drawing hull writes files
    float pointdistance = 2.0f;    // "-pointdistance": spacing of the trail points
    int backdraw = 4000;           // "-backdraw": most leak-path portals traced
    bool bspleak = false;          // "-bspleak": also the ".por" portal list
    bool shortestLeakPath = false; // "-leakpath shortest": the trail takes the fewest portals
    std::string pointFileName;        // ".pts"
    std::string leakPortalFileName;   // ".por"
    std::string leakPictureFileName;  // "-leak.svg"
};

// True when the outside was filled; false when no entity was placed or a leak was found
// (nothing is filled then). Needs a portalized tree (PortalizeWorld).
bool FillOutside(const PortalState& portalState, const PlaneTable& planeTable,
                 const MapData& mapData, Node* headnode, const FillOptions& options);
Node* FindLeafForPoint(const PlaneTable& planeTable, Node* node, const Vector3& point);
// False when the origin lies in a solid leaf; otherwise the leaf's occupant becomes entnum.
bool PlaceEntityInLeaf(const PlaneTable& planeTable, int entnum, const Vector3& origin,
                       Node* headnode);
// Depth first through the portals in list order; true when an occupied leaf is reached.
// fill: turn every entered leaf solid.
bool FloodFromOutside(const MapData& mapData, Node* leaf, bool fill, const FillOptions& options);
// Points from a toward b, `spacing` apart, a included and b never.
void WriteTrailSegment(FILE* trail, const Vector3& a, const Vector3& b, float spacing);
void TraceLeakPortal(const MapData& mapData, const Portal* portal, const FillOptions& options);
void WriteLeakLeafPortals(const Node* leaf, const FillOptions& options);
// Every face seen from a solid leaf gets 0 points; node face gathering drops it.
void EmptySolidLeafFaces(Node* node);
