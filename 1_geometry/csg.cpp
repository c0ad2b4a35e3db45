#include "1_geometry/csg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>
#include <vector>

#include "0_common/messages.h"
#include "1_geometry/merge.h"
#include "1_geometry/winding.h"

// PushFaces onto the CSG's own lists.
static void PushFaces(Face* chain, CsgFaceList& list) {
    while (chain) {
        Face* next = chain->next;
        chain->next = nullptr;
        list.push_back(chain);
        chain = next;
    }
}

static void ClearMergeLists(CsgState& csgState) {
    for (int planenum : csgState.mergeplanes) csgState.mergelistof[(size_t)planenum] = -1;
    csgState.mergeplanes.clear();
    csgState.mergelists.clear();
}

void ClearPlaneFaces(CsgState& csgState) {
    std::fill_n(csgState.planefaces.begin(), csgState.planefacesEnd, nullptr);
    csgState.planefacesEnd = 0;
}

// Once per entity and hull: the lists are null but for those handed out since the grouping.
void ResetCsgState(CsgState& csgState) {
    ClearPlaneFaces(csgState);
    ClearMergeLists(csgState);
    csgState.insidefaces.clear();
    csgState.outsidefaces.clear();
    csgState.axialslack.clear();
    csgState.brushfaces = 0;
    csgState.csgfaces = 0;
    csgState.mergedfaces = 0;
}

Face* CloneFaceHeader(RecordPool& pool, const Face* f) {
    Face* n = pool.NewFace();
    n->planenum = f->planenum;
    n->planeside = f->planeside;
    n->texturenum = f->texturenum;
    n->role = f->role;
    n->contents[0] = f->contents[0];
    n->contents[1] = f->contents[1];
    n->nodeface = f->nodeface;
    return n;
}

void SetFaceBounds(Face* f) {
    ResetBounds(f->mins, f->maxs);
    for (int i = 0; i < f->numpoints; i++) {
        for (int a = 0; a < 3; a++) {
            if (!std::isfinite(f->points[i][a])) {
                f->boundsKnown = false;
                return;
            }
        }
        ExpandBounds(f->mins, f->maxs, f->points[i]);
    }
    f->boundsKnown = true;
}

namespace {
// What FaceSideByBounds reads of a plane, worked out once for the many faces one plane cuts.
struct BoundsTest {
    const Plane* plane = nullptr;
    // The normal is zero off its axis: a point's distance follows one coordinate.
    bool axial = false;
    int axis = 0;
    double normal = 0, dist = 0;  // the axis' normal component, and the plane's dist

    BoundsTest() = default;
    explicit BoundsTest(const Plane& p) : plane(&p), axis(p.type), dist(p.dist) {
        if (axis < 3 && p.normal[(axis + 1) % 3] == 0 && p.normal[(axis + 2) % 3] == 0) {
            axial = true;
            normal = p.normal[axis];
        }
    }
    // The distance a point with `coord` on the axis gets from ClassifyPoints.
    float AxialDistance(float coord) const {
        float dot = (float)((double)coord * normal);
        return (float)((double)dot - dist);
    }
};
}  // namespace

// The point distances of an axial plane rise or fall with the one coordinate, so the bounds
// give their extremes exactly; for other planes the box must keep a rounding's width clear.
static inline int FaceSideByBounds(const Face* f, const BoundsTest& test, bool* pointBehind) {
    bool behind = false;
    int side = SIDE_ON;
    if (f->boundsKnown) {
        double lo, hi;
        if (test.axial) {
            const int t = test.axis;
            float a = test.AxialDistance(f->mins[t]), b = test.AxialDistance(f->maxs[t]);
            lo = std::min(a, b);
            hi = std::max(a, b);
            behind = lo < -ON_EPSILON;  // the distance of a point
            if (hi <= ON_EPSILON)
                side = SIDE_BACK;  // no point in front
            else if (lo >= -ON_EPSILON)
                side = SIDE_FRONT;  // none behind, one in front
        } else {
            BoxDistanceRange(f->mins, f->maxs, *test.plane, &lo, &hi);
            behind = hi < -ON_EPSILON;  // every point
            if (hi <= ON_EPSILON)
                side = SIDE_BACK;
            else if (lo > ON_EPSILON)
                side = SIDE_FRONT;  // every point in front
        }
    }
    if (pointBehind) *pointBehind = behind;
    return side;
}

int WholeFaceSide(const Face* f, const Plane& plane, bool* pointBehind) {
    return FaceSideByBounds(f, BoundsTest(plane), pointBehind);
}

// Turns the points of one cut piece into faces. A convex piece of more than MAXEDGES points
// is halved along a chord between two of its points: no new points, so neighbours see no
// T-junction, and both halves stay clockwise. Returns a chain linked through next.
static Face* MakePieceFaces(RecordPool& pool, const Face* header, const Vector3* points,
                            int numpoints) {
    if (numpoints <= MAXEDGES) {
        Face* piece = CloneFaceHeader(pool, header);
        for (int i = 0; i < numpoints; i++) piece->points[i] = points[i];
        piece->numpoints = numpoints;
        SetFaceBounds(piece);
        return piece;
    }
    int half = numpoints / 2;
    Face* first = MakePieceFaces(pool, header, points, half + 1);  // points 0..half
    Vector3 rest[2 * MAXEDGES];                              // points half..end, then 0
    int numrest = 0;
    for (int i = half; i < numpoints; i++) rest[numrest++] = points[i];
    rest[numrest++] = points[0];
    Face* tail = first;
    while (tail->next) tail = tail->next;
    tail->next = MakePieceFaces(pool, header, rest, numrest);
    return first;
}

namespace {
// The points of one side of a cut, with their box grown as they are written. The points of a
// face with bounds are finite, and so are the crossing points between them, so the box is
// the one SetFaceBounds would give the piece: the same points in the same order.
struct PiecePoints {
    // A cut adds at most one crossing point per edge, so twice the input always fits.
    PointScratch<2 * MAXEDGES> room;
    int numpoints = 0;
    // The box in the lanes x, y, z: minps and maxps take the point where ExpandBounds would
    // (p < min, p > max), and the compiler keeps them in registers. Started as ResetBounds
    // starts a box.
    __m128 mins = _mm_set1_ps(99999), maxs = _mm_set1_ps(-99999);

    void Add(const Vector3& p) {
        room.points[numpoints++] = p;
        const __m128 v = _mm_setr_ps(p.x, p.y, p.z, 0);
        mins = _mm_min_ps(v, mins);
        maxs = _mm_max_ps(v, maxs);
    }
    static Vector3 Lanes(__m128 v) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, v);
        return {lanes[0], lanes[1], lanes[2]};
    }
    // Writes the points and their box over a face record that has the room.
    void WriteOver(Face* f) const {
        std::memcpy(f->points.data(), room.points, (size_t)numpoints * sizeof(Vector3));
        f->numpoints = numpoints;
        f->mins = Lanes(mins);
        f->maxs = Lanes(maxs);
        f->boundsKnown = true;
    }
};
}  // namespace

// MakePieceFaces for the points of a cut; boundsKnown: those of the face that was cut.
static Face* MakePieceFaces(RecordPool& pool, const Face* header, const PiecePoints& piece,
                            bool boundsKnown) {
    if (!boundsKnown || piece.numpoints > MAXEDGES)
        return MakePieceFaces(pool, header, piece.room.points, piece.numpoints);
    Face* f = CloneFaceHeader(pool, header);
    piece.WriteOver(f);
    return f;
}

// SplitFaceByPlane on the classification of the face's points. reuse: a piece behind that
// fits in one record is written over f instead of into a new record (f is not released then);
// for callers to whom f is no more than a list entry. axis: as for ClassifyPoints, with the
// points classified by it.
static void SplitClassifiedFace(RecordPool& pool, Face* f, const Plane& plane,
                                const PointClassification& c, Face** front, Face** back,
                                bool reuse = false, int axis = -1) {
    if (!c.counts[SIDE_FRONT]) {
        f->next = nullptr;
        *front = nullptr;
        *back = f;
        return;
    }
    if (!c.counts[SIDE_BACK]) {
        f->next = nullptr;
        *front = f;
        *back = nullptr;
        return;
    }

    PiecePoints frontpiece, backpiece;
    const int numpoints = f->numpoints;
    for (int i = 0; i < numpoints; i++) {
        const Vector3& p1 = f->points[i];
        const int side = c.sides[i];
        if (side == SIDE_ON) {
            backpiece.Add(p1);
            frontpiece.Add(p1);
            continue;
        }
        (side == SIDE_FRONT ? frontpiece : backpiece).Add(p1);
        const int nextside = c.sides[i + 1];
        if (nextside == SIDE_ON || nextside == side) continue;
        const Vector3& p2 = f->points[i + 1 == numpoints ? 0 : i + 1];
        Vector3 mid = CrossingPoint(p1, p2, c.dists[i], c.dists[i + 1], plane, axis);
        backpiece.Add(mid);
        frontpiece.Add(mid);
    }
    const bool boundsKnown = f->boundsKnown;
    if (reuse && backpiece.numpoints <= MAXEDGES) {
        *front = MakePieceFaces(pool, f, frontpiece, boundsKnown);
        // What a header copy would hold, with the points behind.
        f->next = nullptr;
        f->outputnumber = 0;
        f->edges.clear();
        if (boundsKnown) {
            backpiece.WriteOver(f);
        } else {
            for (int i = 0; i < backpiece.numpoints; i++) f->points[i] = backpiece.room.points[i];
            f->numpoints = backpiece.numpoints;
            SetFaceBounds(f);
        }
        *back = f;
        return;
    }
    *back = MakePieceFaces(pool, f, backpiece, boundsKnown);
    *front = MakePieceFaces(pool, f, frontpiece, boundsKnown);
    ReleaseFace(f);
}

void SplitFaceByPlane(RecordPool& pool, Face* f, const Plane& plane, Face** front, Face** back) {
    PointClassification c;
    ClassifyPoints(f->points, f->numpoints, plane, c);
    SplitClassifiedFace(pool, f, plane, c, front, back);
}

bool LiesWithinSlackInFront(const Face* f, const Plane& plane) {
    PointClassification c;
    ClassifyPoints(f->points, f->numpoints, plane, c);
    return WithinSlackInFront(c, f->numpoints);
}

// axis: as for ClassifyPoints.
static void SplitOutsideSlack(RecordPool& pool, Face* f, const Plane& plane, Face** front,
                              Face** back, bool reuse, int axis = -1) {
    PointClassification c;
    ClassifyPoints(f->points, f->numpoints, plane, axis, c);
    if (WithinSlackInFront(c, f->numpoints)) {
        f->next = nullptr;
        *front = f;
        *back = nullptr;
        return;
    }
    SplitClassifiedFace(pool, f, plane, c, front, back, reuse, axis);
}

void SplitFaceOutsideSlack(RecordPool& pool, Face* f, const Plane& plane, Face** front,
                           Face** back) {
    SplitOutsideSlack(pool, f, plane, front, back, false);
}

void ComputeSurfaceBounds(Surface* s) {
    ResetBounds(s->mins, s->maxs);
    s->hint = false;
    for (const Face* f = s->faces; f; f = f->next) {
        if (f->boundsKnown) {
            // The same box as from the points, which need not be read again.
            ExpandBounds(s->mins, s->maxs, f->mins);
            ExpandBounds(s->mins, s->maxs, f->maxs);
        } else {
            for (int i = 0; i < f->numpoints; i++) ExpandBounds(s->mins, s->maxs, f->points[i]);
        }
        if (f->role == FACE_HINT) s->hint = true;
    }
}

void SeedOutsideFaces(RecordPool& pool, CsgState& csgState, const Brush* brush) {
    csgState.outsidefaces.clear();
    for (const Face* f = brush->faces; f; f = f->next) {
        csgState.brushfaces++;
        // The record but for the points past numpoints, which nothing reads.
        Face* copy = CloneFaceHeader(pool, f);
        copy->numpoints = f->numpoints;
        copy->outputnumber = f->outputnumber;
        copy->edges = f->edges;
        std::memcpy(copy->points.data(), f->points.data(),
                    (size_t)std::max(f->numpoints, 0) * sizeof(Vector3));
        SetFaceBounds(copy);
        copy->contents[0] = CONTENTS_EMPTY;
        copy->contents[1] = brush->contents;
        copy->next = nullptr;
        csgState.outsidefaces.push_back(copy);
    }
}

namespace {
// One face of a covering brush as a cut of the inside list.
struct Cut {
    int planenum = 0;
    int side = 0;  // the side the brush face looks to: pieces there go outside
    BoundsTest test;
    // An axial plane: its axis as a member, the sign of its normal, and its CsgAxialSlack.
    float Vector3::*coord = &Vector3::x;
    float sign = 1;
    CsgAxialSlack slack;
    // With the slack known, the same test on the box of a face with points (so mins <=
    // maxs): its first and second bound on the axis lie below firstBelow and secondBelow
    // alike for a face the bounds decide whole, which stays inside when both are stayIn.
    // As byte offsets in the record: one load each, where member pointers take three.
    int firstAt = 0, secondAt = 0;
    float firstBelow = 0, secondBelow = 0;
    bool stayIn = false;
    // PlaneAxis, for splits by the one coordinate; -1 in the plane-by-plane cut, which keeps
    // to the general classification.
    int axis = -1;

    Cut() = default;
    Cut(int n, int s, const Plane& plane) : planenum(n), side(s), test(plane) {}
};
}  // namespace

// Floats in increasing order as unsigned integers (-0 just below +0), and back.
static uint32_t FloatKey(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return (u & 0x80000000u) ? ~u : u | 0x80000000u;
}
static float KeyFloat(uint32_t k) {
    uint32_t u = (k & 0x80000000u) ? k & 0x7fffffffu : ~k;
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// The least float at which pred, false and then true along the floats, holds: -inf when it
// holds everywhere, +inf when nowhere.
template <class Pred>
static float FirstFloatWhere(Pred pred) {
    if (pred(-FLT_MAX)) return -INFINITY;
    if (!pred(FLT_MAX)) return INFINITY;
    uint32_t lo = FloatKey(-FLT_MAX), hi = FloatKey(FLT_MAX);  // pred false at lo, true at hi
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (pred(KeyFloat(mid)) ? hi : lo) = mid;
    }
    return KeyFloat(hi);
}

// A point's distance from an axial plane rises with the coordinate times the normal's sign
// (each rounding keeps the order), so a box's extremes along the axis give it exactly, and
// two thresholds on the coordinate decide what the distances would.
static CsgAxialSlack AxialSlackOf(const BoundsTest& test) {
    const double sign = test.normal < 0 ? -1 : 1;
    auto distance = [&](float along) { return test.AxialDistance((float)(sign * along)); };
    CsgAxialSlack slack;
    slack.known = true;
    slack.aboveFrom = FirstFloatWhere([&](float c) { return distance(c) > ON_EPSILON; });
    slack.onFrom = FirstFloatWhere([&](float c) { return distance(c) >= -ON_EPSILON; });
    return slack;
}

// FaceSideByBounds at an axial cut with its slack known, for a face with bounds, from the
// thresholds.
static inline int AxialSideAtCut(const Face* f, const Cut& cut, bool* pointBehind) {
    const float a = cut.sign * f->mins.*cut.coord, b = cut.sign * f->maxs.*cut.coord;
    const float lo = std::min(a, b), hi = std::max(a, b);
    *pointBehind = lo < cut.slack.onFrom;
    // No distance above the slack: behind.
    if (hi < cut.slack.aboveFrom) return SIDE_BACK;
    return *pointBehind ? SIDE_ON : SIDE_FRONT;
}

// The side a face goes to whole at the cut, from its bounds alone: SIDE_FRONT, SIDE_BACK (with a
// point surely behind, so never a sliver within the slack in front), or SIDE_ON when only the
// points or the coplanar rule can tell. FaceSideByBounds for the faces that have bounds.
static inline int WholeSideAtCut(const Face* f, const Cut& cut) {
    if (f->planenum == cut.planenum) return SIDE_ON;
    const BoundsTest& test = cut.test;
    if (test.axial) {
        // AxialSideAtCut written out: through it, the brush-wide loop that inlines this one
        // came out slower.
        const float a = cut.sign * f->mins.*cut.coord, b = cut.sign * f->maxs.*cut.coord;
        const float lo = std::min(a, b), hi = std::max(a, b);
        // No distance above the slack: behind, if one lies below it.
        if (hi < cut.slack.aboveFrom) return lo < cut.slack.onFrom ? SIDE_BACK : SIDE_ON;
        return lo >= cut.slack.onFrom ? SIDE_FRONT : SIDE_ON;
    }
    double lo, hi;
    BoxDistanceRange(f->mins, f->maxs, *test.plane, &lo, &hi);
    if (hi < -ON_EPSILON) return SIDE_BACK;
    return lo > ON_EPSILON ? SIDE_FRONT : SIDE_ON;
}

// One face of the inside list through one cut: the chains of the pieces that go outside and
// of those that stay inside (either may be empty; a face decided whole comes back as itself).
static void CutInsideFace(RecordPool& pool, Face* f, const Cut& cut, bool precedence, Face** out,
                          Face** in) {
    *out = *in = nullptr;
    if (f->planenum == cut.planenum) {
        // Of two coplanar faces looking the same way only the later brush's survives. A
        // hint face on a brush's side would be open space on one side and the brush on
        // the other: it is taken as inside.
        f->next = nullptr;
        (f->planeside != cut.side || precedence || f->role == FACE_HINT ? *in : *out) = f;
        return;
    }
    // A face just in front of the plane, within its slack, is outside a brush behind it
    // (or inside one in front): the splitter alone would hand it to the back. Across the
    // slack of grown brushes that nearly touch, that removed a face between them and
    // kept one inside, and the hull was open inside solid.
    const Plane& plane = *cut.test.plane;
    Face *front = nullptr, *back = nullptr;
    // The thresholds of an axial cut decide most pieces with two comparisons.
    bool behind;
    switch (f->boundsKnown && cut.slack.known ? AxialSideAtCut(f, cut, &behind)
                                              : FaceSideByBounds(f, cut.test, &behind)) {
        case SIDE_BACK:
            // A point surely behind keeps the face out of the slack.
            f->next = nullptr;
            (!behind && LiesWithinSlackInFront(f, plane) ? front : back) = f;
            break;
        case SIDE_FRONT:
            f->next = nullptr;
            front = f;
            break;
        default:
            // The lists hold the only reference to f: a piece may take its record. The
            // points of a face with bounds are finite.
            SplitOutsideSlack(pool, f, plane, &front, &back, true, f->boundsKnown ? cut.axis : -1);
    }
    *out = cut.side == 0 ? front : back;
    *in = cut.side == 0 ? back : front;
}

void ClipInsideFacesByPlane(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                            int planenum, int side, bool precedence) {
    CsgFaceList& newinside = csgState.spareinside;
    newinside.clear();
    const Cut cut(planenum, side, planeTable.planes[planenum]);
    // Newest first: the order of a list pushed at the head.
    const CsgFaceList& inside = csgState.insidefaces;
    for (size_t k = inside.size(); k-- > 0;) {
        Face *out, *in;
        CutInsideFace(pool, inside[k], cut, precedence, &out, &in);
        PushFaces(out, csgState.outsidefaces);
        PushFaces(in, newinside);
    }
    csgState.insidefaces.swap(newinside);
}

// The cut of a covering brush's face, with what the brush-wide loop reads of it.
static Cut MakeCut(CsgState& csgState, const PlaneTable& planeTable, const Face* side) {
    Cut cut(side->planenum, side->planeside, planeTable.planes[(size_t)side->planenum]);
    cut.axis = PlaneAxis(*cut.test.plane);
    if (!cut.test.axial) return cut;
    static constexpr float Vector3::*kAxes[3] = {&Vector3::x, &Vector3::y, &Vector3::z};
    const int axis = cut.test.axis;
    cut.coord = kAxes[axis];
    cut.sign = cut.test.normal < 0 ? -1 : 1;
    std::vector<CsgAxialSlack>& slacks = csgState.axialslack;
    if (slacks.size() <= (size_t)cut.planenum) slacks.resize(planeTable.planes.size());
    CsgAxialSlack& slack = slacks[(size_t)cut.planenum];
    if (!slack.known) slack = AxialSlackOf(cut.test);
    cut.slack = slack;
    // WholeSideAtCut compares hi = max and lo = min of sign * the box's coordinates:
    // hi < aboveFrom, lo < onFrom. A negative sign turns them into -mins < aboveFrom, that is
    // !(mins <= -aboveFrom), and !(maxs <= -onFrom); x <= t is x < the float after t.
    Face sample;
    auto offset = [&](const Vector3& bound) {
        return (int)(reinterpret_cast<const char*>(&(bound.*cut.coord)) -
                     reinterpret_cast<const char*>(&sample));
    };
    cut.firstAt = offset(cut.sign > 0 ? sample.maxs : sample.mins);
    cut.secondAt = offset(cut.sign > 0 ? sample.mins : sample.maxs);
    if (cut.sign > 0) {
        cut.firstBelow = slack.aboveFrom;
        cut.secondBelow = slack.onFrom;
    } else {
        cut.firstBelow = std::nextafter(-slack.aboveFrom, INFINITY);
        cut.secondBelow = std::nextafter(-slack.onFrom, INFINITY);
    }
    // Both below (negated for a negative sign) is SIDE_BACK, which stays inside a brush face
    // looking to the front.
    cut.stayIn = (cut.side == 0) == (cut.sign > 0);
    return cut;
}

namespace {
enum WholeFate { FATE_POINTS, FATE_STAYS, FATE_GOES };
}

// The float at a byte offset in the face record (one of its bounds).
static inline float BoundAt(const Face* f, int at) {
    float v;
    std::memcpy(&v, reinterpret_cast<const char*>(f) + at, sizeof v);
    return v;
}

// WholeSideAtCut as the brush-wide loop reads it, for a face with bounds and points: whether
// it stays inside whole, goes outside whole, or only its points can tell.
static inline WholeFate WholeFateAtCut(const Face* f, const Cut& cut) {
    if (cut.slack.known) {
        if (f->planenum == cut.planenum) return FATE_POINTS;
        const bool below1 = BoundAt(f, cut.firstAt) < cut.firstBelow;
        const bool below2 = BoundAt(f, cut.secondAt) < cut.secondBelow;
        if (below1 != below2) return FATE_POINTS;
        return below1 == cut.stayIn ? FATE_STAYS : FATE_GOES;
    }
    const int whole = WholeSideAtCut(f, cut);
    if (whole == SIDE_ON) return FATE_POINTS;
    return whole == cut.side ? FATE_GOES : FATE_STAYS;
}

// CutInsideFace, with a face that has bounds and points decided first by the thresholds of
// an axial cut: most pieces of a split go through the brush's later cuts whole.
static inline void CutInsideFaceQuick(RecordPool& pool, Face* f, const Cut& cut,
                                      bool precedence, Face** out, Face** in) {
    if (cut.slack.known && f->boundsKnown && f->numpoints > 0) {
        const WholeFate fate = WholeFateAtCut(f, cut);
        if (fate != FATE_POINTS) {
            f->next = nullptr;
            *out = fate == FATE_GOES ? f : nullptr;
            *in = fate == FATE_GOES ? nullptr : f;
            return;
        }
    }
    CutInsideFace(pool, f, cut, precedence, out, in);
}

// Each face of the inside list (a root) goes through every cut on its own, while it stays
// whole without any list; only its pieces, once it is split, take a list of their own. The
// pieces' places in the lists are then those the plane-by-plane passes give: every pass
// visits its list newest first and appends, so the roots' order flips from pass to pass
// while each root's pieces stay together.
static void ClipInsideFacesByCuts(RecordPool& pool, CsgState& csgState, const Cut* cuts,
                                  int numcuts, bool precedence) {
    // Per root, the pass that takes it whole (numcuts: it stays inside), or, for a root that
    // was split, -1 - the end of its pieces; the pieces of split roots, root by root, pass by
    // pass, with their pass; and per pass (numcuts: inside) the number of faces it takes.
    const CsgFaceList& inside = csgState.insidefaces;
    auto& fates = csgState.cutfates;
    std::vector<CsgPiece>& pieces = csgState.cutpieces;
    std::vector<int>& counts = csgState.cutcounts;
    fates.resize(inside.size());
    pieces.clear();
    counts.assign((size_t)numcuts + 1, 0);
    auto addPieces = [&](Face* chain, int pass) {
        while (chain) {
            Face* next = chain->next;
            chain->next = nullptr;
            pieces.push_back({pass, chain});
            counts[(size_t)pass]++;
            chain = next;
        }
    };
    CsgFaceList& block = csgState.cutblock;
    CsgFaceList& nextblock = csgState.cutnextblock;
    const int numroots = (int)inside.size();
    for (int root = 0; root < numroots; root++) {
        Face* in = inside[(size_t)root];
        Face* out;
        int pass = 0;
        // Most cuts leave a face whole: no pieces, no lists. One without points (or without
        // bounds) is decided at each cut by CutInsideFace, as the bounds would decide it.
        if (in->boundsKnown && in->numpoints > 0) {
            WholeFate fate = FATE_STAYS;
            for (; pass < numcuts; pass++) {
                fate = WholeFateAtCut(in, cuts[pass]);
                if (fate != FATE_STAYS) break;
            }
            if (fate != FATE_POINTS) {
                fates[(size_t)root] = pass;
                counts[(size_t)pass]++;
                continue;
            }
        }
        // The cut the bounds could not decide, then the later ones while the face stays whole.
        if (pass < numcuts) {
            CutInsideFace(pool, in, cuts[pass], precedence, &out, &in);
            addPieces(out, pass);
            pass++;
        }
        while (pass < numcuts && in && !in->next) {
            CutInsideFaceQuick(pool, in, cuts[pass], precedence, &out, &in);
            addPieces(out, pass);
            pass++;
        }
        block.clear();
        if (in) PushFaces(in, block);
        for (; pass < numcuts && !block.empty(); pass++) {
            nextblock.clear();
            for (size_t k = block.size(); k-- > 0;) {
                CutInsideFaceQuick(pool, block[k], cuts[pass], precedence, &out, &in);
                addPieces(out, pass);
                PushFaces(in, nextblock);
            }
            block.swap(nextblock);
        }
        for (Face* piece : block) {
            pieces.push_back({numcuts, piece});
            counts[(size_t)numcuts]++;
        }
        fates[(size_t)root] = -1 - (int)pieces.size();
    }

    // Each pass's faces go to a run of the lists: pass 0 visits the roots newest first and
    // every later pass the other way; the faces left inside, the way the last pass visits.
    CsgFaceList& outside = csgState.outsidefaces;
    CsgFaceList& left = csgState.spareinside;
    std::vector<CsgCursor>& cursors = csgState.cutcursors;
    cursors.resize((size_t)numcuts + 1);
    size_t gone = 0;
    for (int pass = 0; pass < numcuts; pass++) gone += (size_t)counts[(size_t)pass];
    size_t at = outside.size();
    outside.resize(at + gone);
    left.resize((size_t)counts[(size_t)numcuts]);
    for (int pass = 0; pass <= numcuts; pass++) {
        Face** run = pass < numcuts ? outside.data() + at : left.data();
        const int count = counts[(size_t)pass];
        at += (size_t)count;
        const bool reversed = pass < numcuts ? pass % 2 == 0 : numcuts % 2 == 1;
        cursors[(size_t)pass] = reversed ? CsgCursor{run, count - 1, -1} : CsgCursor{run, 0, 1};
    }
    size_t next = 0;
    for (size_t root = 0; root < (size_t)numroots; root++) {
        const int fate = fates[root];
        if (fate >= 0) {
            CsgCursor& cursor = cursors[(size_t)fate];
            cursor.run[cursor.at] = inside[root];
            cursor.at += cursor.step;
            continue;
        }
        const size_t end = (size_t)(-1 - fate);
        while (next < end) {
            const int pass = pieces[next].pass;
            size_t runEnd = next + 1;
            while (runEnd < end && pieces[runEnd].pass == pass) runEnd++;
            // A run keeps its own order either way.
            CsgCursor& cursor = cursors[(size_t)pass];
            const ptrdiff_t length = (ptrdiff_t)(runEnd - next);
            Face** to = cursor.run + (cursor.step > 0 ? cursor.at : cursor.at - (length - 1));
            for (size_t k = next; k < runEnd; k++) *to++ = pieces[k].face;
            cursor.at += cursor.step * length;
            next = runEnd;
        }
    }
    csgState.insidefaces.swap(left);
}

void ClipInsideFacesByBrush(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                            const Brush* brush, bool precedence) {
    std::vector<Cut> cuts;
    for (const Face* side = brush->faces; side; side = side->next)
        cuts.push_back(MakeCut(csgState, planeTable, side));
    ClipInsideFacesByCuts(pool, csgState, cuts.data(), (int)cuts.size(), precedence);
}

void ResolveInsideFaces(CsgState& csgState, int contents) {
    CsgFaceList& inside = csgState.insidefaces;
    for (size_t k = inside.size(); k-- > 0;) {
        Face* f = inside[k];
        if (contents == CONTENTS_SOLID) {
            ReleaseFace(f);
            continue;
        }
        f->contents[0] = contents;
        csgState.outsidefaces.push_back(f);
    }
    inside.clear();
}

// The same polygon seen from the other side, so a liquid surface is drawn from inside too.
static Face* MirrorFace(RecordPool& pool, const Face* f) {
    Face* m = CloneFaceHeader(pool, f);
    m->numpoints = f->numpoints;
    m->planeside = f->planeside ^ 1;
    m->contents[0] = f->contents[1];
    m->contents[1] = f->contents[0];
    for (int i = 0; i < f->numpoints; i++) m->points[i] = f->points[f->numpoints - 1 - i];
    return m;
}

Face*& PlaneFaceList(CsgState& csgState, const PlaneTable& planeTable, int planenum) {
    if ((size_t)planenum >= csgState.planefaces.size())
        csgState.planefaces.resize(planeTable.planes.size());
    csgState.planefacesEnd = std::max(csgState.planefacesEnd, (size_t)planenum + 1);
    return csgState.planefaces[planenum];
}

void StoreOutsideFaces(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                       bool mirror) {
    const CsgFaceList& outside = csgState.outsidefaces;
    for (size_t k = outside.size(); k-- > 0;) {
        Face* f = outside[k];
        csgState.csgfaces++;
        // Made before the merge, which may release f.
        Face* m = mirror ? MirrorFace(pool, f) : nullptr;
        std::vector<int>& listof = csgState.mergelistof;
        if ((size_t)f->planenum >= listof.size())
            listof.resize(std::max(planeTable.planes.size(), (size_t)f->planenum + 1), -1);
        int& index = listof[(size_t)f->planenum];
        if (index < 0) {
            index = (int)csgState.mergelists.size();
            csgState.mergelists.emplace_back();
            csgState.mergeplanes.push_back(f->planenum);
        }
        MergeList& list = csgState.mergelists[(size_t)index];
        list.Merge(pool, planeTable, f);
        if (m) list.Merge(pool, planeTable, m);
        list.Reverse();
    }
    csgState.outsidefaces.clear();
}

Surface* GroupFacesIntoSurfaces(RecordPool& pool, CsgState& csgState,
                                const PlaneTable& planeTable) {
    for (size_t k = 0; k < csgState.mergelists.size(); k++) {
        if (!csgState.mergelists[k].Empty())
            PlaneFaceList(csgState, planeTable, csgState.mergeplanes[k]) =
                csgState.mergelists[k].Take();
    }
    ClearMergeLists(csgState);
    Surface* surfaces = nullptr;
    std::vector<Face*>& lists = csgState.planefaces;
    const int numlists = (int)std::min(lists.size(), (size_t)planeTable.numbrushplanes);
    for (int i = 0; i < numlists; i++) {
        Face* list = lists[(size_t)i];
        if (!list) continue;
        lists[(size_t)i] = nullptr;
        Surface* s = pool.NewSurface();
        s->planenum = i;
        s->faces = list;
        for (Face* f = list; f; f = f->next) {
            SetFaceBounds(f);  // merged faces have none yet
            csgState.mergedfaces++;
        }
        ComputeSurfaceBounds(s);
        s->next = surfaces;
        surfaces = s;
    }
    // Every list below numbrushplanes is empty now.
    if (csgState.planefacesEnd <= (size_t)numlists) csgState.planefacesEnd = 0;
    return surfaces;
}

static bool BoxesApart(const Brush* b1, const Brush* b2) {
    for (int i = 0; i < 3; i++) {
        if (b1->mins[i] > b2->maxs[i] || b1->maxs[i] < b2->mins[i]) return true;
    }
    return false;
}

static bool FiniteBox(const Brush* b) {
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(b->mins[i]) || !std::isfinite(b->maxs[i])) return false;
    }
    return true;
}

namespace {
// The brushes whose boxes touch a brush's box, found through a grid over x and y instead of
// testing every pair. Brushes with a non-finite bound are tried against everything, as the
// pairwise test would.
class OverlapGrid {
  public:
    explicit OverlapGrid(const std::vector<const Brush*>& brushes) : brushes_(brushes) {
        ResetBounds(mins_, maxs_);
        for (size_t k = 0; k < brushes.size(); k++) {
            if (!FiniteBox(brushes[k])) {
                everywhere_.push_back((int)k);
                continue;
            }
            ExpandBounds(mins_, maxs_, brushes[k]->mins);
            ExpandBounds(mins_, maxs_, brushes[k]->maxs);
        }
        for (int a = 0; a < 2; a++) {
            double extent = (double)maxs_[a] - mins_[a];
            cells_[a] = extent > 0 ? (int)std::clamp(extent / 128, 1.0, 128.0) : 1;
            scale_[a] = extent > 0 ? cells_[a] / extent : 0;
        }
        grid_.resize((size_t)cells_[0] * cells_[1]);
        for (size_t k = 0; k < brushes.size(); k++) {
            const Brush* b = brushes[k];
            if (!FiniteBox(b)) continue;
            ForCells(b, [&](std::vector<int>& cell) { cell.push_back((int)k); });
        }
        seen_.assign(brushes.size(), -1);
    }

    // Indices of the brushes not apart from brush k, other than k, in set order.
    const std::vector<int>& Touching(int k) {
        found_.clear();
        const Brush* b = brushes_[(size_t)k];
        auto take = [&](int other) {
            if (other == k || seen_[(size_t)other] == k) return;
            seen_[(size_t)other] = k;
            if (!BoxesApart(b, brushes_[(size_t)other])) found_.push_back(other);
        };
        if (!FiniteBox(b)) {
            for (int other = 0; other < (int)brushes_.size(); other++) take(other);
            return found_;
        }
        ForCells(b, [&](std::vector<int>& cell) {
            for (int other : cell) take(other);
        });
        for (int other : everywhere_) take(other);
        std::sort(found_.begin(), found_.end());
        return found_;
    }

  private:
    int Cell(int axis, float v) const {
        int c = (int)(((double)v - mins_[axis]) * scale_[axis]);
        return std::clamp(c, 0, cells_[axis] - 1);
    }
    template <class F>
    void ForCells(const Brush* b, F&& visit) {
        for (int y = Cell(1, b->mins[1]); y <= Cell(1, b->maxs[1]); y++) {
            for (int x = Cell(0, b->mins[0]); x <= Cell(0, b->maxs[0]); x++)
                visit(grid_[(size_t)y * cells_[0] + x]);
        }
    }

    const std::vector<const Brush*>& brushes_;
    Vector3 mins_, maxs_;
    int cells_[2] = {1, 1};
    double scale_[2] = {0, 0};
    std::vector<std::vector<int>> grid_;  // per cell, the brushes whose box reaches into it
    std::vector<int> everywhere_;
    std::vector<int> seen_;  // per brush, the last query that met it
    std::vector<int> found_;
};
}  // namespace

static bool IsLiquidOrSky(int contents) {
    return contents <= CONTENTS_WATER && contents >= CONTENTS_SKY;
}

// How far apart two planes may lie and still be one entry of the plane table.
static constexpr double PLANE_TABLE_DIST = 0.01;

// Distances of the face's points from a plane, on the side a brush face with `side` looks to.
static void OutwardRange(const Face* f, const Plane& plane, int side, double* lo, double* hi) {
    *lo = 1e30;
    *hi = -1e30;
    for (int i = 0; i < f->numpoints; i++) {
        double d = Dot3(f->points[i], plane.normal) - plane.dist;
        if (side) d = -d;
        *lo = std::min(*lo, d);
        *hi = std::max(*hi, d);
    }
}

bool LiesOnBrushLookingIn(const PlaneTable& planeTable, const Face* f, const Brush* brush) {
    for (int a = 0; a < 3; a++) {
        if (!f->boundsKnown || f->mins[a] < brush->mins[a] - ON_EPSILON ||
            f->maxs[a] > brush->maxs[a] + ON_EPSILON)
            return false;
    }
    Vector3 looks = planeTable.planes[f->planenum].normal;
    if (f->planeside) Negate3(looks);
    // Where the box holds the points' extremes, an axial side's range follows from it: the
    // distances then follow one coordinate, and each rounding keeps their order.
    bool boxIsExtremes[3];
    for (int a = 0; a < 3; a++) boxIsExtremes[a] = f->mins[a] < 99999 && f->maxs[a] > -99999;
    bool onSide = false;
    for (const Face* side = brush->faces; side; side = side->next) {
        const Plane& plane = planeTable.planes[side->planenum];
        double lo, hi;
        const int axis = plane.type;
        if (axis < 3 && plane.normal[axis] == 1 && plane.normal[(axis + 1) % 3] == 0 &&
            plane.normal[(axis + 2) % 3] == 0 && boxIsExtremes[axis]) {
            lo = (double)f->mins[axis] - plane.dist;
            hi = (double)f->maxs[axis] - plane.dist;
            if (side->planeside) {
                const double back = -lo;
                lo = -hi;
                hi = back;
            }
        } else {
            OutwardRange(f, plane, side->planeside, &lo, &hi);
        }
        if (hi > ON_EPSILON) return false;
        if (side->planenum != f->planenum && lo >= -PLANE_TABLE_DIST &&
            hi <= PLANE_TABLE_DIST) {
            double facing = Dot3(looks, plane.normal);
            if ((side->planeside ? -facing : facing) < 0) onSide = true;
        }
    }
    return onSide;
}

// A cut along a plane that crosses the face's own at a small angle lands where rounding puts
// it, up to a few hundredths off along the face; where a third brush's plane then cuts there
// too, a sliver can stay outside a brush it lies on, looking into it, and alone make a leaf
// inside solid open. So pieces lying on a covering brush's side are decided once all cuts
// are made: inside it, as pieces on that very plane would be.
namespace {
// A brush's box grown by the slack, which a piece on one of its sides lies within, as floats:
// a piece's float bound lies below (above) the grown bound exactly when below (above) these.
struct CoverBox {
    float mins[3], maxs[3];
};
}  // namespace

static CoverBox CoverBoxOf(const Brush* b) {
    CoverBox c;
    for (int a = 0; a < 3; a++) {
        // A bound that is not a number keeps no piece out, as minus (plus) infinity.
        const double lo = (double)b->mins[a] - ON_EPSILON, hi = (double)b->maxs[a] + ON_EPSILON;
        c.mins[a] = std::isnan(lo) ? -INFINITY : FloatAtLeast(lo);
        c.maxs[a] = std::isnan(hi) ? INFINITY : FloatAtMost(hi);
    }
    return c;
}

static void TakeInPiecesOnCoveringSides(CsgState& csgState, const PlaneTable& planeTable,
                                        const Brush* b1, const std::vector<const Brush*>& brushes,
                                        const std::vector<CoverBox>& boxes,
                                        const std::vector<int>& touching) {
    // The covering brushes' boxes: most pieces lie within none, and are passed over without
    // reading a brush.
    struct Cover {
        const Brush* brush;
        CoverBox box;
    };
    std::vector<Cover> covers;
    for (int k2 : touching) {
        const Brush* b2 = brushes[(size_t)k2];
        if (b2->contents != CONTENTS_EMPTY) covers.push_back({b2, boxes[(size_t)k2]});
    }
    CsgFaceList& outside = csgState.outsidefaces;
    if (covers.empty()) return;
    // Each cover in turn over all pieces: a piece still meets the covers in their order, up to
    // the one that takes it in, and what a cover does to one piece does not depend on the
    // others. The box test of one cover then runs over the pieces' bounds, axis by axis, in
    // vector steps. A piece without bounds, or taken in, has a least x that is not a number,
    // within no cover (the covers' bounds are numbers; so are the pieces' other bounds).
    const size_t n = outside.size();
    std::vector<float, UnsetAllocator<float>>& bounds = csgState.coverbounds;
    bounds.resize(6 * n);
    float* lo[3] = {bounds.data(), bounds.data() + n, bounds.data() + 2 * n};
    float* hi[3] = {bounds.data() + 3 * n, bounds.data() + 4 * n, bounds.data() + 5 * n};
    for (size_t k = 0; k < n; k++) {
        const Face* f = outside[k];
        for (int a = 0; a < 3; a++) {
            lo[a][k] = f->mins[a];
            hi[a][k] = f->maxs[a];
        }
        if (!f->boundsKnown) lo[0][k] = NAN;
    }
    for (const Cover& cover : covers) {
        const CoverBox& c = cover.box;
        auto within = [&](size_t k) {
            return (lo[0][k] >= c.mins[0]) & (lo[1][k] >= c.mins[1]) & (lo[2][k] >= c.mins[2]) &
                   (hi[0][k] <= c.maxs[0]) & (hi[1][k] <= c.maxs[1]) & (hi[2][k] <= c.maxs[2]);
        };
        // Counted first, in vector steps: most covers have none.
        int hits = 0;
        for (size_t k = 0; k < n; k++) hits += within(k);
        const Brush* b2 = cover.brush;
        for (size_t k = 0; hits > 0; k++) {
            if (!within(k)) continue;
            hits--;
            Face* f = outside[k];
            if (!LiesOnBrushLookingIn(planeTable, f, b2)) continue;
            if (b1->contents == CONTENTS_SOLID && IsLiquidOrSky(b2->contents)) {
                f->contents[0] = b2->contents;
                continue;
            }
            ReleaseFace(f);
            outside[k] = nullptr;
            lo[0][k] = NAN;
        }
    }
    size_t kept = 0;
    for (size_t k = 0; k < n; k++) {
        if (outside[k]) outside[kept++] = outside[k];
    }
    outside.resize(kept);
}

Surface* CSGFaces(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                  const BrushSet* set) {
    VerboseMessage("---- CSGFaces ----\n");
    ResetCsgState(csgState);

    std::vector<const Brush*> brushes;
    for (const Brush* b = set->brushes; b; b = b->next) brushes.push_back(b);
    OverlapGrid grid(brushes);
    // Every brush covers a score of others: its cuts are made once. firstcut[k]: brush k's.
    std::vector<Cut> cuts;
    std::vector<size_t> firstcut;
    for (const Brush* b : brushes) {
        firstcut.push_back(cuts.size());
        for (const Face* side = b->faces; side; side = side->next)
            cuts.push_back(MakeCut(csgState, planeTable, side));
    }
    firstcut.push_back(cuts.size());
    std::vector<CoverBox> coverboxes;
    for (const Brush* b : brushes) coverboxes.push_back(CoverBoxOf(b));

    int n = 0;
    for (int k1 = 0; k1 < (int)brushes.size(); k1++) {
        const Brush* b1 = brushes[(size_t)k1];
        if (n % 5 == 0) Message("\rCSG Faces:  %i     ", n);
        n++;
        SeedOutsideFaces(pool, csgState, b1);

        // In set order: brushes after b1 take precedence on shared coplanar faces.
        const std::vector<int> touching = grid.Touching(k1);
        for (int k2 : touching) {
            const Brush* b2 = brushes[(size_t)k2];
            const bool precedence = k2 > k1;
            // A hint brush is open space: it hides nothing.
            if (b2->contents == CONTENTS_EMPTY) continue;

            csgState.insidefaces.swap(csgState.outsidefaces);
            csgState.outsidefaces.clear();
            ClipInsideFacesByCuts(pool, csgState, cuts.data() + firstcut[(size_t)k2],
                                  (int)(firstcut[(size_t)k2 + 1] - firstcut[(size_t)k2]),
                                  precedence);

            if (b1->contents == CONTENTS_SOLID && IsLiquidOrSky(b2->contents))
                ResolveInsideFaces(csgState, b2->contents);
            else
                ResolveInsideFaces(csgState, CONTENTS_SOLID);
        }
        TakeInPiecesOnCoveringSides(csgState, planeTable, b1, brushes, coverboxes, touching);
        StoreOutsideFaces(pool, csgState, planeTable, b1->contents != CONTENTS_SOLID);
    }

    VerboseMessage("\nTotal:  %i\nCSG: Building surfaces\n", n - 1);
    Surface* surfaces = GroupFacesIntoSurfaces(pool, csgState, planeTable);
    VerboseMessage("%5i brushfaces\n", csgState.brushfaces);
    VerboseMessage("%5i csgfaces\n", csgState.csgfaces);
    VerboseMessage("%5i mergedfaces\n", csgState.mergedfaces);
    return surfaces;
}
