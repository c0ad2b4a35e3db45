// One hull's pass over every entity: its working tables, made by the driver for the pass and
// handed to the stages as parameters, so nothing of one pass is left for the next.
#pragma once

#include "bspfile/emit.h"
#include "portals/portals.h"
#include "tree/solidbsp.h"

struct HullPass {
    explicit HullPass(int hullnum) : hull(hullnum) {}
    const int hull;  // 0 drawing hull, 1 and 2 clipping hulls
    SolidBspState solidBspState;  // counters of the last tree
    PortalState portalState;      // the outside node
    EmitState emitState;
};
