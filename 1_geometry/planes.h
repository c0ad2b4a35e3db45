// The plane table, bounds helpers and the optional brush face check.
//
// Every plane is stored once, in canonical orientation (an axial normal is exactly +1; else
// the dominant component is not negative), and referred to by index. The table only grows:
// all hull passes add to it, so indexes stay valid for the whole run.
#pragma once

#include <cstdint>
#include <vector>

#include "0_common/tablelimits.h"
#include "1_geometry/vecmath.h"

struct Face;

// Same layout as a record of the planes lump, so emission copies entries unchanged.
struct Plane {
    Vector3 normal;
    float dist = 0;  // dot(p, normal) == dist on the plane
    int32_t type = 0;  // 0..2 axial X/Y/Z with normal exactly +1; 3..5 dominant axis X/Y/Z
};
static_assert(sizeof(Plane) == 20, "Plane is the planes lump record");

constexpr int MAX_MAP_PLANES = 8192;
// The brush plane table, the planes lump and the per-plane tables of later stages.
constexpr TableLimit PLANES_LIMIT{"planes", MAX_MAP_PLANES, Bsp2Records(sizeof(Plane))};

struct PlaneTable {
    std::vector<Plane> planes = std::vector<Plane>(MAX_MAP_PLANES);  // extended, grows
    int numbrushplanes = 0;
    // For the lookup, over the first `indexed` entries (entries appended by other means are
    // taken in at the next lookup): per whole unit of dist (key biased by kPlaneUnitBias, 0
    // free), the first and last entry of that unit; nextInUnit[i] is the entry after i in
    // i's unit, ascending, -1 at the end.
    struct UnitSlot {
        uint64_t key = 0;
        int first = -1, last = -1;
    };
    std::vector<UnitSlot> unitSlots;
    size_t usedUnitSlots = 0;
    std::vector<int> nextInUnit;
    int indexed = 0;
    bool extended = false;  // "-bsp2": grows past MAX_MAP_PLANES
};

void CanonicalizePlane(Plane& plane);
// Index of the table entry equal (within 0.99999 on the normals' dot and 0.01 on dist) to the
// canonical form of the plane; the first match in index order wins. Adds it when missing.
// side: 0 when the entry points the way of the given normal, 1 when opposite.
// Fatal at the table's limit (extended with "-bsp2").
int FindOrAddPlane(PlaneTable& planeTable, const Plane& plane, int* side);
// The entry FindOrAddPlane would match, turned to point the way of the given normal; false
// (and nothing added) when there is none. Takes new entries into the table's index.
// index, side (when given): what FindOrAddPlane returns for the plane while it finds one.
bool FindTablePlane(PlaneTable& planeTable, const Plane& plane, Plane* entry,
                    int* index = nullptr, int* side = nullptr);
int ClassifyPlaneNormal(const Vector3& normal);

// Inline: every stage that bounds points calls them once a point.
inline void ResetBounds(Vector3& mins, Vector3& maxs) {
    mins = {99999, 99999, 99999};
    maxs = {-99999, -99999, -99999};
}
inline void ExpandBounds(Vector3& mins, Vector3& maxs, const Vector3& point) {
    for (int i = 0; i < 3; i++) {
        if (point[i] < mins[i]) mins[i] = point[i];
        if (point[i] > maxs[i]) maxs[i] = point[i];
    }
}

// Validates a freshly built brush face ("-facecheck"); fatal on a bad face.
void CheckFace(const PlaneTable& planeTable, const Face* face);
