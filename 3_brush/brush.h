// Brush construction and hull expansion: one entity's map brushes become a BrushSet of
// polygon-faced brushes for the hull being built, with contents from texture names.
// Reads the map tables (texture projections too) and the plane table (adds planes); creates Brushes
// and their Faces in the pass's pool. May rewrite the "origin" key of "rotate_"
// entities.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "1_geometry/planes.h"
#include "1_geometry/records.h"
#include "2_mapfile/mapfile.h"

struct BrushBuildState;

// The faces of brushes as cut from their own planes, kept from one hull pass for the next:
// every pass cuts each brush from those planes before anything else, and the windings come
// out the same whenever the plane table gives the brush the same cut planes (bit for bit)
// again. The driver keeps one across the hull passes of a run.
struct BrushFaceCache {
    struct Cut {
        std::vector<Plane> planes;    // the cut planes in table order; type unused
        Vector3 shift;                // the "rotate_" origin subtracted from the points
        std::vector<int> counts;      // points of the face of each plane; 0: it has none
        std::vector<Vector3> points;  // the faces' points as stored, in plane order
        bool closed = false;          // whether they close the brush (set once they do exist)
        // Per plane, the table entry its cut plane is (index -1: none was there, the plane
        // itself was cut), and whether it is turned (side 1). While the table only grows, as
        // in a run, a later pass finds the same entry again for the same brush plane.
        struct TableMatch {
            Plane brushPlane;  // the brush face table's plane it was looked up for
            Plane entry;       // the table's entry as it was found
            int index = -1;
            int side = 0;
        };
        std::vector<TableMatch> matches;
    };
    std::unordered_map<const MapBrush*, Cut> cuts;
    // False in the run's last pass: there each cut goes once it is taken, so that the cache
    // is gone before the pass's later stages need their memory.
    bool keep = true;
};

// All usable brushes of the entity: non-solid brushes first, then solid ones. Empty when only hint
// brushes are usable; then, in the drawing hull of a brush entity with clip brushes, clipOnly is
// set (see BrushSet). world: entity 0 is compiled; only the world gets liquid and sky contents.
// facecheck:
// "-facecheck", every face made is checked (CheckFace). Builds in the pass's brushBuild.
BrushSet* Brush_LoadEntity(RecordPool& pool, BrushBuildState& brushBuild, PlaneTable& planeTable,
                           MapData& mapData, Entity& entity, int hullnum, bool world,
                           bool facecheck);
// None (nullptr) when the brush does not belong in this hull or has no faces. Builds in
// the working state below, whose current entity Brush_LoadEntity sets. In hull 0 every
// face gets its role from its texture, and a hint brush keeps only its hint faces.
Brush* MakeBrush(RecordPool& pool, BrushBuildState& brushBuild, PlaneTable& planeTable,
                 MapData& mapData, const MapBrush& mapBrush, int hullnum, bool world,
                 bool facecheck);
// The first entity, in table order, whose "targetname" equals name exactly; null if none.
const Entity* FindEntityByTargetname(const MapData& mapData, const std::string& name);

// The steps of MakeBrush, with the working state they share, exposed for tests.

constexpr int MAX_FACES = 128;        // planes of one brush, hull bevels included
constexpr int MAX_HULL_POINTS = 128;  // distinct face points of one brush
constexpr int MAX_HULL_EDGES = 256;   // distinct face edges of one brush

// The box swept against the world in each hull.
extern const Vector3 hullBoxMins[3];
extern const Vector3 hullBoxMaxs[3];

struct BrushFacePlane {
    Plane plane;      // normal and dist; type unused
    int texinfo = 0;  // texinfo index of the face made from it
};

// Per-brush working state; overwritten by the next brush.
struct BrushBuildState {
    Entity* currentEntity = nullptr;  // whose "classname", "target", "origin" are read
    // The run's, when the driver gives one: the faces first cut from a brush's own planes
    // are looked up there and kept for the next pass.
    BrushFaceCache* faceCache = nullptr;

    BrushFacePlane planes[MAX_FACES];  // the brush face table
    int numbrushfaces = 0;
    // Set when the table has been moved into the "rotate_" origin's frame, so face building
    // must not subtract the origin again.
    bool planesOriginRelative = false;

    // Results of the last BuildBrushFaces run.
    // What each face of the brush face table was cut from, in its order and frame: the plane
    // table's entry matching the face's plane where there is one, else that plane itself.
    Plane cutPlanes[MAX_FACES];
    Face* faces = nullptr;         // the reverse of the table order
    Vector3 mins, maxs;            // brush bounds (for "rotate_": a cube holding any rotation)
    Vector3 pointMins, pointMaxs;  // bounds of the face points themselves
    Vector3 origin;                // the "rotate_" origin, (0, 0, 0) otherwise

    Vector3 hullPoints[MAX_HULL_POINTS];
    Vector3 hullCorners[MAX_HULL_POINTS * 8];  // eight box corners per hull point
    int numhullpoints = 0;
    int hullEdges[MAX_HULL_EDGES][2];  // pairs of hull point indexes
    int numhulledges = 0;
};

// 0 when a brush with this texture does not belong in the hull; else its contents.
int ContentsForTexture(const std::string& name, int hullnum, bool world);
// The special names of today's editors, in any letter case: "skip", "hintskip",
// "*waterskip", "*slimeskip", "*lavaskip" are FACE_SKIP, "hint" FACE_HINT.
FaceRole FaceRoleForTexture(const std::string& name);
// A brush with a "hint" face: CONTENTS_EMPTY in hull 0, 0 in the others. Otherwise the
// contents of its last face line's texture, where "skip" and "hintskip" faces have no
// say; a brush of nothing else is solid.
int ContentsForBrush(const MapData& mapData, const MapBrush& brush, int hullnum, bool world);
// Face polygons and bounds from the brush face table; fatal "f->numpoints > MAXEDGES".
void BuildBrushFaces(RecordPool& pool, BrushBuildState& brushBuild, PlaneTable& planeTable,
                     MapData& mapData, bool facecheck);
// Pushes the table's planes out by the hull box and adds the axial and edge bevel planes.
void ExpandBrushForHull(BrushBuildState& brushBuild, int hullnum);
// Appends the plane unless the table already has it (normal within 0.001, dist within
// 0.05); fatal "AddBrushPlane: numbrushfaces == MAX_FACES" when the table is full.
void AddBrushPlane(BrushBuildState& brushBuild, const Plane& plane);
// Adds the plane (turned so that every hull corner is behind or on it) unless the table
// has it either way round or the corners lie on both sides of it.
void TryAddBevelPlane(BrushBuildState& brushBuild, Plane plane);
int RegisterHullPoint(BrushBuildState& brushBuild, const Vector3& p, int hullnum);
void RegisterHullEdge(BrushBuildState& brushBuild, const Vector3& a, const Vector3& b, int hullnum);
