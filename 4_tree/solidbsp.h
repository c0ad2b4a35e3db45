// Partition choice and solid BSP building. Consumes the surface list and its faces; the tree
// keeps node copies of the partition faces and each leaf's markfaces.
// Reads the plane table, the parsed map's texture projections (subdivision) and
// the entity's brush bounds.
#pragma once

#include "1_geometry/planes.h"
#include "1_geometry/records.h"
#include "2_mapfile/mapfile.h"

// Counters of the last tree built; reset by every SolidBSP call.
struct SolidBspState {
    bool midsplit = false;                               // partition choice of the current call
    int splitnodes = 0;                                  // decision nodes
    int solidleafs = 0, emptyleafs = 0, waterleafs = 0;  // water counts slime, lava, sky too
    int leaffaces = 0;  // entries stored in markfaces arrays (end markers not counted)
    int nodefaces = 0;  // face copies put on decision nodes
    int maxdepth = 0;   // deepest level; the head node is level 1
};

// What the command line asks of the tree.
struct TreeOptions {
    int splitcandidates = 9999;  // "-splits": candidate limit of the best-plane choice
    int subdivide = 240;         // "-subdivide": largest texture span of a drawn face
};

// The head node's box is the entity's brush bounds (set) widened by HEAD_NODE_MARGIN.
Node* SolidBSP(RecordPool& pool, SolidBspState& solidBspState, const PlaneTable& planeTable,
               const MapData& mapData, const BrushSet* set, Surface* surfaces, bool midsplit,
               const TreeOptions& options);

// The steps of SolidBSP.
enum FaceSide { FACE_FRONT, FACE_BACK, FACE_ACROSS };
// A face within 0.05 of the plane is FACE_BACK.
FaceSide ClassifyFaceAgainstPlane(const Face* face, const Plane& plane);
// True only when no face within the box can be FACE_ACROSS the plane (exact for axial
// planes; a non-axial plane needs the box a rounding's width clear of the on-plane slack).
bool BoundsWhollyOnOneSide(const Vector3& mins, const Vector3& maxs, const Plane& plane);
// How far an axial plane is from the middle of the box (smaller: nearer the middle of a long
// axis). The plane must be axial (type 0..2).
float SplitDistribution(const Plane& plane, const Vector3& mins, const Vector3& maxs);
// The partition surface of a list, or null when no surface is available (all planeused).
// A hint surface goes first; otherwise solidBspState.midsplit picks the chooser.
Surface* SelectSplitSurface(const SolidBspState& solidBspState, const PlaneTable& planeTable,
                            Surface* surfaces, int splitcandidates);
Surface* ChooseMidPlaneFromList(const PlaneTable& planeTable, Surface* surfaces,
                                const Vector3& mins, const Vector3& maxs);
// At most splitcandidates + 1 candidates are accepted; hintsOnly: candidates are the hint
// surfaces only (splits are still counted on all).
Surface* ChooseBestPlaneFromList(const PlaneTable& planeTable, Surface* surfaces,
                                 const Vector3& mins, const Vector3& maxs, int splitcandidates,
                                 bool hintsOnly = false);
// Divides the surface between the two sides of the plane; either result may be null. The
// surface record is reused for one result; a surface on the plane itself is parted by face
// orientation (planeside 1 to the back) and both parts get planeused. A face of another
// plane lying wholly within 0.05 of this one goes to the side its farthest point is on
// (the back when it is no farther in front than behind).
void DivideSurface(RecordPool& pool, const PlaneTable& planeTable, Surface* surface,
                   const Plane& plane, Surface** front, Surface** back);
// Children get the node's box, cut at the plane when it is axial. Both children must exist.
void SplitNodeBounds(Node* node, const Plane& plane);
// Subdivides the surface's faces in place and returns node copies of them (reverse order);
// each working face's nodeface points at its copy.
Face* CopyFacesToNode(RecordPool& pool, SolidBspState& solidBspState, const MapData& mapData,
                      Surface* surface, int subdivide);
// Makes the node a leaf of the faces' common contents (solid when there are none); releases
// the surfaces and faces, keeping their nodefaces in the leaf's markfaces.
void LinkConvexFaces(SolidBspState& solidBspState, Surface* surfaces, Node* leaf);

// A drawing tree of open space around the box: one node on an axial plane (added to the
// plane table) with an empty leaf on each side, for a model that blocks only the clipping
// hulls.
Node* OpenSpaceTree(RecordPool& pool, PlaneTable& planeTable, const Vector3& mins,
                    const Vector3& maxs);

// Releases a whole tree: nodes, their face copies and the leafs' markfaces arrays.
void FreeTree(Node* node);
