// Polygon construction, clipping and division on windings.
//
// Point classification (shared with the face splitter of the CSG stage):
//   d = float(float(dot(point, normal)) - dist); FRONT d > 0.05, BACK d < -0.05, else ON.
// Crossing points of axial planes land exactly on the plane's dist.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "1_geometry/planes.h"
#include "1_geometry/records.h"

// Double, so that a float distance of exactly 0.05f counts as off the plane.
constexpr double ON_EPSILON = 0.05;
enum PointSide { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };

// Distances and sides of a polygon's points, the first entry repeated after the last.
// Windings and faces seldom have more than a few dozen points: those are classified in the
// inline arrays, so that a test that cuts nothing allocates nothing.
struct PointClassification {
    static constexpr int kInlinePoints = 64;
    float* dists = inlineDists;
    int* sides = inlineSides;
    int counts[3] = {0, 0, 0};

    PointClassification() = default;
    PointClassification(const PointClassification&) = delete;
    PointClassification& operator=(const PointClassification&) = delete;
    void Reserve(int entries);

private:
    float inlineDists[kInlinePoints + 1];
    int inlineSides[kInlinePoints + 1];
    std::vector<float> heapDists;
    std::vector<int> heapSides;
};
void ClassifyPoints(const Vector3* points, int numpoints, const Plane& plane,
                    PointClassification& out);
// ClassifyPoints from the one coordinate, for a plane along `axis` (PlaneAxis) and points
// whose every coordinate is finite; axis -1: any plane and points.
void ClassifyPoints(const Vector3* points, int numpoints, const Plane& plane, int axis,
                    PointClassification& out);
// True when no point of the classified polygon lies off the plane and its farthest point
// lies in front: a sliver along the plane that lies in front, though on it by the slack.
bool WithinSlackInFront(const PointClassification& c, int numpoints);
// Bounds on the distance ClassifyPoints gives any point within the box: the exact range over
// the box, widened by the float roundings of a point's distance.
// Inline: the CSG and the partition choice call it for every face box they pass over.
inline void BoxDistanceRange(const Vector3& mins, const Vector3& maxs, const Plane& plane,
                             double* lo, double* hi) {
    double low = -(double)plane.dist, high = -(double)plane.dist, scale = std::fabs(plane.dist);
    for (int i = 0; i < 3; i++) {
        double a = (double)plane.normal[i] * mins[i], b = (double)plane.normal[i] * maxs[i];
        low += std::min(a, b);
        high += std::max(a, b);
        scale += std::max(std::fabs(a), std::fabs(b));
    }
    // A few units in the 24th bit of the dot product and of the distance.
    const double slack = 1e-6 * scale + 1e-6;
    *lo = low - slack;
    *hi = high + slack;
}
// The crossing point between p1 (distance d1) and p2 (distance d2).
// Inline: every cut of a face, winding or portal calls it for each edge it crosses.
inline Vector3 CrossingPoint(const Vector3& p1, const Vector3& p2, float d1, float d2,
                             const Plane& plane) {
    float t = (float)((double)d1 / ((double)d1 - d2));
    Vector3 mid;
    for (int axis = 0; axis < 3; axis++) {
        if (plane.normal[axis] == 1)
            mid[axis] = plane.dist;
        else if (plane.normal[axis] == -1)
            mid[axis] = -plane.dist;
        else
            mid[axis] = (float)(p1[axis] + (double)t * ((double)p2[axis] - p1[axis]));
    }
    return mid;
}
// CrossingPoint for a plane along `axis` (PlaneAxis, or -1 for any plane): the crossing takes
// the plane's coordinate there, and is interpolated along the other two, whose normals are 0.
inline Vector3 CrossingPoint(const Vector3& p1, const Vector3& p2, float d1, float d2,
                             const Plane& plane, int axis) {
    if (axis < 0) return CrossingPoint(p1, p2, d1, d2, plane);
    const float t = (float)((double)d1 / ((double)d1 - d2));
    Vector3 mid;
    for (int a = 0; a < 3; a++) {
        mid[a] = a == axis ? (plane.normal[a] == 1 ? plane.dist : -plane.dist)
                           : (float)(p1[a] + (double)t * ((double)p2[a] - p1[a]));
    }
    return mid;
}

// A square of 2 * halfSize units (16384 by default) on the plane, clockwise seen from its
// front. capacity: room for the points of the cuts the caller will make (4 or more).
Winding* PlaneBaseWinding(RecordPool& pool, const Plane& plane, float halfSize = 8192,
                          int capacity = 4);
// The part of w in front of the plane. Consumes w: returns w itself, or a new winding (w
// released), or null (w released); a cut writes the piece over w when it has the room.
// keepon (the portals' clip): a winding lying on the plane comes back whole, and a sliver of
// it in front, thinner than the slack, is cut at the plane itself rather than lost with the
// part behind. axis: PlaneAxis(plane) when every coordinate of w is finite, so that the
// distances come from the one coordinate; -1 otherwise.
Winding* ClipWindingByPlane(RecordPool& pool, Winding* w, const Plane& plane, bool keepon,
                            int axis = -1);
// Whether ClipWindingByPlane(w, plane, true) hands w back as it is, found without building
// anything: no point lies behind beyond the slack, and none lies within the slack behind by
// more than the cut at the plane allows while another lies in front beyond it.
bool ClipKeepsWinding(const Winding* w, const Plane& plane);
// The nearest and farthest of the distances ClassifyPoints gives the points of w, starting
// from 0 (a winding wholly in front has nearest 0); a NaN distance moves neither.
struct DistanceExtremes {
    float nearest = 0;
    float farthest = 0;
};
DistanceExtremes WindingDistanceExtremes(const Winding* w, const Plane& plane);
// Distances this near the plane stay on it when a winding is cut at the plane itself: the
// roundings of a point's distance lie well below it.
constexpr double PLANE_CUT_EPSILON = 0.01;
// ClipKeepsWinding for a winding with these extremes.
// Inline, as are the axial extremes and WholeSplitSide: the portals ask them of every portal
// they measure and of every plane they clip by.
inline bool ExtremesKeepWinding(const DistanceExtremes& e) {
    // Both at once is the sliver behind that ClassifyForCutAtThePlane hands to the back.
    return e.nearest >= -ON_EPSILON && !(e.farthest > ON_EPSILON && e.nearest < -PLANE_CUT_EPSILON);
}
// The axis the plane's normal lies along (exactly 1 or -1 there, 0 elsewhere), or -1.
// Inline: the portals ask it of every plane they measure or clip by.
inline int PlaneAxis(const Plane& plane) {
    const Vector3& n = plane.normal;
    if (n.y == 0 && n.z == 0 && (n.x == 1 || n.x == -1)) return 0;
    if (n.x == 0 && n.z == 0 && (n.y == 1 || n.y == -1)) return 1;
    if (n.x == 0 && n.y == 0 && (n.z == 1 || n.z == -1)) return 2;
    return -1;
}
// Whether every coordinate of every point lies within reach of 0 (a NaN does not).
bool WindingWithinReach(const Winding* w, double reach);
// The lowest and highest of one coordinate of w's points (at least one).
template <float Vector3::*coordinate>
inline void WindingCoordinateRange(const Winding* w, float* lowest, float* highest) {
    float lo = w->points[0].*coordinate, hi = lo;
    for (int i = 1; i < w->numpoints; i++) {
        const float v = w->points[i].*coordinate;
        // This order keeps each bound in its register (the values are finite, so it gives
        // the same bounds).
        lo = std::min(v, lo);
        hi = std::max(v, hi);
    }
    *lowest = lo;
    *highest = hi;
}
// WindingDistanceExtremes(w, plane) from the one coordinate of the points, for a plane along
// `axis` (PlaneAxis) and a winding whose every coordinate is finite: an infinite or NaN
// other coordinate times the normal's 0 would make that point's distance NaN.
inline DistanceExtremes AxialDistanceExtremes(const Winding* w, const Plane& plane, int axis) {
    if (!w->numpoints) return {};
    // The other coordinates times the normal's zeros add nothing: a point's distance is its
    // coordinate (negated against the normal) less dist, rounded, which never falls as the
    // coordinate grows, so the extremes lie at the extreme coordinates.
    float lowest, highest;
    if (axis == 0)
        WindingCoordinateRange<&Vector3::x>(w, &lowest, &highest);
    else if (axis == 1)
        WindingCoordinateRange<&Vector3::y>(w, &lowest, &highest);
    else
        WindingCoordinateRange<&Vector3::z>(w, &lowest, &highest);
    if (plane.normal[axis] < 0) {
        const float negated = -lowest;
        lowest = -highest;
        highest = negated;
    }
    DistanceExtremes e;
    e.nearest = std::min(e.nearest, (float)((double)lowest - plane.dist));
    e.farthest = std::max(e.farthest, (float)((double)highest - plane.dist));
    return e;
}
// The side SplitWindingByPlane(w, plane, atThePlane) hands the whole of w to (SIDE_FRONT,
// SIDE_BACK), or SIDE_ON when it cuts w, from the extremes of w against the plane.
inline int WholeSplitSide(const DistanceExtremes& extremes, bool atThePlane) {
    const float nearest = extremes.nearest, farthest = extremes.farthest;
    if (farthest > ON_EPSILON && nearest < -ON_EPSILON) return SIDE_ON;
    // As SplitWindingByPlane decides: a sliver within the slack on the far side of the
    // plane from the rest, or with atThePlane any point off the plane there, is cut off.
    if (farthest > ON_EPSILON)
        return nearest < -PLANE_CUT_EPSILON || (atThePlane && nearest < 0) ? SIDE_ON : SIDE_FRONT;
    if (nearest < -ON_EPSILON)
        return farthest > PLANE_CUT_EPSILON || (atThePlane && farthest > 0) ? SIDE_ON : SIDE_BACK;
    return farthest > -nearest ? SIDE_FRONT : SIDE_BACK;
}
// Front and back parts of w (either may be null). w is not released: a winding wholly on one
// side is handed back through that output; one lying on the plane goes to the back, unless it
// is WithinSlackInFront. A sliver thinner than the slack on a side where no point lies beyond
// it is cut at the plane itself.
// atThePlane: a winding reaching beyond the slack is cut at the plane itself, however thin
// the piece on the other side.
void SplitWindingByPlane(RecordPool& pool, Winding* w, const Plane& plane, Winding** front,
                         Winding** back, bool atThePlane = false);
// SplitWindingByPlane taking w over: a cut writes the front piece over w when it has the
// room (the same points; a portal is cut many times and keeps its block), and otherwise
// releases w. A winding wholly on one side is handed back as by SplitWindingByPlane. axis: as
// for ClipWindingByPlane.
void CutWindingByPlane(RecordPool& pool, Winding* w, const Plane& plane, Winding** front,
                       Winding** back, bool atThePlane = false, int axis = -1);
