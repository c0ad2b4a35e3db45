// Tree emission: planes, draw nodes, leafs with mark surfaces, clip nodes and model records.
#pragma once

#include "brush/planes.h"
#include "geometry/records.h"

struct EmitState {
    int planemap[MAX_MAP_PLANES];  // map plane -> output plane, -1 when none
    int firstclipnode = 0;         // of the entity being emitted
    int firstmodelface = 0;        // of the current model
};
extern EmitState emitState;

// Reserves edge 0 and the shared solid leaf 0.
void StartBSPOutput();
void NumberNodePlanes(Node* headnode);
// Exact match (type, dist, normal) in the planes lump, appended when missing.
int FindOutputPlane(const Plane& plane);
void EmitClipNodes(Node* headnode);  // frees the tree
void BumpModel(int hullnum);
void EmitModel(Node* headnode);
// Builds the texture lump, prints the statistics and writes settings.bspFileName.
void FinishBSPFile();
