// Vertexes, edges and face records of one entity's hull 0 tree. Appends to the vertexes,
// edges, faces and surfedges lumps; sets each face's edges and outputnumber and each node's
// firstface/numfaces.
//
// Owns the vertex record pool (MAX_MAP_VERTS records, rewound per entity) and the edge face
// table (MAX_MAP_EDGES entries: the face that made each edge and the one sharing it); with
// "-bsp2" both grow with the lumps.
#pragma once

#include "bspfile/bspfile.h"
#include "common/vecmath.h"
#include "geometry/records.h"

constexpr int NUM_VERTEX_HASH = 4096;

struct FaceEdgeState {
    int firstmodeledge = 1;  // the current entity's first edge (edge 0 is reserved)
    int firstmodelface = 0;  // the current entity's first face record
    // Search the edges with the plain scan instead of the (v0, v1) index. Both give the
    // same first match; the scan is kept to prove that.
    bool linearEdgeSearch = false;
};
extern FaceEdgeState faceEdgeState;
// Back to program start: first edge 1, first face 0, empty hash, pool and edge face table.
void ResetFaceEdgeState();

// Faces smaller than this (square units) are left out of the level file, as are undrawn
// faces (skip, hint); their outputnumber is FACE_NOT_WRITTEN and leafs do not mark them.
constexpr double MIN_FACE_AREA = 0.01;
constexpr int FACE_NOT_WRITTEN = -2;

void MakeFaceEdges(BspData& bsp, Node* headnode);
// Index of the vertex at the point (snapped to integers within 0.001), added when new.
int GetVertex(BspData& bsp, const Vector3& point);
// Signed edge number of the side p1 -> p2 of face: -i when it shares edge i created by a
// face of equal contents walking p2 -> p1, else a new edge +i.
int FindOrAddEdge(BspData& bsp, const Vector3& p1, const Vector3& p2, Face* face);
void ResetVertexHash();
int HashVertex(const Vector3& point);

// Face records of the tree's node faces, in pre-order, and the region statistics.
void GrowRegions(BspData& bsp, Node* headnode);
void EmitNodeFaces(BspData& bsp, Node* node);
void PrintRegionStatistics(const BspData& bsp);
