// One hull's pass over every entity: its working tables, made by the driver for the pass and
// handed to the stages as parameters, so nothing of one pass is left for the next.
#pragma once

#include "3_brush/brush.h"
#include "7_bspfile/emit.h"
#include "7_bspfile/faceedges.h"
#include "1_geometry/records.h"
#include "1_geometry/csg.h"
#include "5_portals/fill.h"
#include "5_portals/portals.h"
#include "6_surfaces/tjunc.h"
#include "4_tree/solidbsp.h"

struct HullPass {
    explicit HullPass(int hullnum) : hull(hullnum) {}
    const int hull;  // 0 drawing hull, 1 and 2 clipping hulls
    // First, so it goes last: the tables below may still point at its records.
    RecordPool pool;
    const BrushSet* brushes = nullptr;  // of the entity being compiled; its bounds box the tree
    BrushBuildState brushBuild;   // scratch of the brush being built
    CsgState csgState;            // per-plane lists, also for gathering a tree's faces
    SolidBspState solidBspState;  // counters of the last tree
    PortalState portalState;      // the outside node
    FillState fillState;          // the flood and its open leak files
    TJuncState tjuncState;        // the lines and corners of the world's drawing tree
    FaceEdgeState faceEdgeState;  // vertexes and edges of the drawing hull
    EmitState emitState;
};
