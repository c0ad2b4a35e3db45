// The shortest way out of a leaking level: from the occupied leaf through the portals to the
// outside node, for the leak report, the "-leakpath shortest" trail and the leak picture.
// Reads the plane table and the portal lists of a portalized tree.
#pragma once

#include <cstdio>
#include <vector>

#include "1_geometry/planes.h"
#include "1_geometry/records.h"

struct LeakPath {
    // From the entity's leaf outward; the last portal borders the outside node. Empty when
    // no open leaf leads out.
    std::vector<const Portal*> portals;
    // Centre of the last portal before the outside node (of the only portal when the
    // entity's leaf borders the outside): where the flood left the level.
    Vector3 exit;
    // A point just past the exit, inside the leaf beyond it (at most 32 units away).
    Vector3 beyond;
    const Portal* exitPortal = nullptr;  // the portal whose centre is `exit`
};

Vector3 PortalCenter(const Winding* w);

// Breadth first over portals into open leafs (neither solid nor sky) from the occupied leaf
// until a portal to `outside`. Leafs are expanded in the order they are reached and their
// portals in list order, and the first way to reach a leaf is kept: the path is
// deterministic. `head` is the tree of the leafs, for placing the point beyond the exit.
LeakPath FindShortestLeakPath(const PlaneTable& planeTable, Node* head, const Node* occupied,
                              const Node* outside);

// Source lines of the brushes whose bounds touch the winding's bounds (within 1 unit), in
// ascending order without repeats: the brushes around a hole.
std::vector<int> BrushLinesAround(const BrushSet& brushes, const Winding* w);

// The corners of the drawn path: the entity, the portal centres up to the exit, the point
// beyond. Only the entity for an empty path.
std::vector<Vector3> LeakPathCorners(const LeakPath& path, const Vector3& entity);

// The straight segments between the corners with points `spacing` apart, ended by the last
// corner itself.
void WriteCornersTrail(FILE* trail, const std::vector<Vector3>& corners, float spacing);
