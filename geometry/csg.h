// CSG of an entity's brush faces and grouping into one Surface per plane; also the face
// operations other stages share (header copy, division by a plane).
#pragma once

#include "brush/planes.h"
#include "geometry/records.h"

struct CsgState {
    Face* planefaces[MAX_MAP_PLANES] = {};  // per-plane face lists, also used by gathering
    int brushfaces = 0;
    int csgfaces = 0;
    int mergedfaces = 0;
};
extern CsgState csgState;
void ResetCsgState();

// Cuts every brush's faces against the overlapping brushes and returns the visible pieces
// as surfaces (highest plane index first). The brushes are not changed.
Surface* CSGFaces(const BrushSet* set);
// A new face with planenum, planeside, texturenum, contents and nodeface of f; no points.
Face* CloneFaceHeader(const Face* f);
// Divides f by the plane; releases f unless it lies wholly on one side (then it comes back
// as that piece). A face within 0.05 of the plane goes to the back. Pieces never exceed
// MAXEDGES points.
void SplitFaceByPlane(Face* f, const Plane& plane, Face** front, Face** back);
void ComputeSurfaceBounds(Surface* s);
// One surface per non-empty per-plane list, from plane 0 up, each pushed at the head; the
// lists are handed over (emptied).
Surface* GroupFacesIntoSurfaces();
