// Vertexes, edges and face records of one entity's hull 0 tree. Appends to the vertexes,
// edges, faces and surfedges lumps; sets each face's edges and outputnumber and each node's
// firstface/numfaces.
#pragma once

#include "common/vecmath.h"
#include "geometry/records.h"

struct FaceEdgeState {
    int firstmodeledge = 1;  // the current entity's first edge (edge 0 is reserved)
    int firstmodelface = 0;  // the current entity's first face record
};
extern FaceEdgeState faceEdgeState;
void ResetFaceEdgeState();

void MakeFaceEdges(Node* headnode);
int GetVertex(const Vector3& point);
int FindOrAddEdge(const Vector3& p1, const Vector3& p2, Face* face);
void ResetVertexHash();
int HashVertex(const Vector3& point);
void GrowRegions(Node* headnode);
