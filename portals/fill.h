// Outside filling and leak reporting: entities are placed in leafs, the outside is flooded
// through the portals; a leak writes the ".pts" trail (and ".por" with "-bspleak").
#pragma once

#include "geometry/records.h"

struct FillState {
    int fillpass = 0;  // never reset within a run
    int outleafs = 0;
    bool firstTrace = true;
    int portalLineCount = 0;
    bool leakFound = false;  // for the driver's summary line
    Vector3 leakOrigin;
};
extern FillState fillState;
void ResetFillState();

// True when the outside was filled; false when no entity was placed or a leak was found.
bool FillOutside(Node* headnode);
Node* FindLeafForPoint(Node* node, const Vector3& point);
