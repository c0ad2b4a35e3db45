// Partition choice and solid BSP building. Consumes the surface list and its faces; the tree
// keeps node copies of the partition faces and each leaf's markfaces.
// Reads the plane table and brushState.currentBrushSet's bounds.
#pragma once

#include "brush/planes.h"
#include "geometry/records.h"

struct SolidBspState {
    bool midsplit = false;
    int splitnodes = 0;
    int solidleafs = 0, emptyleafs = 0, waterleafs = 0;
    int leaffaces = 0;
    int nodefaces = 0;
    int maxdepth = 0;
};
extern SolidBspState solidBspState;

Node* SolidBSP(Surface* surfaces, bool midsplit);

// Releases a whole tree: nodes, their face copies and the leafs' markfaces arrays.
void FreeTree(Node* node);
