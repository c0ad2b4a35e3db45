/*
 * Searches the portal graph of a tree breadth first for a way from an occupied leaf to the outside
 * node, and turns the portals found into points that can be drawn. The LeakPath from the search
 * feeds LeakPathCorners, whose corners feed WriteCornersTrail; BrushLinesAround stands apart and
 * needs only a winding and the brush list. Nothing is kept between calls. A LeakPath points at the
 * tree's own portals, so it must not be used after they are released.
 */
#include "5_portals/leakpath.h"

#include <algorithm>
#include <unordered_map>

#include "1_geometry/planes.h"
#include "5_portals/fill.h"

// The mean of the corner points, not the centroid of the area. It divides by numpoints, so the
// winding needs at least one point. Corners (64 0 0), (64 16 0), (64 16 16) and (64 0 16) give (64
// 8 8).
Vector3 PortalCenter(const Winding* w) {
    double sum[3] = {0, 0, 0};
    for (int i = 0; i < w->numpoints; i++) {
        for (int axis = 0; axis < 3; axis++) sum[axis] += w->points[i][axis];
    }
    Vector3 center;
    for (int axis = 0; axis < 3; axis++) center[axis] = (float)(sum[axis] / w->numpoints);
    return center;
}

static const Node* OtherSide(const Portal* p, const Node* leaf) {
    return p->nodes[0] == leaf ? p->nodes[1] : p->nodes[0];
}

// A portal hangs in the lists of both its leafs, with one link for each. Following the link of the
// wrong side would carry on in the neighbour's list.
static const Portal* NextInList(const Portal* p, const Node* leaf) {
    return p->next[PortalSide(p, leaf)];
}

static bool IsOpen(const Node* leaf) {
    return leaf->contents != CONTENTS_SOLID && leaf->contents != CONTENTS_SKY;
}

// Out in 8-unit steps while the point stays in the leaf beyond the exit, at most 32 units:
// the exit is often the inner mouth of a hole whose leaf reaches past the wall. A leaf
// thinner than 8 units gets a point by halving the step.
static Vector3 PointBeyond(const PlaneTable& planeTable, Node* head, const Portal* exitPortal,
                           const Node* into, const Vector3& center, const Node* outside) {
    Vector3 normal = planeTable.planes[exitPortal->planenum].normal;
    // The plane normal is taken to point towards nodes[0], so it is turned round when the way
    // leads into nodes[1].
    if (exitPortal->nodes[1] == into) Negate3(normal);
    Vector3 p;
    if (into == outside) {
        // The entity's leaf borders the box: nothing beyond it to stay inside.
        AddScaled3(center, 8, normal, p);
        return p;
    }
    Vector3 best = center;
    bool found = false;
    for (double step = 8; step <= 32; step += 8) {
        AddScaled3(center, step, normal, p);
        // Stops at the first step outside the leaf and keeps the one before: 20 units of depth
        // accept 8 and 16, fail at 24 and give 16.
        if (FindLeafForPoint(planeTable, head, p) != into) break;
        best = p;
        found = true;
    }
    // Runs only if 8 units was already too far. A leaf 3 units deep fails at 4 and takes 2; if
    // even 0.125 fails, the centre itself is returned.
    for (double step = 4; step >= 0.125 && !found; step /= 2) {
        AddScaled3(center, step, normal, p);
        if (FindLeafForPoint(planeTable, head, p) == into) {
            best = p;
            found = true;
        }
    }
    return best;
}

LeakPath FindShortestLeakPath(const PlaneTable& planeTable, Node* head, const Node* occupied,
                              const Node* outside) {
    LeakPath path;
    // The portal each reached leaf was first entered through (null for the start).
    std::unordered_map<const Node*, const Portal*> enteredBy;
    std::vector<const Node*> queue{occupied};
    enteredBy[occupied] = nullptr;
    const Portal* last = nullptr;
    const Node* lastLeaf = nullptr;
    for (size_t next = 0; next < queue.size() && !last; next++) {
        const Node* leaf = queue[next];
        for (const Portal* p = leaf->portals; p; p = NextInList(p, leaf)) {
            const Node* other = OtherSide(p, leaf);
            // Tested before IsOpen, so the contents of the outside node play no part. The break
            // leaves only the inner loop; `last` ends the outer one.
            if (other == outside) {
                last = p;
                lastLeaf = leaf;
                break;
            }
            if (!IsOpen(other) || enteredBy.count(other)) continue;
            // Marked when queued, not when expanded, so a leaf enters the queue once and keeps its
            // earliest entry.
            enteredBy[other] = p;
            queue.push_back(other);
        }
    }
    if (!last) return path;

    path.portals.push_back(last);
    // Walks back from the leaf at the outside until the start, whose null entry ends the loop.
    for (const Node* leaf = lastLeaf; enteredBy[leaf]; leaf = OtherSide(enteredBy[leaf], leaf))
        path.portals.push_back(enteredBy[leaf]);
    std::vector<const Portal*> outward(path.portals.rbegin(), path.portals.rend());
    path.portals = outward;

    // The exit is the portal before the box around the level; an entity next to the box
    // leaves through the box portal itself.
    size_t exitIndex = path.portals.size() >= 2 ? path.portals.size() - 2 : 0;
    const Portal* exitPortal = path.portals[exitIndex];
    // With portals a, b, c the exit is b and the leaf beyond it is lastLeaf. With a single portal
    // it is the outside node, which PointBeyond handles separately.
    const Node* into = exitIndex + 1 < path.portals.size() ? lastLeaf : outside;
    path.exitPortal = exitPortal;
    path.exit = PortalCenter(exitPortal->winding);
    path.beyond = PointBeyond(planeTable, head, exitPortal, into, path.exit, outside);
    return path;
}

std::vector<int> BrushLinesAround(const BrushSet& brushes, const Winding* w) {
    Vector3 mins, maxs;
    ResetBounds(mins, maxs);
    for (int i = 0; i < w->numpoints; i++) ExpandBounds(mins, maxs, w->points[i]);
    std::vector<int> lines;
    for (const Brush* b = brushes.brushes; b; b = b->next) {
        bool touches = true;
        for (int axis = 0; axis < 3; axis++) {
            // Compares bounding boxes only, so a sloped brush can be listed without its faces
            // reaching the winding.
            touches = touches && b->mins[axis] <= maxs[axis] + 1 && b->maxs[axis] >= mins[axis] - 1;
        }
        if (touches) lines.push_back(b->sourceLine);
    }
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

std::vector<Vector3> LeakPathCorners(const LeakPath& path, const Vector3& entity) {
    std::vector<Vector3> corners{entity};
    if (path.portals.empty()) return corners;
    // Leaves out the portal to the outside node unless it is the only one: three portals give two
    // centres, four corners in all.
    size_t throughExit = path.portals.size() >= 2 ? path.portals.size() - 1 : 1;
    for (size_t i = 0; i < throughExit; i++)
        corners.push_back(PortalCenter(path.portals[i]->winding));
    corners.push_back(path.beyond);
    return corners;
}

void WriteCornersTrail(FILE* trail, const std::vector<Vector3>& corners, float spacing) {
    // A single corner skips the loop and is written as one point; back() below needs at least that
    // one.
    for (size_t i = 0; i + 1 < corners.size(); i++)
        WriteTrailSegment(trail, corners[i], corners[i + 1], spacing);
    WriteTrailPoint(trail, corners.back());
}
