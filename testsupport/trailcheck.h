// Checks a leak trail against the tree it was written from, for the fill tests.
#pragma once

#include <cmath>
#include <sstream>

#include "testsupport/testsupport.h"
#include "testsupport/testtrees.h"

namespace testtrees {

inline std::vector<Vector3> ParsePoints(const std::string& text) {
    std::vector<Vector3> points;
    std::istringstream in(text);
    Vector3 p;
    while (in >> p.x >> p.y >> p.z) points.push_back(p);
    return points;
}

inline bool Near(const Vector3& a, const Vector3& b, double eps = 0.001) {
    for (int i = 0; i < 3; i++) {
        if (std::fabs((double)a[i] - b[i]) > eps) return false;
    }
    return true;
}

inline std::vector<Vector3> ReadPoints(std::istringstream& in, int count) {
    std::vector<Vector3> points(count);
    for (Vector3& p : points) in >> p.x >> p.y >> p.z;
    return points;
}

// Is p on one of the polygon's edges?
inline bool OnEdge(const Vector3& p, const std::vector<Vector3>& polygon) {
    for (size_t i = 0; i < polygon.size(); i++) {
        const Vector3& a = polygon[i];
        const Vector3& b = polygon[(i + 1) % polygon.size()];
        double ab[3], ap[3], len2 = 0, t = 0;
        for (int k = 0; k < 3; k++) {
            ab[k] = (double)b[k] - a[k];
            ap[k] = (double)p[k] - a[k];
            len2 += ab[k] * ab[k];
            t += ab[k] * ap[k];
        }
        t /= len2;
        if (t < -1e-4 || t > 1 + 1e-4) continue;
        double dist2 = 0;
        for (int k = 0; k < 3; k++) dist2 += (ap[k] - t * ab[k]) * (ap[k] - t * ab[k]);
        if (dist2 < 1e-4) return true;
    }
    return false;
}

// Checks the points from `index` on: from a toward b, `spacing` apart, stopping when no more
// than the spacing is left. Returns the index after the run.
inline size_t ExpectRun(const std::vector<Vector3>& pts, size_t index, const Vector3& a,
                        const Vector3& b, float spacing) {
    double d = spacing;
    double len = std::sqrt(std::pow((double)b.x - a.x, 2) + std::pow((double)b.y - a.y, 2) +
                           std::pow((double)b.z - a.z, 2));
    int expected = (int)std::ceil(len / d) - 1;  // points at 0, d, ... while len - i*d > d
    EXPECT_GT(expected, 0) << "segment too short to show in the trail";
    for (int i = 0; i < expected; i++) {
        Vector3 want;
        for (int k = 0; k < 3; k++) want[k] = (float)(a[k] + (b[k] - a[k]) * (i * d / len));
        if (index + i >= pts.size() || !Near(pts[index + i], want, 0.01)) {
            ADD_FAILURE() << "trail point " << index + i << " is not " << i * d
                          << " units along the segment";
            return index + i;
        }
    }
    return index + expected;
}

struct TracedPortal {
    Vector3 center;
    std::vector<Vector3> points;
};

// After a leak with "-bspleak": the portal list names a chain of portals from the entity's
// leaf to the leaf the flood started from, next to the outside node; the trail starts at the
// entity (after the outline of its leaf's portals), runs pointdistance steps toward the first
// traced portal, and its center-to-center segments follow the chain.
inline void ExpectTrailFromEntityToOutside(const PortalState& portalState,
                                           const PlaneTable& planeTable, Node* head,
                                           const Vector3& entity, const FillOptions& options) {
    std::istringstream por(ReadFileText(options.leakPortalFileName));
    int traced = 0, leafPortals = 0;
    Vector3 origin;
    por >> traced >> origin.x >> origin.y >> origin.z >> leafPortals;
    EXPECT_TRUE(Near(origin, entity));
    std::vector<std::vector<Vector3>> leakLeafPolygons;
    for (int i = 0; i < leafPortals; i++) {
        int n;
        por >> n;
        leakLeafPolygons.push_back(ReadPoints(por, n));
    }
    std::vector<TracedPortal> path;
    for (int i = 0; i < traced; i++) {
        TracedPortal t;
        int n;
        por >> t.center.x >> t.center.y >> t.center.z >> n;
        t.points = ReadPoints(por, n);
        path.push_back(t);
    }
    ASSERT_TRUE(por) << "portal list cut short";
    ASSERT_GE(path.size(), 2u);

    // The path in the tree: each traced portal is matched to the record it was written from.
    auto findPortal = [&](const TracedPortal& t) -> Portal* {
        for (Node* leaf : Leafs(head)) {
            for (Portal* p : PortalList(leaf)) {
                if (p->winding->numpoints != (int)t.points.size()) continue;
                bool same = true;
                for (int k = 0; k < p->winding->numpoints; k++)
                    same = same && Near(p->winding->points[k], t.points[k]);
                if (same) return p;
            }
        }
        return nullptr;
    };
    Node* leakLeaf = FindLeafForPoint(planeTable, head, entity);
    const Portal* firstOutside = portalState.outsidenode.portals;
    Node* startLeaf = OtherNode(firstOutside, &portalState.outsidenode);
    std::vector<Portal*> records;
    for (const TracedPortal& t : path) {
        records.push_back(findPortal(t));
        ASSERT_NE(records.back(), nullptr);
    }
    EXPECT_TRUE(records.front()->nodes[0] == leakLeaf || records.front()->nodes[1] == leakLeaf);
    Node* at = leakLeaf;
    for (Portal* p : records) {
        ASSERT_TRUE(p->nodes[0] == at || p->nodes[1] == at) << "path is not a chain of leafs";
        at = OtherNode(p, at);
        EXPECT_NE(at->contents, CONTENTS_SOLID);
        EXPECT_NE(at->contents, CONTENTS_SKY);
    }
    EXPECT_EQ(at, startLeaf) << "the path ends in the leaf next to the outside";

    // The trail: first the outline of the leak leaf's portals, then the entity segment.
    std::vector<Vector3> pts = ParsePoints(ReadFileText(options.pointFileName));
    size_t i = 0;
    while (i < pts.size() && !Near(pts[i], entity)) {
        bool onOutline = false;
        for (const auto& polygon : leakLeafPolygons) onOutline |= OnEdge(pts[i], polygon);
        EXPECT_TRUE(onOutline) << "point " << i << " before the entity";
        i++;
    }
    ASSERT_LT(i, pts.size()) << "the trail never passes the entity";
    i = ExpectRun(pts, i, entity, path[0].center, options.pointdistance);
    // Then the traced portals' outlines, and from the second portal on its center back to the
    // previous center: [p0 edges][p1 edges][c1 -> c0][p2 edges][c2 -> c1]...
    for (size_t j = 1; j < path.size(); j++) {
        size_t runStart = i;
        while (runStart < pts.size() && !Near(pts[runStart], path[j].center)) runStart++;
        ASSERT_LT(runStart, pts.size()) << "no segment from traced portal " << j;
        for (size_t k = i; k < runStart; k++) {
            bool onOutline =
                OnEdge(pts[k], path[j].points) || (j == 1 && OnEdge(pts[k], path[0].points));
            EXPECT_TRUE(onOutline) << "point " << k << " not on traced portal " << j;
        }
        i = ExpectRun(pts, runStart, path[j].center, path[j - 1].center, options.pointdistance);
    }
    EXPECT_EQ(i, pts.size()) << "points after the last segment";
}

}  // namespace testtrees
