#include "3_brush/brush.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "0_common/messages.h"
#include "0_common/paths.h"
#include "1_geometry/planes.h"
#include "1_geometry/winding.h"
#include "2_mapfile/entities.h"

const Vector3 hullBoxMins[3] = {{0, 0, 0}, {-16, -16, -32}, {-32, -32, -64}};
const Vector3 hullBoxMaxs[3] = {{0, 0, 0}, {16, 16, 24}, {32, 32, 24}};

const Entity* FindEntityByTargetname(const MapData& mapData, const std::string& name) {
    // First match in table order: an empty name finds the first entity without the key.
    for (int i = 0; i < mapData.num_entities; i++) {
        if (FindKeyValue(mapData.entities[i], "targetname") == name) return &mapData.entities[i];
    }
    return nullptr;
}

static bool IsRotateEntity(const Entity& entity) {
    return strncmp(FindKeyValue(entity, "classname").c_str(), "rotate_", 7) == 0;
}

int ContentsForTexture(const std::string& name, int hullnum, bool world) {
    const char* n = name.c_str();
    if (!CompareNoCase(n, "clip")) return hullnum == 0 ? 0 : CONTENTS_SOLID;
    if (n[0] == '*') {
        // Liquids exist only in the world's drawing hull; elsewhere they are walls.
        if (!world) return CONTENTS_SOLID;
        if (hullnum != 0) return 0;
        if (!CompareNoCaseN(n + 1, "lava", 4)) return CONTENTS_LAVA;
        if (!CompareNoCaseN(n + 1, "slime", 5)) return CONTENTS_SLIME;
        return CONTENTS_WATER;
    }
    if (!CompareNoCaseN(n, "sky", 3)) return world && hullnum == 0 ? CONTENTS_SKY : CONTENTS_SOLID;
    return CONTENTS_SOLID;
}

FaceRole FaceRoleForTexture(const std::string& name) {
    const char* n = name.c_str();
    // Most names start with none of the letters the names below start with.
    const char first = n[0];
    if (first != 'h' && first != 'H' && first != 's' && first != 'S' && first != '*')
        return FACE_DRAWN;
    if (!CompareNoCase(n, "hint")) return FACE_HINT;
    if (!CompareNoCase(n, "skip") || !CompareNoCase(n, "hintskip") ||
        !CompareNoCase(n, "*waterskip") || !CompareNoCase(n, "*slimeskip") ||
        !CompareNoCase(n, "*lavaskip"))
        return FACE_SKIP;
    return FACE_DRAWN;
}

static const std::string& FaceTexture(const MapData& mapData, const MapFace& face) {
    return mapData.miptex[mapData.texinfo[face.texinfo].miptex];
}

// The face whose texture gives the brush its contents: the last face line, passing over
// "skip" and "hintskip" (the liquid skip names do name a liquid); the last face line when
// the brush has nothing else.
static const MapFace& DecidingFace(const MapData& mapData, const MapBrush& brush) {
    for (const MapFace* mf = brush.faces; mf; mf = mf->next) {
        const char* n = FaceTexture(mapData, *mf).c_str();
        if (CompareNoCase(n, "skip") && CompareNoCase(n, "hintskip")) return *mf;
    }
    return *brush.faces;
}

static bool IsHintBrush(const MapData& mapData, const MapBrush& brush) {
    for (const MapFace* mf = brush.faces; mf; mf = mf->next) {
        if (FaceRoleForTexture(FaceTexture(mapData, *mf)) == FACE_HINT) return true;
    }
    return false;
}

static bool IsClipBrush(const MapData& mapData, const MapBrush& brush) {
    return brush.faces && !IsHintBrush(mapData, brush) &&
           !CompareNoCase(FaceTexture(mapData, DecidingFace(mapData, brush)).c_str(), "clip");
}

int ContentsForBrush(const MapData& mapData, const MapBrush& brush, int hullnum, bool world) {
    // One hint face makes the whole brush a hint brush, open in every hull.
    if (IsHintBrush(mapData, brush)) return hullnum == 0 ? CONTENTS_EMPTY : 0;
    return ContentsForTexture(FaceTexture(mapData, DecidingFace(mapData, brush)), hullnum, world);
}

// Coordinates within 0.001 of an integer become that integer, so that faces of brushes
// written on the grid share exact vertexes.
static float SnapToInteger(float v) {
    // Most are whole already (and -0 becomes 0, as the rounding below makes it).
    if (std::fabs(v) < 1e15f) {
        const int64_t whole = (int64_t)v;
        if ((float)whole == v) return (float)whole;
    }
    double r = RoundToNearest(v);
    return std::fabs(v - r) < 0.001 ? (float)r : v;
}

// The plane in a frame whose origin is `shift`.
static Plane MovedPlane(const Plane& plane, const Vector3& shift) {
    Plane moved;
    moved.normal = plane.normal;
    Vector3 onPlane;
    Scale3(plane.normal, plane.dist, onPlane);
    Subtract3(onPlane, shift, onPlane);
    moved.dist = (float)Dot3(plane.normal, onPlane);
    return moved;
}

static Vector3 Negated(Vector3 v) {
    Negate3(v);
    return v;
}

// Normal and dist bit for bit (the type is not compared).
static bool SamePlaneBits(const Plane& a, const Plane& b) {
    return !memcmp(&a.normal, &b.normal, sizeof(Vector3)) &&
           !memcmp(&a.dist, &b.dist, sizeof(float));
}

// Whether the cut is one made from these planes in the same frame: the windings depend on
// nothing else.
static bool SameCut(const BrushFaceCache::Cut& cut, const Plane* cutPlanes, int numplanes,
                    const Vector3& shift) {
    if ((int)cut.planes.size() != numplanes || memcmp(&cut.shift, &shift, sizeof(shift)))
        return false;
    for (int i = 0; i < numplanes; i++) {
        if (!SamePlaneBits(cut.planes[i], cutPlanes[i])) return false;
    }
    return true;
}

// Cut planes no further than this from the origin give base squares whose corners, and so
// every point cut from them, are finite floats.
constexpr float kFiniteCutDist = 1e30f;

// A plane cut from as it stands and then looked up, by the face of it, is found by a later
// pass's lookup at that entry (the first match stays the first while the table only grows),
// which would cut from the entry turned to the plane's side. The match is kept when that is
// the plane just cut from but for the signs of its zeros (an axial plane facing down comes
// back with -0 where the brush has 0): those move no point off a zero and no distance off
// its side, and every face point is stored through SnapToInteger, which makes -0 into 0.
static void KeepTableMatch(BrushFaceCache::Cut& made, int face, const PlaneTable& planeTable,
                           int index, int side) {
    const Plane& cutFrom = made.planes[face];
    Plane turned = planeTable.planes[index];
    if (side) {
        Negate3(turned.normal);
        turned.dist = -turned.dist;
    }
    const bool same = turned.normal.x == cutFrom.normal.x && turned.normal.y == cutFrom.normal.y &&
                      turned.normal.z == cutFrom.normal.z && turned.dist == cutFrom.dist;
    if (!same || memcmp(&made.shift, &ZeroVector, sizeof(Vector3))) return;
    made.matches[face] = {made.matches[face].brushPlane, planeTable.planes[index], index, side};
}

// BuildBrushFaces; with a cut, the faces are taken from it when it was made from the same
// planes (then true), and it is made anew otherwise.
static bool BuildFaces(RecordPool& pool, BrushBuildState& brushBuild, PlaneTable& planeTable,
                       MapData& mapData, bool facecheck, BrushFaceCache::Cut* cut) {
    BrushBuildState& b = brushBuild;
    b.origin = ZeroVector;
    ResetBounds(b.mins, b.maxs);
    b.faces = nullptr;

    const bool rotate = b.currentEntity && IsRotateEntity(*b.currentEntity);
    if (rotate) {
        const Entity* target =
            FindEntityByTargetname(mapData, FindKeyValue(*b.currentEntity, "target"));
        if (target) b.origin = ReadVectorKey(*target, "origin");
        // The key is stored as whole numbers; "nan", "inf" or 1e30 have none, and every
        // brush point would be moved by them.
        for (int i = 0; i < 3; i++) {
            if (!(std::fabs(b.origin[i]) < 2147483648.0))
                FatalError("BuildBrushFaces: origin \"%s\" of rotation target \"%s\" is out of "
                           "range",
                           FindKeyValue(*target, "origin").c_str(),
                           FindKeyValue(*target, "targetname").c_str());
        }
        char text[64];
        snprintf(text, sizeof(text), "%d %d %d", (int)b.origin.x, (int)b.origin.y, (int)b.origin.z);
        StoreKeyValue(*b.currentEntity, "origin", text);
    }
    const Vector3 shift = b.planesOriginRelative ? ZeroVector : b.origin;

    // A plane within the table's tolerance of an earlier one is numbered as that one, and
    // the tree cuts space along the earlier one; faces cut from the brush's own plane would
    // stand up to 0.01 off it, and a neighbour's face cut on the shared plane would not meet
    // them: a crack through which a hull can be empty inside solid. So the faces are cut
    // from the planes the table holds.
    // An entry found here is the one the face's own lookup below would find: the table
    // only grows, so no earlier entry can come to match. For the same reason the entry an
    // earlier pass found for the same plane in the same frame is the one found now (a table
    // made anew, in a test, that no longer holds it there sends the plane to the lookup).
    Plane* cutPlanes = b.cutPlanes;
    int tableIndex[MAX_FACES], tableSide[MAX_FACES];
    const bool matched = cut && (int)cut->matches.size() == b.numbrushfaces &&
                         !memcmp(&cut->shift, &shift, sizeof(shift));
    for (int i = 0; i < b.numbrushfaces; i++) {
        if (matched) {
            const BrushFaceCache::Cut::TableMatch& m = cut->matches[i];
            if (m.index >= 0 && m.index < planeTable.numbrushplanes &&
                SamePlaneBits(m.brushPlane, b.planes[i].plane) &&
                SamePlaneBits(m.entry, planeTable.planes[m.index])) {
                cutPlanes[i] = cut->planes[i];
                tableIndex[i] = m.index;
                tableSide[i] = m.side;
                continue;
            }
        }
        cutPlanes[i] = b.planes[i].plane;
        tableIndex[i] = -1;
        tableSide[i] = 0;
        Plane moved = MovedPlane(b.planes[i].plane, shift), entry;
        if (!FindTablePlane(planeTable, moved, &entry, &tableIndex[i], &tableSide[i])) continue;
        const bool shifted = shift.x != 0 || shift.y != 0 || shift.z != 0;
        cutPlanes[i] = shifted ? MovedPlane(entry, Negated(shift)) : entry;
    }

    const bool reuse = cut && SameCut(*cut, cutPlanes, b.numbrushfaces, shift);
    BrushFaceCache::Cut made;
    if (cut && !reuse) {
        made.planes.assign(cutPlanes, cutPlanes + b.numbrushfaces);
        made.shift = shift;
        made.matches.resize(b.numbrushfaces);
        for (int i = 0; i < b.numbrushfaces; i++) {
            made.matches[i] = {b.planes[i].plane, Plane{}, tableIndex[i], tableSide[i]};
            if (tableIndex[i] >= 0) made.matches[i].entry = planeTable.planes[tableIndex[i]];
        }
    }
    const Vector3* reused = reuse ? cut->points.data() : nullptr;
    // An axial plane's distances come from the one coordinate while every winding point is
    // finite: so they are when every cut plane is (a square on such a plane, cut by such
    // planes, keeps its points or takes crossings between two of them).
    int clipAxis[MAX_FACES];
    if (!reuse) {
        bool finite = true;
        for (int i = 0; i < b.numbrushfaces; i++) {
            const Plane& p = cutPlanes[i];
            finite = finite && std::fabs(p.dist) <= kFiniteCutDist && std::isfinite(p.normal.x) &&
                     std::isfinite(p.normal.y) && std::isfinite(p.normal.z);
        }
        for (int i = 0; i < b.numbrushfaces; i++)
            clipAxis[i] = finite ? PlaneAxis(cutPlanes[i]) : -1;
    }

    float smallest = 0, largest = 0;
    for (int i = 0; i < b.numbrushfaces; i++) {
        const Plane& plane = b.planes[i].plane;
        Face* f = nullptr;
        if (reuse) {
            const int count = cut->counts[i];
            if (!count) continue;
            f = pool.NewFace();
            f->numpoints = count;
            std::copy(reused, reused + count, f->points.data());
            reused += count;
        } else {
            Winding* w = PlaneBaseWinding(pool, cutPlanes[i]);
            // Keep the part of plane i behind every other plane.
            for (int j = 0; j < b.numbrushfaces && w; j++) {
                if (j == i) continue;
                Plane reversed;
                reversed.normal = cutPlanes[j].normal;
                Negate3(reversed.normal);
                reversed.dist = -cutPlanes[j].dist;
                w = ClipWindingByPlane(pool, w, reversed, false, clipAxis[j]);
            }
            if (cut) made.counts.push_back(w ? w->numpoints : 0);
            if (!w) continue;

            if (w->numpoints > MAXEDGES) {
                ReleaseWinding(w);
                FatalError("f->numpoints > MAXEDGES");
            }
            f = pool.NewFace();
            f->numpoints = w->numpoints;
            for (int p = 0; p < w->numpoints; p++) {
                for (int a = 0; a < 3; a++) {
                    float v = (float)((double)w->points[p][a] - shift[a]);
                    f->points[p][a] = SnapToInteger(v);
                }
            }
            ReleaseWinding(w);
            if (cut) made.points.insert(made.points.end(), f->points.data(), f->points.data() + f->numpoints);
        }
        for (int p = 0; p < f->numpoints; p++) {
            for (int a = 0; a < 3; a++) {
                const float stored = f->points[p][a];
                if (stored < smallest) smallest = stored;
                if (stored > largest) largest = stored;
            }
            ExpandBounds(b.mins, b.maxs, f->points[p]);
        }

        f->texturenum = b.planes[i].texinfo;
        if (tableIndex[i] >= 0) {
            f->planenum = tableIndex[i];
            f->planeside = tableSide[i];
        } else {
            f->planenum = FindOrAddPlane(planeTable, MovedPlane(plane, shift), &f->planeside);
            if (cut && !reuse) KeepTableMatch(made, i, planeTable, f->planenum, f->planeside);
        }
        f->next = b.faces;
        b.faces = f;
        if (facecheck) CheckFace(planeTable, f);
    }

    if (cut && !reuse) *cut = std::move(made);

    b.pointMins = b.mins;
    b.pointMaxs = b.maxs;
    if (rotate) {
        // Bounds that hold the brush in any rotation about the origin.
        float r =
            std::fabs(largest) > std::fabs(smallest) ? std::fabs(largest) : std::fabs(smallest);
        b.mins = {-r, -r, -r};
        b.maxs = {r, r, r};
    }
    return reuse;
}

void BuildBrushFaces(RecordPool& pool, BrushBuildState& brushBuild, PlaneTable& planeTable,
                     MapData& mapData, bool facecheck) {
    BuildFaces(pool, brushBuild, planeTable, mapData, facecheck, nullptr);
}

void AddBrushPlane(BrushBuildState& brushBuild, const Plane& plane) {
    BrushBuildState& b = brushBuild;
    if (b.numbrushfaces == MAX_FACES) FatalError("AddBrushPlane: numbrushfaces == MAX_FACES");
    for (int i = 0; i < b.numbrushfaces; i++) {
        const Plane& entry = b.planes[i].plane;
        if (NearlyEqual3(entry.normal, plane.normal) &&
            std::fabs((double)entry.dist - plane.dist) < 0.05)
            return;
    }
    BrushFacePlane& added = b.planes[b.numbrushfaces++];
    added.plane = plane;
    added.texinfo = b.planes[0].texinfo;
}

void TryAddBevelPlane(BrushBuildState& brushBuild, Plane plane) {
    BrushBuildState& b = brushBuild;
    Vector3 reversedNormal = plane.normal;
    Negate3(reversedNormal);
    // Most entries differ in dist: that test goes before the normals'.
    for (int i = 0; i < b.numbrushfaces; i++) {
        const Plane& entry = b.planes[i].plane;
        if (std::fabs((double)plane.dist - entry.dist) < 0.05 &&
            NearlyEqual3(entry.normal, plane.normal))
            return;
        if (std::fabs((double)plane.dist + entry.dist) < 0.05 &&
            NearlyEqual3(entry.normal, reversedNormal))
            return;
    }

    // A bevel must have the whole swept box on one side. Of a point's eight corners, the one
    // taking the box's far side on every axis where the normal is positive has the largest
    // distance, its opposite the smallest: the rounded distance grows with each coordinate,
    // so these two decide exactly as all eight would.
    const int highest = (plane.normal.x > 0 ? 4 : 0) | (plane.normal.y > 0 ? 2 : 0) |
                        (plane.normal.z > 0 ? 1 : 0);
    const int lowest = 7 - highest;
    bool front = false, back = false;
    for (int i = 0; i < b.numhullpoints; i++) {
        const Vector3* corners = &b.hullCorners[i * 8];
        if ((float)(Dot3(corners[lowest], plane.normal) - plane.dist) < -ON_EPSILON) back = true;
        if ((float)(Dot3(corners[highest], plane.normal) - plane.dist) > ON_EPSILON) front = true;
        if (front && back) return;
    }
    if (front) {
        Negate3(plane.normal);
        plane.dist = -plane.dist;
    }
    AddBrushPlane(brushBuild, plane);
}

int RegisterHullPoint(BrushBuildState& brushBuild, const Vector3& p, int hullnum) {
    BrushBuildState& b = brushBuild;
    for (int i = 0; i < b.numhullpoints; i++) {
        if (NearlyEqual3(b.hullPoints[i], p)) return i;
    }
    if (b.numhullpoints == MAX_HULL_POINTS) FatalError("MAX_HULL_POINTS");

    const Vector3* box[2] = {&hullBoxMins[hullnum], &hullBoxMaxs[hullnum]};
    int index = b.numhullpoints++;
    b.hullPoints[index] = p;
    Vector3* corner = &b.hullCorners[index * 8];
    for (int x = 0; x < 2; x++) {
        for (int y = 0; y < 2; y++) {
            for (int z = 0; z < 2; z++) {
                Vector3 offset = {box[x]->x, box[y]->y, box[z]->z};
                Add3(p, offset, *corner++);
            }
        }
    }
    return index;
}

// The edge from a to b, whose hull point indexes are ia and ib, unless it is known already.
static void AddHullEdge(BrushBuildState& brushBuild, const Vector3& a, const Vector3& b, int ia,
                        int ib, int hullnum) {
    BrushBuildState& s = brushBuild;
    for (int i = 0; i < s.numhulledges; i++) {
        if ((s.hullEdges[i][0] == ia && s.hullEdges[i][1] == ib) ||
            (s.hullEdges[i][0] == ib && s.hullEdges[i][1] == ia))
            return;
    }
    if (s.numhulledges == MAX_HULL_EDGES) FatalError("MAX_HULL_EDGES");
    s.hullEdges[s.numhulledges][0] = ia;
    s.hullEdges[s.numhulledges][1] = ib;
    s.numhulledges++;

    Vector3 edge;
    Subtract3(a, b, edge);
    Normalize3(edge);

    const Vector3* box[2] = {&hullBoxMins[hullnum], &hullBoxMaxs[hullnum]};
    for (int k = 0; k < 3; k++) {
        int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        Vector3 axis;
        axis[k] = 1;
        Plane plane;
        Cross3(axis, edge, plane.normal);
        // Only edges perpendicular to axis k give a unit normal here.
        float length = (float)Length3(plane.normal);
        if (length < 0.99999 || length > 1.00001) continue;
        // Along an axis where the normal is zero the box offset moves no candidate: the plane
        // of the other offset is the one just tried (or tried with the table no smaller), so
        // it would be refused again.
        for (int o1 = 0; o1 < 2; o1++) {
            if (o1 == 1 && plane.normal[k1] == 0) continue;
            for (int o2 = 0; o2 < 2; o2++) {
                if (o2 == 1 && plane.normal[k2] == 0) continue;
                Vector3 org = a;
                org[k1] = (float)((double)org[k1] + (*box[o1])[k1]);
                org[k2] = (float)((double)org[k2] + (*box[o2])[k2]);
                plane.dist = (float)Dot3(org, plane.normal);
                TryAddBevelPlane(brushBuild, plane);
            }
        }
    }
}

void RegisterHullEdge(BrushBuildState& brushBuild, const Vector3& a, const Vector3& b,
                      int hullnum) {
    int ia = RegisterHullPoint(brushBuild, a, hullnum);
    int ib = RegisterHullPoint(brushBuild, b, hullnum);
    AddHullEdge(brushBuild, a, b, ia, ib, hullnum);
}

void ExpandBrushForHull(BrushBuildState& brushBuild, int hullnum) {
    BrushBuildState& b = brushBuild;
    const Vector3& boxMins = hullBoxMins[hullnum];
    const Vector3& boxMaxs = hullBoxMaxs[hullnum];

    b.numhullpoints = 0;
    b.numhulledges = 0;
    // Points are only appended, so a point's index found here is the one a later lookup
    // of it would find: the edges below take them from this list.
    int pointIndex[MAX_FACES * MAXEDGES];
    int numindexes = 0;
    for (const Face* f = b.faces; f; f = f->next) {
        for (int i = 0; i < f->numpoints; i++)
            pointIndex[numindexes++] = RegisterHullPoint(brushBuild, f->points[i], hullnum);
    }

    // Move every plane out to where the box's nearest corner touches it.
    for (int i = 0; i < b.numbrushfaces; i++) {
        Plane& plane = b.planes[i].plane;
        Vector3 corner;
        for (int a = 0; a < 3; a++) {
            if (plane.normal[a] > 0)
                corner[a] = boxMaxs[a];
            else if (plane.normal[a] < 0)
                corner[a] = boxMins[a];
        }
        plane.dist = (float)((double)plane.dist + Dot3(corner, plane.normal));
    }

    // Axial bevels at the extent of the face points (for a "rotate_" brush the same frame
    // as the points, not its rotation bounds).
    for (int a = 0; a < 3; a++) {
        Plane plane;
        plane.normal[a] = -1;
        plane.dist = (float)(-(double)b.pointMins[a] - boxMins[a]);
        AddBrushPlane(brushBuild, plane);
        plane.normal[a] = 1;
        plane.dist = (float)((double)b.pointMaxs[a] + boxMaxs[a]);
        AddBrushPlane(brushBuild, plane);
    }

    const int* index = pointIndex;
    for (const Face* f = b.faces; f; f = f->next) {
        for (int i = 0; i < f->numpoints; i++) {
            const int next = (i + 1) % f->numpoints;
            AddHullEdge(brushBuild, f->points[i], f->points[next], index[i], index[next], hullnum);
        }
        index += f->numpoints;
    }
}

// A plane as the closing test reads it, its float fields widened once.
struct ClosingPlane {
    double nx, ny, nz, dist;
    bool OnIt(const Vector3& p) const {
        return std::fabs((double)p.x * nx + (double)p.y * ny + (double)p.z * nz - dist) <=
               ON_EPSILON;
    }
};

static ClosingPlane Widened(const Plane& plane) {
    return {plane.normal.x, plane.normal.y, plane.normal.z, plane.dist};
}

// A set of points by their bits, for up to kMaxPoints of them; past that every point is new.
class TestedPoints {
  public:
    static constexpr int kMaxPoints = 512;
    explicit TestedPoints(int numpoints) {
        if (numpoints > kMaxPoints) return;
        while ((int)mask + 1 < 2 * numpoints) mask = mask * 2 + 1;
        std::fill(used, used + mask + 1, false);
    }
    // True when the point was not in the set (it is now).
    bool Insert(const Vector3& point) {
        if (!mask) return true;
        uint32_t bits[3];
        memcpy(bits, &point, sizeof(bits));
        uint32_t h = bits[0] * 0x9E3779B1u ^ bits[1] * 0x85EBCA77u ^ bits[2] * 0xC2B2AE3Du;
        for (uint32_t k = (h ^ h >> 15) & mask;; k = (k + 1) & mask) {
            if (!used[k]) {
                used[k] = true;
                memcpy(slots[k], bits, sizeof(bits));
                return true;
            }
            if (!memcmp(slots[k], bits, sizeof(bits))) return false;
        }
    }

  private:
    uint32_t mask = 0;  // slots - 1; 0: not kept
    bool used[2 * kMaxPoints];
    uint32_t slots[2 * kMaxPoints][3];
};

// Every corner of a closed brush is where at least three of its planes meet. A brush whose
// face lines were dropped can be left open on some side; its faces then run out to the
// base squares and it would cover half the world.
// A face is cut from the table's plane where the table has one, and that may be another
// brush's plane, tilted off this one's by up to the table's tolerance: across the brush a
// corner on it can stand further than ON_EPSILON from the brush's own plane. So a corner
// counts a plane when it lies on the brush's own or on the one its faces were cut from.
static bool BrushFacesClose(const BrushBuildState& brushBuild) {
    const BrushBuildState& b = brushBuild;
    const Vector3 shift = b.planesOriginRelative ? ZeroVector : b.origin;
    const int numplanes = b.numbrushfaces;
    ClosingPlane own[MAX_FACES], cut[MAX_FACES];
    bool cutDiffers[MAX_FACES];
    for (int i = 0; i < numplanes; i++) {
        own[i] = Widened(b.planes[i].plane);
        cutDiffers[i] = !SamePlaneBits(b.planes[i].plane, b.cutPlanes[i]);
        if (cutDiffers[i]) cut[i] = Widened(b.cutPlanes[i]);
    }
    // A corner is a point of three faces or more, and its test reads nothing but its bits:
    // each distinct point is tested once (all of them when there are too many to keep).
    int numpoints = 0;
    for (const Face* f = b.faces; f; f = f->next) numpoints += f->numpoints;
    TestedPoints tested(numpoints);
    for (const Face* f = b.faces; f; f = f->next) {
        for (int p = 0; p < f->numpoints; p++) {
            if (!tested.Insert(f->points[p])) continue;
            Vector3 point;
            Add3(f->points[p], shift, point);
            int planes = 0;
            for (int i = 0; i < numplanes && planes < 3; i++) {
                if (own[i].OnIt(point) || (cutDiffers[i] && cut[i].OnIt(point))) planes++;
            }
            if (planes < 3) return false;
        }
    }
    return true;
}

// How far the brush's corners lie from the origin along an axis, from windings on squares
// far larger than the base ones. A brush that is open even on those has no reach to speak of.
constexpr float kFarBaseHalfSize = 1048576;
static double BrushReach(RecordPool& pool, const BrushBuildState& brushBuild) {
    const BrushBuildState& b = brushBuild;
    double reach = 0;
    for (int i = 0; i < b.numbrushfaces; i++) {
        Winding* w = PlaneBaseWinding(pool, b.planes[i].plane, kFarBaseHalfSize);
        for (int j = 0; j < b.numbrushfaces && w; j++) {
            if (j == i) continue;
            Plane reversed = b.planes[j].plane;
            Negate3(reversed.normal);
            reversed.dist = -reversed.dist;
            w = ClipWindingByPlane(pool, w, reversed, false);
        }
        if (!w) continue;
        for (int p = 0; p < w->numpoints; p++) {
            for (int a = 0; a < 3; a++) reach = std::max(reach, std::fabs((double)w->points[p][a]));
        }
        ReleaseWinding(w);
    }
    return reach;
}

// How far the built faces reach along an axis from the origin of the frame their windings
// were cut in (a "rotate_" brush's faces are stored relative to its origin).
static double FaceReach(const BrushBuildState& brushBuild) {
    const BrushBuildState& b = brushBuild;
    const Vector3 shift = b.planesOriginRelative ? ZeroVector : b.origin;
    double reach = 0;
    if (shift.x == 0 && shift.y == 0 && shift.z == 0) {
        // The largest coordinate is one of the point bounds (those skip a NaN, as the loop
        // below does); an axis with no number falls back to the loop.
        bool bounded = true;
        for (int a = 0; a < 3; a++) {
            bounded = bounded && b.pointMins[a] <= b.pointMaxs[a];
            reach = std::max({reach, std::fabs((double)b.pointMins[a]),
                              std::fabs((double)b.pointMaxs[a])});
        }
        if (bounded) return reach;
        reach = 0;
    }
    for (const Face* f = b.faces; f; f = f->next) {
        for (int p = 0; p < f->numpoints; p++) {
            for (int a = 0; a < 3; a++)
                reach = std::max(reach, std::fabs((double)f->points[p][a] + shift[a]));
        }
    }
    return reach;
}

// A brush that reaches past the base squares is cut by them: open, or closed with faces
// missing. Dropping or keeping it would leave a hole where a wall was, so the run stops
// naming it. The far windings of an open brush are rounded to about 0.06 units.
static void RefuseFarBrush(RecordPool& pool, const BrushBuildState& brushBuild,
                           const MapBrush& mapBrush, int hullnum, bool closed) {
    double reach = closed ? FaceReach(brushBuild) : BrushReach(pool, brushBuild);
    if (!closed && (reach == 0 || reach >= kFarBaseHalfSize / 2)) {
        // No face even on the far squares, or open on them too: no volume, a face line
        // missing, or a brush beyond them as well. A plane past the base squares tells.
        reach = 0;
        for (int i = 0; i < brushBuild.numbrushfaces; i++)
            reach = std::max(reach, std::fabs((double)brushBuild.planes[i].plane.dist));
    }
    if (reach <= (closed ? 8192 : 8192.5)) return;
    if (hullnum == 0) {
        FatalError("MakeBrush: the brush %s reaches %.0f units from the origin, beyond the 8192 "
                   "units a brush face can span",
                   BrushLocation(mapBrush, mapBrush.line).c_str(), reach);
    }
    FatalError("MakeBrush: the brush %s, grown for hull %i, reaches %.0f units from the origin, "
               "beyond the 8192 units a brush face can span",
               BrushLocation(mapBrush, mapBrush.line).c_str(), hullnum, reach);
}

static void ReleaseBuiltFaces(BrushBuildState& brushBuild) {
    for (Face* f = brushBuild.faces; f;) {
        Face* next = f->next;
        ReleaseFace(f);
        f = next;
    }
    brushBuild.faces = nullptr;
}

// Undrawn faces are known by their texture; a hint brush keeps only its hint faces, the
// others do nothing. Null when a hint brush has no hint face left.
static Face* AssignFaceRoles(const MapData& mapData, Face* faces, bool hintBrush) {
    for (Face** link = &faces; *link;) {
        Face* f = *link;
        f->role = FaceRoleForTexture(mapData.miptex[mapData.texinfo[f->texturenum].miptex]);
        if (hintBrush && f->role != FACE_HINT) {
            *link = f->next;
            ReleaseFace(f);
        } else {
            link = &f->next;
        }
    }
    return faces;
}

// The brush of the given contents, for the hull; null when it has no faces or is open.
static Brush* BuildBrush(RecordPool& pool, BrushBuildState& brushBuild, PlaneTable& planeTable,
                         MapData& mapData, const MapBrush& mapBrush, int hullnum, int contents,
                         bool facecheck) {
    BrushBuildState& b = brushBuild;
    int numplanes = 0;
    for (const MapFace* mf = mapBrush.faces; mf; mf = mf->next) numplanes++;
    if (numplanes > MAX_FACES)
        FatalError("MakeBrush: more than MAX_FACES (%d) planes in a brush", MAX_FACES);

    b.numbrushfaces = 0;
    b.planesOriginRelative = false;
    b.faces = nullptr;
    for (const MapFace* mf = mapBrush.faces; mf; mf = mf->next) {
        BrushFacePlane& entry = b.planes[b.numbrushfaces++];
        entry.plane = mf->plane;
        entry.texinfo = hullnum ? 0 : mf->texinfo;
    }

    BrushFaceCache::Cut* cut = b.faceCache ? &b.faceCache->cuts[&mapBrush] : nullptr;
    const bool reused = BuildFaces(pool, brushBuild, planeTable, mapData, facecheck, cut);
    if (!b.faces) {
        // No face at all can also mean a brush wholly beyond the base squares.
        RefuseFarBrush(pool, brushBuild, mapBrush, 0, false);
        Message("WARNING: couldn't create brush faces %s\n",
                BrushLocation(mapBrush, mapBrush.line).c_str());
        return nullptr;
    }
    // The same faces of the same planes close the brush as they did before.
    const bool closed = reused ? cut->closed : BrushFacesClose(brushBuild);
    if (cut) cut->closed = closed;
    if (cut && !b.faceCache->keep) b.faceCache->cuts.erase(&mapBrush);
    RefuseFarBrush(pool, brushBuild, mapBrush, 0, closed);
    if (!closed) {
        Message("WARNING: open brush dropped %s\n",
                BrushLocation(mapBrush, mapBrush.line).c_str());
        ReleaseBuiltFaces(brushBuild);
        return nullptr;
    }

    if (hullnum != 0) {
        // The faces and their bounds are relative to a "rotate_" origin; bring the planes
        // into that frame too, so that the expanded brush is built where its faces are.
        if (b.origin.x != 0 || b.origin.y != 0 || b.origin.z != 0) {
            for (int i = 0; i < b.numbrushfaces; i++) {
                Plane& plane = b.planes[i].plane;
                Vector3 onPlane;
                Scale3(plane.normal, plane.dist, onPlane);
                Subtract3(onPlane, b.origin, onPlane);
                plane.dist = (float)Dot3(plane.normal, onPlane);
            }
            b.planesOriginRelative = true;
        }
        ExpandBrushForHull(brushBuild, hullnum);
        // The unexpanded faces only served to find the hull points and edges.
        ReleaseBuiltFaces(brushBuild);
        BuildBrushFaces(pool, brushBuild, planeTable, mapData, facecheck);
        RefuseFarBrush(pool, brushBuild, mapBrush, hullnum, BrushFacesClose(brushBuild));
    } else {
        b.faces = AssignFaceRoles(mapData, b.faces, contents == CONTENTS_EMPTY);
        if (!b.faces) return nullptr;
    }

    Brush* brush = pool.NewBrush();
    brush->contents = contents;
    brush->faces = b.faces;
    brush->mins = b.mins;
    brush->maxs = b.maxs;
    brush->sourceLine = mapBrush.line;
    return brush;
}

Brush* MakeBrush(RecordPool& pool, BrushBuildState& brushBuild, PlaneTable& planeTable,
                 MapData& mapData, const MapBrush& mapBrush, int hullnum, bool world,
                 bool facecheck) {
    // A brush whose face lines were all dropped by the parser has no texture to look at.
    if (!mapBrush.faces) {
        Message("WARNING: couldn't create brush faces %s\n",
                BrushLocation(mapBrush, mapBrush.line).c_str());
        return nullptr;
    }
    int contents = ContentsForBrush(mapData, mapBrush, hullnum, world);
    if (!contents) return nullptr;
    if (hullnum != 0 && contents != CONTENTS_SOLID && contents != CONTENTS_SKY) return nullptr;
    return BuildBrush(pool, brushBuild, planeTable, mapData, mapBrush, hullnum, contents,
                      facecheck);
}

// The drawing hull of a brush entity without drawing brushes: the bounds of its clip
// brushes, which the clipping hulls are built from. False when it has none.
static bool FindClipOnlyBounds(RecordPool& pool, BrushBuildState& brushBuild,
                               PlaneTable& planeTable, MapData& mapData, const Entity& entity,
                               BrushSet* set, bool facecheck) {
    bool found = false;
    ResetBounds(set->mins, set->maxs);
    for (const MapBrush* mb = entity.brushes; mb; mb = mb->next) {
        if (!IsClipBrush(mapData, *mb)) continue;
        Brush* b =
            BuildBrush(pool, brushBuild, planeTable, mapData, *mb, 0, CONTENTS_SOLID, facecheck);
        if (!b) continue;
        found = true;
        ExpandBounds(set->mins, set->maxs, b->mins);
        ExpandBounds(set->mins, set->maxs, b->maxs);
        ReleaseBrush(b);
    }
    return found;
}

BrushSet* Brush_LoadEntity(RecordPool& pool, BrushBuildState& brushBuild, PlaneTable& planeTable,
                           MapData& mapData, Entity& entity, int hullnum, bool world,
                           bool facecheck) {
    BrushSet* set = pool.NewBrushSet();
    ResetBounds(set->mins, set->maxs);
    Message("\n--- Brush_LoadEntity ---\n");

    brushBuild.currentEntity = &entity;
    int count = 0;
    int hints = 0;
    Brush* solid = nullptr;
    Brush* other = nullptr;
    for (const MapBrush* mb = entity.brushes; mb; mb = mb->next) {
        if (count % 10 == 0) VerboseMessage("\rLoading:  %i", count);
        Brush* b = MakeBrush(pool, brushBuild, planeTable, mapData, *mb, hullnum, world, facecheck);
        if (!b) continue;
        count++;
        if (b->contents == CONTENTS_EMPTY) hints++;
        if (b->contents == CONTENTS_SOLID) {
            b->next = solid;
            solid = b;
        } else {
            b->next = other;
            other = b;
        }
        ExpandBounds(set->mins, set->maxs, b->mins);
        ExpandBounds(set->mins, set->maxs, b->maxs);
    }

    // Non-solid brushes first: the CSG pass decides coplanar overlaps by this order.
    while (other) {
        Brush* b = other;
        other = b->next;
        b->next = solid;
        solid = b;
    }
    set->brushes = solid;
    // Hint brushes alone make no model; neither do they in the clipping hulls.
    if (count == hints) {
        ReleaseBrushList(set->brushes);
        set->brushes = nullptr;
    }
    if (!set->brushes && hullnum == 0 && !world)
        set->clipOnly =
            FindClipOnlyBounds(pool, brushBuild, planeTable, mapData, entity, set, facecheck);

    VerboseMessage("\n%i brushes loaded\n", count);
    return set;
}
