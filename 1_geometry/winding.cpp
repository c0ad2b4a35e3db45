#include "1_geometry/winding.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void PointClassification::Reserve(int entries) {
    if (entries <= kInlinePoints + 1) {
        dists = inlineDists;
        sides = inlineSides;
        return;
    }
    heapDists.resize((size_t)entries);
    heapSides.resize((size_t)entries);
    dists = heapDists.data();
    sides = heapSides.data();
}

#if defined(__SSE2__)
// A float distance lies beyond the slack exactly when it reaches the float just past it: no
// float lies between ON_EPSILON and its rounding, which is the larger.
static_assert((double)(float)ON_EPSILON > ON_EPSILON);
constexpr float kBeyondSlack = (float)ON_EPSILON;
// Points of each four-lane side mask.
constexpr int kLanesSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// One coordinate of the four points from p on: the point layout is three floats, read as
// three blocks of four.
template <int axis>
static inline __m128 FourCoordinates(const Vector3* p) {
    static_assert(sizeof(Vector3) == 3 * sizeof(float));
    const float* f = &p->x;
    const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8);
    // a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3.
    if constexpr (axis == 0) {
        return _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)),
                              _MM_SHUFFLE(2, 0, 3, 0));
    } else if constexpr (axis == 1) {
        return _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                              _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                              _MM_SHUFFLE(2, 0, 2, 0));
    } else {
        return _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                              _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)),
                              _MM_SHUFFLE(2, 0, 2, 0));
    }
}
#endif

// The classification loop, for the signed distance of point i that `distance` gives and,
// four points at a time from i, that `four` gives (the same distances in its lanes).
template <class Four, class Distance>
static void ClassifyBy(int numpoints, PointClassification& out, [[maybe_unused]] Four four,
                       Distance distance) {
    out.Reserve(numpoints + 1);
    // The counts in locals: the stores into the arrays could alias them.
    float* dists = out.dists;
    int* sides = out.sides;
    int counts[3] = {0, 0, 0};
    int i = 0;
#if defined(__SSE2__)
    const __m128 beyondFront = _mm_set1_ps(kBeyondSlack), beyondBack = _mm_set1_ps(-kBeyondSlack);
    for (; i + 4 <= numpoints; i += 4) {
        const __m128 d = four(i);
        _mm_storeu_ps(dists + i, d);
        // Ordered comparisons: a NaN distance is on the plane.
        const __m128 front = _mm_cmpge_ps(d, beyondFront), back = _mm_cmple_ps(d, beyondBack);
        // The masks are -1 where set: FRONT 0, BACK 1, ON 2.
        const __m128i f = _mm_castps_si128(front), b = _mm_castps_si128(back);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sides + i),
                         _mm_add_epi32(_mm_set1_epi32(SIDE_ON), _mm_add_epi32(_mm_add_epi32(f, f), b)));
        const int numFront = kLanesSet[_mm_movemask_ps(front)];
        const int numBack = kLanesSet[_mm_movemask_ps(back)];
        counts[SIDE_FRONT] += numFront;
        counts[SIDE_BACK] += numBack;
        counts[SIDE_ON] += 4 - numFront - numBack;
    }
#endif
    for (; i < numpoints; i++) {
        const float d = distance(i);
        int side = d > ON_EPSILON ? SIDE_FRONT : (d < -ON_EPSILON ? SIDE_BACK : SIDE_ON);
        dists[i] = d;
        sides[i] = side;
        counts[side]++;
    }
    dists[numpoints] = dists[0];
    sides[numpoints] = sides[0];
    for (int k = 0; k < 3; k++) out.counts[k] = counts[k];
}

void ClassifyPoints(const Vector3* points, int numpoints, const Plane& plane,
                    PointClassification& out) {
    // The plane in locals, for the same reason as the counts.
    const double nx = plane.normal.x, ny = plane.normal.y, nz = plane.normal.z;
    const double dist = plane.dist;
#if defined(__SSE2__)
    // Each lane as below: the products and sums in double in the same order, the dot rounded
    // to float, then the float difference (exactly the rounded double one). By value, so that
    // the stores of the loop cannot alias them.
    const __m128d vx = _mm_set1_pd(nx), vy = _mm_set1_pd(ny), vz = _mm_set1_pd(nz);
    const __m128 vdist = _mm_set1_ps(plane.dist);
    auto four = [=](int i) {
        const Vector3* p = points + i;
        const __m128 x = FourCoordinates<0>(p), y = FourCoordinates<1>(p), z = FourCoordinates<2>(p);
        auto dot = [&](__m128 px, __m128 py, __m128 pz) {
            return _mm_cvtpd_ps(_mm_add_pd(
                _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(px), vx), _mm_mul_pd(_mm_cvtps_pd(py), vy)),
                _mm_mul_pd(_mm_cvtps_pd(pz), vz)));
        };
        const __m128 low = dot(x, y, z);
        const __m128 high = dot(_mm_movehl_ps(x, x), _mm_movehl_ps(y, y), _mm_movehl_ps(z, z));
        return _mm_sub_ps(_mm_movelh_ps(low, high), vdist);
    };
#else
    auto four = [](int i) { return i; };
#endif
    ClassifyBy(numpoints, out, four, [&](int i) {
        const Vector3& p = points[i];
        float dot = (float)((double)p.x * nx + (double)p.y * ny + (double)p.z * nz);  // Dot3
        return (float)((double)dot - dist);
    });
}

bool WithinSlackInFront(const PointClassification& c, int numpoints) {
    if (c.counts[SIDE_FRONT] || c.counts[SIDE_BACK]) return false;
    float farthestFront = 0, farthestBack = 0;
    for (int i = 0; i < numpoints; i++) {
        if (c.dists[i] > farthestFront) farthestFront = c.dists[i];
        if (c.dists[i] < farthestBack) farthestBack = c.dists[i];
    }
    return farthestFront > -farthestBack;
}

// Edges whose ends lie on opposite sides: each adds a crossing point to both pieces of a cut.
static int Crossings(const PointClassification& c, int numpoints) {
    int crossings = 0;
    for (int i = 0; i < numpoints; i++) {
        if (c.sides[i] != SIDE_ON && c.sides[i + 1] != SIDE_ON && c.sides[i + 1] != c.sides[i])
            crossings++;
    }
    return crossings;
}

// Room for a new piece of a cut: four more points than the input, or more if a (numerically
// non-convex) winding changes side more often than a convex one can.
static int CutCapacity(int numpoints, int crossings) {
    return crossings > 4 ? numpoints + crossings : numpoints + 4;
}

// Points of the piece of a cut in front of the plane.
static int FrontPieceSize(const PointClassification& c, int crossings) {
    return c.counts[SIDE_FRONT] + c.counts[SIDE_ON] + crossings;
}

Winding* PlaneBaseWinding(RecordPool& pool, const Plane& plane, float halfSize,
                          int capacity) {
    float max = -18000;
    int axis = -1;
    for (int i = 0; i < 3; i++) {
        float v = std::fabs(plane.normal[i]);
        if (v > max) {
            axis = i;
            max = v;
        }
    }
    Vector3 up;
    if (axis == 2)
        up.x = 1;
    else
        up.z = 1;  // also for a degenerate normal, which never reaches here from a real plane

    float v = (float)Dot3(up, plane.normal);
    AddScaled3(up, -v, plane.normal, up);
    Normalize3(up);

    Vector3 org, right;
    Scale3(plane.normal, plane.dist, org);
    Cross3(up, plane.normal, right);
    Scale3(up, halfSize, up);
    Scale3(right, halfSize, right);

    // Each corner is rounded once: org and right differ in magnitude, so rounding org - right
    // before adding up would lose the low bits of org.
    static constexpr double rightSign[4] = {-1, 1, 1, -1};
    static constexpr double upSign[4] = {1, 1, -1, -1};
    Winding* w = pool.NewWinding(capacity);
    for (int i = 0; i < 4; i++) {
        for (int a = 0; a < 3; a++)
            w->points[i][a] = (float)((double)org[a] + rightSign[i] * right[a] + upSign[i] * up[a]);
    }
    w->numpoints = 4;
    return w;
}

// The points within the slack but more than `beyond` in front become front, those more than
// `beyond` behind become back.
static void ClassifyBeyond(PointClassification& c, int numpoints, double beyond) {
    c.counts[SIDE_FRONT] = c.counts[SIDE_BACK] = c.counts[SIDE_ON] = 0;
    for (int i = 0; i < numpoints; i++) {
        if (c.sides[i] == SIDE_ON && c.dists[i] > beyond) c.sides[i] = SIDE_FRONT;
        if (c.sides[i] == SIDE_ON && c.dists[i] < -beyond) c.sides[i] = SIDE_BACK;
        c.counts[c.sides[i]]++;
    }
    c.sides[numpoints] = c.sides[0];
}

// A winding that reaches beyond the slack on one side only, with points within the slack but
// beyond PLANE_CUT_EPSILON on the other, holds a sliver on that other side thinner than the
// slack: its points are classified again by the plane itself, so that the cut hands the
// sliver to the side it lies on. (A winding wholly within the slack is left as it was.)
static void ClassifyForCutAtThePlane(PointClassification& c, int numpoints) {
    // Most cuts reach beyond the slack on both sides, and their points are not looked at.
    const bool backOnly = !c.counts[SIDE_FRONT] && c.counts[SIDE_BACK];
    const bool frontOnly = !c.counts[SIDE_BACK] && c.counts[SIDE_FRONT];
    if (!backOnly && !frontOnly) return;
    bool onFront = false, onBack = false;
    for (int i = 0; i < numpoints; i++) {
        if (c.sides[i] != SIDE_ON) continue;
        onFront = onFront || c.dists[i] > PLANE_CUT_EPSILON;
        onBack = onBack || c.dists[i] < -PLANE_CUT_EPSILON;
    }
    if ((onFront && backOnly) || (onBack && frontOnly))
        ClassifyBeyond(c, numpoints, PLANE_CUT_EPSILON);
}

// ClassifyPoints from the one coordinate along a plane's axis, for finite points: the other
// coordinates times the normal's zeros add nothing (but perhaps the sign of a zero distance,
// which no comparison and no crossing, always between distances off the plane, tells).
template <float Vector3::*coordinate, int axis>
static void ClassifyAlong(const Vector3* points, int numpoints, const Plane& plane,
                          PointClassification& out) {
    const double dist = plane.dist;
    const bool negated = plane.normal.*coordinate < 0;
#if defined(__SSE2__)
    // The float difference is exactly the rounded double one; the negation flips the sign bit
    // as the unary minus does.
    const __m128 sign = _mm_set1_ps(negated ? -0.0f : 0.0f), vdist = _mm_set1_ps(plane.dist);
    auto four = [=](int i) {
        return _mm_sub_ps(_mm_xor_ps(FourCoordinates<axis>(points + i), sign), vdist);
    };
#else
    auto four = [](int i) { return i; };
#endif
    ClassifyBy(numpoints, out, four, [&](int i) {
        const float v = points[i].*coordinate;
        return (float)((double)(negated ? -v : v) - dist);
    });
}

void ClassifyPoints(const Vector3* points, int numpoints, const Plane& plane, int axis,
                    PointClassification& out) {
    if (axis == 0)
        ClassifyAlong<&Vector3::x, 0>(points, numpoints, plane, out);
    else if (axis == 1)
        ClassifyAlong<&Vector3::y, 1>(points, numpoints, plane, out);
    else if (axis == 2)
        ClassifyAlong<&Vector3::z, 2>(points, numpoints, plane, out);
    else
        ClassifyPoints(points, numpoints, plane, out);
}

static void Classify(const Winding* w, const Plane& plane, int axis, PointClassification& c) {
    ClassifyPoints(w->points, w->numpoints, plane, axis, c);
}

Winding* ClipWindingByPlane(RecordPool& pool, Winding* w, const Plane& plane, bool keepon,
                            int axis) {
    PointClassification c;
    Classify(w, plane, axis, c);
    if (keepon) ClassifyForCutAtThePlane(c, w->numpoints);

    if (keepon && !c.counts[SIDE_FRONT] && !c.counts[SIDE_BACK]) return w;
    if (!c.counts[SIDE_FRONT]) {
        ReleaseWinding(w);
        return nullptr;
    }
    if (!c.counts[SIDE_BACK]) return w;

    // A brush side or a portal is cut by plane after plane, and the winding it is cut from
    // mostly has the room for the piece: it is written over it, from a copy of the old
    // points, instead of into a new block each time.
    constexpr int kInPlace = 64;
    const int numpoints = w->numpoints;
    const int crossings = Crossings(c, numpoints);
    PointScratch<kInPlace> old;
    const bool inPlace = FrontPieceSize(c, crossings) <= w->capacity && numpoints <= kInPlace;
    Winding* neww = w;
    if (inPlace) {
        for (int i = 0; i < numpoints; i++) old.points[i] = w->points[i];
    } else {
        neww = pool.NewWinding(CutCapacity(numpoints, crossings));
    }
    const Vector3* points = inPlace ? old.points : w->points;
    neww->numpoints = 0;
    for (int i = 0; i < numpoints; i++) {
        const Vector3& p1 = points[i];
        if (c.sides[i] == SIDE_ON) {
            neww->points[neww->numpoints++] = p1;
            continue;
        }
        if (c.sides[i] == SIDE_FRONT) neww->points[neww->numpoints++] = p1;
        if (c.sides[i + 1] == SIDE_ON || c.sides[i + 1] == c.sides[i]) continue;
        const Vector3& p2 = points[i + 1 < numpoints ? i + 1 : 0];
        neww->points[neww->numpoints++] = CrossingPoint(p1, p2, c.dists[i], c.dists[i + 1], plane, axis);
    }
    if (!inPlace) ReleaseWinding(w);
    return neww;
}

// The distance ClassifyPoints gives the point.
static float PointDistance(const Vector3& point, const Plane& plane) {
    float dot = (float)Dot3(point, plane.normal);
    return (float)((double)dot - plane.dist);
}

// Both shortcuts decide by the extreme distances alone (starting from 0): once a winding
// reaches beyond the slack on one side, any point past 0 on the other lies within the slack,
// so the extremes tell the slivers ClassifyForCutAtThePlane would find. A NaN distance, on the
// plane for ClassifyPoints, moves neither.
bool ClipKeepsWinding(const Winding* w, const Plane& plane) {
    DistanceExtremes e;
    for (int i = 0; i < w->numpoints; i++) {
        const float d = PointDistance(w->points[i], plane);
        if (d < -ON_EPSILON) return false;
        e.nearest = std::min(e.nearest, d);
        e.farthest = std::max(e.farthest, d);
    }
    return ExtremesKeepWinding(e);
}

DistanceExtremes WindingDistanceExtremes(const Winding* w, const Plane& plane) {
    DistanceExtremes e;
    for (int i = 0; i < w->numpoints; i++) {
        const float d = PointDistance(w->points[i], plane);
        e.nearest = std::min(e.nearest, d);
        e.farthest = std::max(e.farthest, d);
    }
    return e;
}

bool WindingWithinReach(const Winding* w, double reach) {
    for (int i = 0; i < w->numpoints; i++) {
        const Vector3& p = w->points[i];
        // Written so that a NaN fails.
        if (!(std::fabs(p.x) <= reach && std::fabs(p.y) <= reach && std::fabs(p.z) <= reach))
            return false;
    }
    return true;
}

// reuse: a cut writes the front piece over w when w has the room for it, and releases w
// otherwise; without it, w stays the caller's.
static void SplitWinding(RecordPool& pool, Winding* w, const Plane& plane, Winding** front,
                         Winding** back, bool atThePlane, bool reuse, int axis) {
    PointClassification c;
    Classify(w, plane, axis, c);
    ClassifyForCutAtThePlane(c, w->numpoints);
    if (atThePlane && (c.counts[SIDE_FRONT] || c.counts[SIDE_BACK]))
        ClassifyBeyond(c, w->numpoints, 0);
    *front = *back = nullptr;

    if (!c.counts[SIDE_FRONT]) {
        // As with faces: a portal handed to the back, where it does not lie, left a pocket
        // thinner than the slack, which its faces mark empty, without its way to the open
        // space beside it; the fill never reached the pocket, and the faces it kept alone
        // emptied a clipping hull's solid when the tree was rebuilt from them.
        (WithinSlackInFront(c, w->numpoints) ? *front : *back) = w;
        return;
    }
    if (!c.counts[SIDE_BACK]) {
        *front = w;
        return;
    }

    constexpr int kInPlace = 64;
    const int numpoints = w->numpoints;
    const int crossings = Crossings(c, numpoints);
    const int capacity = CutCapacity(numpoints, crossings);
    PointScratch<kInPlace> old;
    const bool inPlace =
        reuse && FrontPieceSize(c, crossings) <= w->capacity && numpoints <= kInPlace;
    if (inPlace) {
        for (int i = 0; i < numpoints; i++) old.points[i] = w->points[i];
    }
    const Vector3* points = inPlace ? old.points : w->points;
    Winding* f = *front = inPlace ? w : pool.NewWinding(capacity);
    Winding* b = *back = pool.NewWinding(capacity);
    f->numpoints = 0;
    for (int i = 0; i < numpoints; i++) {
        const Vector3& p1 = points[i];
        if (c.sides[i] == SIDE_ON) {
            f->points[f->numpoints++] = p1;
            b->points[b->numpoints++] = p1;
            continue;
        }
        if (c.sides[i] == SIDE_FRONT) f->points[f->numpoints++] = p1;
        if (c.sides[i] == SIDE_BACK) b->points[b->numpoints++] = p1;
        if (c.sides[i + 1] == SIDE_ON || c.sides[i + 1] == c.sides[i]) continue;
        const Vector3& p2 = points[i + 1 < numpoints ? i + 1 : 0];
        Vector3 mid = CrossingPoint(p1, p2, c.dists[i], c.dists[i + 1], plane, axis);
        f->points[f->numpoints++] = mid;
        b->points[b->numpoints++] = mid;
    }
    if (reuse && !inPlace) ReleaseWinding(w);
}

void SplitWindingByPlane(RecordPool& pool, Winding* w, const Plane& plane, Winding** front,
                         Winding** back, bool atThePlane) {
    SplitWinding(pool, w, plane, front, back, atThePlane, false, -1);
}

void CutWindingByPlane(RecordPool& pool, Winding* w, const Plane& plane, Winding** front,
                       Winding** back, bool atThePlane, int axis) {
    SplitWinding(pool, w, plane, front, back, atThePlane, true, axis);
}
