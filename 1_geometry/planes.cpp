/*
 * Keeps planes in one table in which a plane and its opposite share a single entry, and checks
 * faces against that table. Both searches first turn a copy of the plane to its canonical
 * direction, then take the lowest-numbered entry within tolerance; which way the caller's plane
 * faced is reported separately as a side. Candidates come from hash chains keyed by whole units of
 * dist, brought up to date at the start of an indexed lookup, so adding a plane only has to append
 * it.
 */
#include "1_geometry/planes.h"

#include <algorithm>
#include <cmath>

#include "0_common/keyslots.h"
#include "0_common/messages.h"
#include "1_geometry/records.h"

// Dists beyond this (or not finite) are left out of the index and looked up by a scan.
static constexpr double kIndexedDist = 1e9;

// Opposite normals give a dot product near -1 and fail, so the plane sought must be canonical like
// the entries.
static bool MatchesPlane(const Plane& entry, const Plane& canonical) {
    return (float)Dot3(entry.normal, canonical.normal) > 0.99999 &&
           std::fabs((double)entry.dist - canonical.dist) < 0.01;
}

// Keys of the unit table: whole units of dist, biased so that none is the free key 0.
static constexpr int64_t kPlaneUnitBias = (int64_t)1 << 40;

// Indexed dists stay within 1e9 and the bias is about 1.1e12, so negative units also give positive
// keys: unit -3 becomes 2^40 - 3.
static uint64_t UnitKey(int64_t unit) {
    return (uint64_t)(unit + kPlaneUnitBias);
}

static void IndexNewPlanes(PlaneTable& table) {
    // Fewer planes than were indexed means the table was cut back; the chains may name entries
    // that are gone, so all are rebuilt.
    if (table.indexed > table.numbrushplanes) {
        table.unitSlots.clear();
        table.usedUnitSlots = 0;
        table.indexed = 0;
    }
    if (table.nextInUnit.size() < (size_t)table.numbrushplanes)
        table.nextInUnit.resize(std::max((size_t)table.numbrushplanes, table.nextInUnit.size() * 2));
    for (; table.indexed < table.numbrushplanes; table.indexed++) {
        double d = table.planes[table.indexed].dist;
        if (!(std::fabs(d) <= kIndexedDist)) continue;  // can match no indexed lookup
        const uint64_t key = UnitKey((int64_t)std::floor(d));
        PlaneTable::UnitSlot& slot =
            SlotForKey(table.unitSlots, table.usedUnitSlots, key, PlaneTable::UnitSlot{}, 1024);
        // Needed after a rebuild too, which leaves old links in this array.
        table.nextInUnit[table.indexed] = -1;
        if (slot.key != key) {
            slot = {key, table.indexed, table.indexed};
            table.usedUnitSlots++;
        } else {
            // Appending at the tail keeps each chain in ascending index order, which lets
            // LookUpPlane stop at a chain's first match.
            table.nextInUnit[slot.last] = table.indexed;
            slot.last = table.indexed;
        }
    }
}

// The first entry in index order that matches, or -1.
static int LookUpPlane(PlaneTable& table, const Plane& canonical) {
    const double d = canonical.dist;
    // Negated so that a NaN takes the scan as well; it matches nothing there.
    if (!(std::fabs(d) <= kIndexedDist)) {
        for (int i = 0; i < table.numbrushplanes; i++) {
            if (MatchesPlane(table.planes[i], canonical)) return i;
        }
        return -1;
    }
    IndexNewPlanes(table);
    if (table.unitSlots.empty()) return -1;
    // A match lies within 0.01 of dist: in the units that span reaches, mostly this one
    // alone (widened past the roundings of d +- 0.01, far below 0.001 here).
    const int64_t first = (int64_t)std::floor(d - 0.011), last = (int64_t)std::floor(d + 0.011);
    int best = -1;
    // A dist of 64.5 searches unit 64 alone; 64 searches 63 and 64, since an entry at 63.995 would
    // match.
    for (int64_t unit = first; unit <= last; unit++) {
        const uint64_t key = UnitKey(unit);
        const PlaneTable::UnitSlot& slot = table.unitSlots[FindKeySlot(table.unitSlots, key, 0)];
        if (slot.key != key) continue;
        for (int i = slot.first; i >= 0; i = table.nextInUnit[i]) {
            // A match from the lower unit stands unless this chain holds one with a smaller index.
            if (best >= 0 && i > best) break;
            if (MatchesPlane(table.planes[i], canonical)) {
                best = i;
                break;
            }
        }
    }
    return best;
}

// Types 0 to 2 need a component of exactly +1; otherwise 3 to 5 name the largest component, ties
// going to x, then y. So (0.6, 0, 0.8) gives 5.
int ClassifyPlaneNormal(const Vector3& normal) {
    if (normal.x == 1) return 0;
    if (normal.y == 1) return 1;
    if (normal.z == 1) return 2;
    float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    if (ax >= ay && ax >= az) return 3;
    if (ay >= ax && ay >= az) return 4;
    return 5;
}

// Normal (0, 0, -1) with dist -16 becomes (0, 0, 1) with dist 16, type 2; (-0.8, 0.6, 0) with dist
// 10 becomes (0.8, -0.6, 0) with dist -10, type 3.
void CanonicalizePlane(Plane& plane) {
    for (int i = 0; i < 3; i++) {
        if (plane.normal[i] == -1) {
            plane.normal[i] = 1;
            plane.dist = -plane.dist;
        }
    }
    plane.type = ClassifyPlaneNormal(plane.normal);
    if (plane.type < 3) return;
    if (plane.normal[plane.type - 3] < 0) {
        Negate3(plane.normal);
        plane.dist = -plane.dist;
    }
}

// Never adds a plane. On failure the outputs stay untouched; on success entry is turned to face
// the way the given plane does. index and side may be null.
bool FindTablePlane(PlaneTable& planeTable, const Plane& plane, Plane* entry, int* index,
                    int* side) {
    Plane canonical = plane;
    CanonicalizePlane(canonical);
    int i = LookUpPlane(planeTable, canonical);
    if (i < 0) return false;
    *entry = planeTable.planes[i];
    const double facing = Dot3(canonical.normal, plane.normal);
    if (facing <= 0) {
        Negate3(entry->normal);
        entry->dist = -entry->dist;
    }
    if (index) *index = i;
    if (side) *side = facing > 0 ? 0 : 1;
    return true;
}

int FindOrAddPlane(PlaneTable& planeTable, const Plane& plane, int* side) {
    Plane canonical = plane;
    CanonicalizePlane(canonical);
    *side = Dot3(canonical.normal, plane.normal) > 0 ? 0 : 1;

    // The first entry within tolerance defines the numbering.
    int found = LookUpPlane(planeTable, canonical);
    if (found >= 0) return found;
    MakeRoom(planeTable.planes, planeTable.numbrushplanes, PLANES_LIMIT, planeTable.extended,
             "numbrushplanes == MAX_MAP_PLANES");
    // Stored in canonical form, as later lookups expect; the next indexed lookup links it into its
    // chain.
    planeTable.planes[planeTable.numbrushplanes] = canonical;
    return planeTable.numbrushplanes++;
}

// Stops the program on too few points, coordinates out of range, short edges or a non-convex
// outline, but merely reports a point off the plane.
void CheckFace(const PlaneTable& planeTable, const Face* face) {
    if (face->numpoints < 3) FatalError("CheckFace: %i points", face->numpoints);
    const Plane& plane = planeTable.planes[face->planenum];
    Vector3 facenormal = plane.normal;
    if (face->planeside) Negate3(facenormal);

    for (int i = 0; i < face->numpoints; i++) {
        const Vector3& p1 = face->points[i];
        for (int axis = 0; axis < 3; axis++) {
            // Written so that a NaN fails as well.
            if (p1[axis] > 18000 || !(p1[axis] >= -18000))
                FatalError("CheckFace: BUGUS_RANGE: %f", p1[axis]);
        }
        int j = i + 1 == face->numpoints ? 0 : i + 1;
        float d = (float)(Dot3(p1, plane.normal) - plane.dist);
        if (d < -0.05 || d > 0.05) VerboseMessage("CheckFace: point off plane\n");

        const Vector3& p2 = face->points[j];
        Vector3 edge;
        Subtract3(p2, p1, edge);
        if (Length3(edge) < 0.05) FatalError("CheckFace: degenerate edge");

        Vector3 edgenormal;
        // Points outward when the points run clockwise seen from the front, so the other points
        // must not lie more than 0.05 beyond the edge. That slack lets points in a straight line
        // pass; a face wound the other way fails.
        Cross3(facenormal, edge, edgenormal);
        Normalize3(edgenormal);
        float edgedist = (float)(Dot3(p1, edgenormal) + 0.05);
        for (int k = 0; k < face->numpoints; k++) {
            if (k == i) continue;
            if (Dot3(face->points[k], edgenormal) > edgedist) FatalError("CheckFace: non-convex");
        }
    }
}
