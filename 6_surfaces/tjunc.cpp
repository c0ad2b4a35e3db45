#include "6_surfaces/tjunc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "3_brush/brush.h"
#include "0_common/messages.h"
#include "1_geometry/csg.h"

constexpr double T_EPSILON = 0.01;
constexpr double WEDGE_EPSILON = 0.001;
// Farthest apart the origins of one line's sides are looked for (see FindEdge); corners of
// sides too short to be found this way still reach the line through RecordCornersOnLines.
constexpr double ORIGIN_SEARCH = 1.0;
constexpr float SENTINEL_T = 99999;

void AllocateTJuncTables(TJuncState& tjuncState, bool extended) {
    tjuncState = TJuncState{};
    tjuncState.extended = extended;
}

void FreeTJuncTables(TJuncState& tjuncState) {
    // Keeps the counters for whoever inspects them afterwards; only the tables go.
    std::deque<Wedge>().swap(tjuncState.wedges);
    std::deque<Wvert>().swap(tjuncState.wverts);
    std::vector<Wvert*>().swap(tjuncState.ordered);
    std::memset(tjuncState.wedgeHash, 0, sizeof(tjuncState.wedgeHash));
}

void ResetEdgeHash(TJuncState& tjuncState, const Vector3& mins, const Vector3& maxs) {
    TJuncState& s = tjuncState;
    std::memset(s.wedgeHash, 0, sizeof(s.wedgeHash));
    s.hashMin = mins;
    Vector3 size;
    Subtract3(maxs, mins, size);
    double block = std::sqrt((double)size.x * size.y * (1.0 / NUM_EDGE_HASH));
    if (!(block > 0) || !std::isfinite(block)) {
        // A flat or empty box: everything shares bucket 0 rather than dividing by zero.
        s.hashCells[0] = s.hashCells[1] = 0;
        s.hashScale[0] = s.hashScale[1] = 0;
        return;
    }
    s.hashCells[0] = (int)(size.x / block);
    s.hashCells[1] = (int)(size.y / block);
    s.hashScale[0] = (float)(s.hashCells[0] / (double)size.x);
    s.hashScale[1] = (float)(s.hashCells[1] / (double)size.y);
}

int HashEdgePoint(const TJuncState& tjuncState, const Vector3& point) {
    const TJuncState& s = tjuncState;
    // Extended precision: with double the sum can round up onto a cell boundary.
    long double h = (((long double)point.x - s.hashMin.x) * s.hashScale[0]) * s.hashCells[1] +
                    ((long double)point.y - s.hashMin.y) * s.hashScale[1];
    // Negative sums and sums past the table (and NaN) all share the last bucket.
    if (!(h > -1.0 && h < NUM_EDGE_HASH)) return NUM_EDGE_HASH - 1;
    return (int)h;
}

void CanonicalizeEdgeDirection(Vector3& dir) {
    Normalize3(dir);
    for (int i = 0; i < 3; i++) {
        if (dir[i] > WEDGE_EPSILON) return;
        if (dir[i] < -WEDGE_EPSILON) {
            Negate3(dir);
            return;
        }
        dir[i] = 0;
    }
}

static bool WithinWedgeEpsilon(float a, float b) {
    float diff = a - b;
    return std::fabs((double)diff) <= WEDGE_EPSILON;
}

// Unit direction from a to b, as the corner search and the line matching compare them.
static Vector3 UnitDirection(const Vector3& from, const Vector3& to) {
    Vector3 d;
    Subtract3(to, from, d);
    Normalize3(d);
    return d;
}

static bool Parallel(const Vector3& a, const Vector3& b) {
    return WithinWedgeEpsilon(a.x, b.x) && WithinWedgeEpsilon(a.y, b.y) &&
           WithinWedgeEpsilon(a.z, b.z);
}

// Square of the distance of p from the line through `on` along the unit vector dir.
static double SquaredDistanceFromLine(const Vector3& p, const Vector3& on, const Vector3& dir) {
    double d[3] = {(double)p.x - on.x, (double)p.y - on.y, (double)p.z - on.z};
    double along = d[0] * dir.x + d[1] * dir.y + d[2] * dir.z;
    double sum = 0;
    for (int i = 0; i < 3; i++) {
        double off = d[i] - along * dir[i];
        sum += off * off;
    }
    return sum;
}

// The distance of p from that line is at most T_EPSILON. The square root, slow to come, is
// taken only where the square lies within rounding of the limit's. Inlined into the line
// lookups' walks: a call there spilled every register around it.
[[gnu::always_inline]] static inline bool WithinLine(const Vector3& p, const Vector3& on,
                                                     const Vector3& dir) {
    const double sum = SquaredDistanceFromLine(p, on, dir);
    constexpr double limit = T_EPSILON * T_EPSILON;
    if (sum > limit * 1.000001) return false;
    if (sum < limit * 0.999999) return true;
    return std::sqrt(sum) <= T_EPSILON;
}

static bool SideOnLine(const Vector3& p1, const Vector3& p2, const Vector3& on,
                       const Vector3& dir) {
    return WithinLine(p1, on, dir) && WithinLine(p2, on, dir);
}

static double Length(const Vector3& a, const Vector3& b) {
    Vector3 d;
    Subtract3(b, a, d);
    return std::sqrt(Dot3(d, d));
}

// p within T_EPSILON of the line of the wedge's longest side, the one least tilted by
// rounding.
static bool OnWedgeLine(const Vector3& p, const Wedge& w) {
    return WithinLine(p, w.side[0], w.lineDir);
}

// True only where the sides surely lie on different lines, told without a distance: along an
// axis on which neither the side's direction nor the wedge's longest side moves, both
// distances SameLine measures are at least the difference of that coordinate (the other
// terms of the sum are squares), so one larger than T_EPSILON settles it. Most wedges in a
// bucket are parallel lines of other heights or rows, and this is where they are told apart.
// zero: the N axes on which the side's dir is 0; across: the side's first end's coordinates
// on them. A wedge keeps its side's coordinate on the axes where the side does not move (NaN
// elsewhere, which no difference exceeds). N is fixed per walk, so the test unrolls.
template <int N>
static bool ApartAcrossAxis(const Wedge& w, const double across[3], const int zero[3]) {
    constexpr double apart = T_EPSILON * 1.1;
    for (int k = 0; k < N; k++) {
        if (std::fabs(across[k] - w.flatAt[zero[k]]) > apart) return true;
    }
    return false;
}

// Both sides lie on one line, for a wedge not ApartAcrossAxis: either side's ends on the
// other's line, because a short side's rounded corners tilt its direction and its line
// drifts away from it faster.
static bool SameLine(const Wedge& w, const Vector3& p1, const Vector3& p2, const Vector3& dir) {
    if (!Parallel(w.dir, dir)) return false;
    if (OnWedgeLine(p1, w) && OnWedgeLine(p2, w)) return true;
    return SideOnLine(w.side[0], w.side[1], p1, dir);
}

// The wedge's longest side, and what is kept with it.
static void SetSide(Wedge* w, const Vector3& p1, const Vector3& p2) {
    w->side[0] = p1;
    w->side[1] = p2;
    w->sideLength = Length(p1, p2);
    w->lineDir = UnitDirection(p1, p2);
    for (int i = 0; i < 3; i++)
        w->flatAt[i] = p1[i] != p2[i] ? std::numeric_limits<float>::quiet_NaN() : p1[i];
}

Wedge* FindEdge(TJuncState& tjuncState, const Vector3& p1, const Vector3& p2, float* t1,
                float* t2) {
    TJuncState& s = tjuncState;
    Vector3 dir;
    Subtract3(p2, p1, dir);
    CanonicalizeEdgeDirection(dir);

    Vector3 origin;
    AddScaled3(p1, -(double)(float)Dot3(p1, dir), dir, origin);

    const int home = HashEdgePoint(tjuncState, origin);
    int zero[3], numZero = 0;
    double across[3];
    for (int i = 0; i < 3; i++) {
        if (dir[i] == 0) {
            across[numZero] = p1[i];
            zero[numZero++] = i;
        }
    }
    // Apart first, in the walk itself: it rejects most wedges of a bucket, for less.
    auto walk = [&]<int N>(Wedge* w) {
        for (; w; w = w->next) {
            if (!ApartAcrossAxis<N>(*w, across, zero) && SameLine(*w, p1, p2, dir)) return w;
        }
        return w;
    };
    auto firstOnLine = [&](Wedge* w) {
        if (numZero == 2) return walk.template operator()<2>(w);
        if (numZero == 1) return walk.template operator()<1>(w);
        if (numZero == 0) return walk.template operator()<0>(w);
        return walk.template operator()<3>(w);
    };
    // The origin's own bucket first, so that a line whose origin agrees wins over neighbours.
    Wedge* found = firstOnLine(s.wedgeHash[home]);
    // The origin of a sloped line extrapolates its direction from wherever the side lies, so
    // sides on one line can have origins apart by more than a bucket's border allows: every
    // bucket within ORIGIN_SEARCH is looked at, in a fixed order. Most sides find their
    // wedge at home and never need them.
    if (!found) {
        int buckets[4];
        int numbuckets = 0;
        for (int corner = 0; corner < 4; corner++) {
            Vector3 probe = origin;
            probe.x = (float)(probe.x + (corner & 1 ? ORIGIN_SEARCH : -ORIGIN_SEARCH));
            probe.y = (float)(probe.y + (corner & 2 ? ORIGIN_SEARCH : -ORIGIN_SEARCH));
            int b = HashEdgePoint(tjuncState, probe);
            bool seen = b == home;
            for (int k = 0; k < numbuckets; k++) seen = seen || buckets[k] == b;
            if (!seen) buckets[numbuckets++] = b;
        }
        for (int k = 0; k < numbuckets && !found; k++) found = firstOnLine(s.wedgeHash[buckets[k]]);
    }
    if (found) {
        if (Length(p1, p2) > found->sideLength) {
            SetSide(found, p1, p2);
            s.changes++;
        }
        // Positions along the wedge's own direction, so that every side on it agrees.
        *t1 = (float)Dot3(p1, found->dir);
        *t2 = (float)Dot3(p2, found->dir);
        if (*t1 > *t2) std::swap(*t1, *t2);
        return found;
    }

    *t1 = (float)Dot3(p1, dir);
    *t2 = (float)Dot3(p2, dir);
    if (*t1 > *t2) std::swap(*t1, *t2);
    MakeRoom(s.wedges, s.numwedges, WEDGES_LIMIT, s.extended, "FindEdge: numwedges == MAXWEDGES");
    Wedge* w = &s.wedges[s.numwedges++];
    w->origin = origin;
    w->dir = dir;
    SetSide(w, p1, p2);
    w->head.t = SENTINEL_T;
    w->head.prev = w->head.next = &w->head;
    w->finger = nullptr;
    w->orderFirst = -1;
    w->next = s.wedgeHash[home];
    s.wedgeHash[home] = w;
    s.changes++;
    return w;
}

// The first of the wedge's points whose position is past (a test that turns true from some
// point on along the list), or the sentinel; found from the last point added or met, forward
// or back, as the list only rises. Positions from the sentinel's on are left to the caller.
template <class Past>
static Wvert* FirstPast(const Wedge* w, Past past) {
    Wvert* v = w->finger ? w->finger : w->head.next;
    if (v != &w->head && past(v->t)) {
        while (v->prev != &w->head && past(v->prev->t)) v = v->prev;
        return v;
    }
    while (!past(v->t)) v = v->next;
    return v;
}

void AddVert(TJuncState& tjuncState, Wedge* w, float t, const Vector3& point) {
    TJuncState& s = tjuncState;
    Wvert* v;
    if (t < SENTINEL_T) {
        // A walk from the list's start ends at the first point past t, unless one before it
        // lies within T_EPSILON of t first; the points rise by at least T_EPSILON a step, so
        // only the one just before can.
        v = FirstPast(w, [t](float vt) { return vt > t; });
        for (Wvert* near : {v->prev, v}) {
            if (near != &w->head && std::fabs((double)near->t - t) < T_EPSILON) {
                w->finger = near;
                return;
            }
        }
        if (v == &w->head && std::fabs((double)v->t - t) < T_EPSILON) return;
    } else {
        for (v = w->head.next;; v = v->next) {
            if (std::fabs((double)v->t - t) < T_EPSILON) return;
            if (v->t > t) break;
        }
    }
    MakeRoom(s.wverts, s.numwverts, WVERTS_LIMIT, s.extended, "AddVert: numwverts == MAXWVERTS");
    Wvert* nv = &s.wverts[s.numwverts++];
    nv->t = t;
    nv->point = point;
    nv->next = v;
    nv->prev = v->prev;
    v->prev->next = nv;
    v->prev = nv;
    w->finger = nv;
    w->orderFirst = -1;
    s.changes++;
}

static void PushFace(Face* f, Face** list) {
    f->next = *list;
    *list = f;
}

static bool Collinear(const Vector3& a, const Vector3& b) {
    double dot = Dot3(a, b);
    return dot >= 0.9999 && dot <= 1.00001;
}

void SplitLongFace(RecordPool& pool, TJuncState& tjuncState, Face* f, Vector3* points,
                   int numpoints, Face** newlist) {
    TJuncState& s = tjuncState;
    Face* chain = nullptr;
    int n = numpoints;
    while (n > MAX_TJUNC_FACE_POINTS) {
        s.tjuncfaces++;
        int first = 0, last = 0;
        for (;;) {
            Vector3 d = UnitDirection(points[0], points[n - 1]);
            last = n - 1;
            while (last > 0 && Collinear(d, UnitDirection(points[last], points[last - 1]))) last--;
            d = UnitDirection(points[0], points[1]);
            first = 1;
            while (first < n - 1 && Collinear(d, UnitDirection(points[first], points[first + 1])))
                first++;
            // A closed polygon cannot run straight from every start, so this ends.
            if (first + 2 < MAX_TJUNC_FACE_POINTS) break;
            Vector3 p0 = points[0];
            std::memmove(points, points + 1, sizeof(Vector3) * (size_t)(n - 1));
            points[n - 1] = p0;
        }

        int m;
        if (n - first <= MAX_TJUNC_FACE_POINTS)
            m = first + 2;
        else if (last + 2 < MAX_TJUNC_FACE_POINTS && n - last <= MAX_TJUNC_FACE_POINTS)
            m = last + 2;
        else
            m = MAX_TJUNC_FACE_POINTS;

        Face* piece = CloneFaceHeader(pool, f);
        piece->nodeface = chain;
        chain = piece;
        piece->numpoints = m;
        std::memcpy(piece->points, points, sizeof(Vector3) * (size_t)m);
        PushFace(piece, newlist);

        // The piece and the rest share the chord from point 0 to point m-1.
        std::memmove(points + 1, points + m - 1, sizeof(Vector3) * (size_t)(n - m + 1));
        n -= m - 2;
    }
    f->numpoints = n;
    std::memcpy(f->points, points, sizeof(Vector3) * (size_t)n);
    f->nodeface = chain;
    PushFace(f, newlist);
}

static bool HasPoint(const Vector3* points, int n, const Vector3& p) {
    for (int k = 0; k < n; k++) {
        if (points[k].x == p.x && points[k].y == p.y && points[k].z == p.z) return true;
    }
    return false;
}

void InsertTJunctionPoints(RecordPool& pool, TJuncState& tjuncState, Face* f, Face** newlist) {
    TJuncState& s = tjuncState;
    PointScratch<MAX_SUPERFACE_POINTS> scratch;
    Vector3* points = scratch.points;
    int n = f->numpoints;
    std::memcpy(points, f->points, sizeof(Vector3) * (size_t)n);

    // Per side, the count of changes when it was last found to need no corner (kUnchecked:
    // not yet). Such a side, looked up again with nothing changed since, finds the same
    // wedge and changes nothing, and the face's new corners only make it skip more: it is
    // passed over instead.
    constexpr uint64_t kUnchecked = ~(uint64_t)0;
    uint64_t checked[MAX_SUPERFACE_POINTS];
    std::fill(checked, checked + n, kUnchecked);

    // Starting over after each insertion puts a side's new corners in their order along it,
    // whichever way the side runs.
restart:
    for (int i = 0; i < n; i++) {
        if (checked[i] == s.changes) continue;
        int j = (i + 1) % n;
        float t1, t2;
        Wedge* w = FindEdge(tjuncState, points[i], points[j], &t1, &t2);
        Wvert* v;
        const double from = t1 + T_EPSILON;
        if (from < SENTINEL_T && w->orderFirst >= 0) {
            // The list rises: the first point not below `from` is found by halves.
            Wvert* const* first = s.ordered.data() + w->orderFirst;
            Wvert* const* past = std::partition_point(
                first, first + w->orderCount, [from](const Wvert* p) { return p->t < from; });
            v = past == first + w->orderCount ? &w->head : *past;
        } else if (from < SENTINEL_T) {
            v = FirstPast(w, [from](float vt) { return !(vt < from); });
        } else {
            v = w->head.next;
            while (v->t < from) v = v->next;
        }
        // A corner just past a sharp corner of the face lies on both its sides; put in once,
        // it must not come back on the other side, which would fold the face over.
        while (v->t < t2 - T_EPSILON && HasPoint(points, n, v->point)) v = v->next;
        if (v->t < t2 - T_EPSILON) {
            if (n == MAX_SUPERFACE_POINTS)
                FatalError("InsertTJunctionPoints: face has more than %i points",
                           MAX_SUPERFACE_POINTS);
            s.tjuncs++;
            std::memmove(points + j + 1, points + j, sizeof(Vector3) * (size_t)(n - j));
            std::memmove(checked + j + 1, checked + j, sizeof(uint64_t) * (size_t)(n - j));
            // The corner itself, not its projection: the neighbour's vertex and this one
            // must be the same point, or the crack stays.
            points[j] = v->point;
            n++;
            // The two sides meeting at the new corner.
            checked[j] = checked[(j + n - 1) % n] = kUnchecked;
            goto restart;
        }
        checked[i] = s.changes;
    }

    if (n <= MAX_TJUNC_FACE_POINTS) {
        f->numpoints = n;
        std::memcpy(f->points, points, sizeof(Vector3) * (size_t)n);
        PushFace(f, newlist);
        return;
    }
    SplitLongFace(pool, tjuncState, f, points, n, newlist);
}

// Pre-order: a node, then its front subtree, then its back subtree.
static void RecordFaceEdges(TJuncState& tjuncState, Node* node, std::vector<Vector3>& corners) {
    if (node->planenum == -1) return;
    for (Face* f = node->faces; f; f = f->next) {
        // An undrawn face shows no crack, and its corners must not cut the faces around it.
        if (f->role != FACE_DRAWN) continue;
        for (int i = 0; i < f->numpoints; i++) {
            int j = (i + 1) % f->numpoints;
            float t1, t2;
            Wedge* w = FindEdge(tjuncState, f->points[i], f->points[j], &t1, &t2);
            const bool forward = Dot3(f->points[i], w->dir) <= Dot3(f->points[j], w->dir);
            AddVert(tjuncState, w, t1, forward ? f->points[i] : f->points[j]);
            AddVert(tjuncState, w, t2, forward ? f->points[j] : f->points[i]);
            corners.push_back(f->points[i]);
        }
    }
    RecordFaceEdges(tjuncState, node->children[0], corners);
    RecordFaceEdges(tjuncState, node->children[1], corners);
}

constexpr double CORNER_CELL = 16;

static int64_t CornerCellKey(int x, int y, int z) {
    return ((int64_t)(x & 0x1fffff) << 42) | ((int64_t)(y & 0x1fffff) << 21) | (z & 0x1fffff);
}

static int CornerCell(double v) {
    return FloorToInt(v / CORNER_CELL);
}

namespace {
// Items grouped by a 64-bit key, each group's in item order, in one open-addressed table.
// kNoKey leaves an item out.
class KeyGroups {
  public:
    static constexpr int64_t kNoKey = INT64_MIN;

    explicit KeyGroups(const std::vector<int64_t>& keyOf) {
        std::vector<int> groupOf(keyOf.size(), -1);
        size_t capacity = 16;
        while (capacity < 2 * keyOf.size()) capacity *= 2;
        slots_.assign(capacity, -1);
        mask_ = capacity - 1;
        for (size_t i = 0; i < keyOf.size(); i++) {
            const int64_t key = keyOf[i];
            if (key == kNoKey) continue;
            size_t slot = Slot(key);
            while (slots_[slot] != -1 && keys_[(size_t)slots_[slot]] != key)
                slot = (slot + 1) & mask_;
            if (slots_[slot] == -1) {
                slots_[slot] = (int)keys_.size();
                keys_.push_back(key);
            }
            groupOf[i] = slots_[slot];
        }
        first_.assign(keys_.size() + 1, 0);
        for (int group : groupOf) {
            if (group >= 0) first_[(size_t)group + 1]++;
        }
        for (size_t c = 1; c < first_.size(); c++) first_[c] += first_[c - 1];
        members_.resize(first_.back());
        std::vector<int> fill(first_.begin(), first_.end() - 1);
        for (size_t i = 0; i < groupOf.size(); i++) {
            if (groupOf[i] >= 0) members_[(size_t)fill[(size_t)groupOf[i]]++] = (int)i;
        }
    }

    int size() const { return (int)keys_.size(); }
    // The group's index, or -1 when no item has the key.
    int Find(int64_t key) const {
        for (size_t slot = Slot(key);; slot = (slot + 1) & mask_) {
            const int group = slots_[slot];
            if (group == -1 || keys_[(size_t)group] == key) return group;
        }
    }
    const int* begin(int group) const { return members_.data() + first_[(size_t)group]; }
    const int* end(int group) const { return members_.data() + first_[(size_t)group + 1]; }

  private:
    size_t Slot(int64_t key) const {
        uint64_t h = (uint64_t)key * 0x9e3779b97f4a7c15ull;
        return (size_t)(h ^ (h >> 29)) & mask_;
    }
    std::vector<int> slots_;  // per slot, the group there, or -1
    size_t mask_ = 0;
    std::vector<int64_t> keys_;
    std::vector<int> first_;    // per group, where its items begin in members_
    std::vector<int> members_;  // item indices, group after group
};

// The corners by cell of CORNER_CELL units: the corner search looks up millions of cells,
// most of them empty.
class CornerCells {
  public:
    explicit CornerCells(const std::vector<Vector3>& corners)
        : groups_(CellKeys(corners)), visitedBy_((size_t)groups_.size(), -1) {}

    int Find(int64_t key) const { return groups_.Find(key); }
    int& VisitedBy(int cell) { return visitedBy_[(size_t)cell]; }
    const int* begin(int cell) const { return groups_.begin(cell); }
    const int* end(int cell) const { return groups_.end(cell); }

  private:
    static std::vector<int64_t> CellKeys(const std::vector<Vector3>& corners) {
        std::vector<int64_t> keys(corners.size(), KeyGroups::kNoKey);
        for (size_t i = 0; i < corners.size(); i++) {
            const Vector3& c = corners[i];
            if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) continue;
            keys[i] = CornerCellKey(CornerCell(c.x), CornerCell(c.y), CornerCell(c.z));
        }
        return keys;
    }
    KeyGroups groups_;
    std::vector<int> visitedBy_;
};

// Coordinates past this take no part in the columns: their units overflow the key.
constexpr double COLUMN_RANGE = 1e8;

// A coordinate's whole unit, rounded to the nearest: corners of one line along an axis share
// their two other units, even where the line lies on a whole unit, as most do.
static int64_t ColumnUnit(double v) {
    return (int64_t)std::floor(v + 0.5);
}

static int64_t ColumnKey(int64_t a, int64_t b) {
    return (int64_t)(((uint64_t)(uint32_t)(int32_t)a << 32) | (uint32_t)(int32_t)b);
}

// The corners by the line along `axis` they lie on: grouped by their two other coordinates'
// units, each column's in corner order. Built when first asked for.
class AxisColumns {
  public:
    explicit AxisColumns(const std::vector<Vector3>& corners) : corners_(corners) {}

    const KeyGroups& Along(int axis) {
        if (!columns_[axis]) {
            const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
            std::vector<int64_t> keys(corners_.size(), KeyGroups::kNoKey);
            for (size_t i = 0; i < corners_.size(); i++) {
                const Vector3& c = corners_[i];
                if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) continue;
                if (!(std::fabs(c[a]) < COLUMN_RANGE && std::fabs(c[b]) < COLUMN_RANGE)) continue;
                keys[i] = ColumnKey(ColumnUnit(c[a]), ColumnUnit(c[b]));
            }
            columns_[axis] = std::make_unique<KeyGroups>(keys);
        }
        return *columns_[axis];
    }

  private:
    const std::vector<Vector3>& corners_;
    std::unique_ptr<KeyGroups> columns_[3];
};

// A corner found for a line, with its place in the order the cell walk would reach it.
struct RankedCorner {
    int key[4];
    int index;
    bool operator<(const RankedCorner& other) const {
        for (int i = 0; i < 4; i++) {
            if (key[i] != other.key[i]) return key[i] < other.key[i];
        }
        return index < other.index;
    }
};
}  // namespace

// A line whose longest side runs exactly along the axis, away from where the columns end.
static bool ExactlyAlongAxis(const Wedge& w, int axis) {
    for (int i = 0; i < 3; i++) {
        if (i == axis) continue;
        if (w.side[0][i] != w.side[1][i]) return false;
        if (!(std::fabs(w.side[0][i]) < COLUMN_RANGE - 1)) return false;
    }
    return true;
}

// What the cell walk below records on a line exactly along `axis`, found through the columns:
// a corner within T_EPSILON of such a line lies within that of both its other coordinates,
// in one of the few columns around them. The walk's cells are [lo, hi] off the axis and
// lo[axis] up to last along it, the box [lo, hi] first in x, y, z order, then slice after
// slice; corners go in by that rank of their cell, then in corner order, as the walk meets
// them (which one of two close corners a line keeps depends on it).
static void RecordCornersFromColumns(TJuncState& tjuncState, Wedge* w, int axis, const int lo[3],
                                     const int hi[3], int last, double tmin, double tmax,
                                     const std::vector<Vector3>& corners,
                                     const KeyGroups& columns, std::vector<RankedCorner>& found) {
    const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
    // A corner on the line lies within T_EPSILON of both coordinates; the tenth more covers
    // the rounding.
    constexpr double reach = T_EPSILON * 1.1;
    const double along[2] = {w->side[0][a], w->side[0][b]};
    const int lastCell = std::max(hi[axis], last);
    found.clear();
    for (int64_t ka = ColumnUnit(along[0] - reach); ka <= ColumnUnit(along[0] + reach); ka++) {
        for (int64_t kb = ColumnUnit(along[1] - reach); kb <= ColumnUnit(along[1] + reach); kb++) {
            const int column = columns.Find(ColumnKey(ka, kb));
            if (column < 0) continue;
            for (const int* index = columns.begin(column); index != columns.end(column); index++) {
                const Vector3& c = corners[(size_t)*index];
                const float ct = (float)Dot3(c, w->dir);
                if (ct <= tmin + T_EPSILON || ct >= tmax - T_EPSILON) continue;
                if (!WithinLine(c, w->side[0], w->lineDir)) continue;
                const int cell[3] = {CornerCell(c.x), CornerCell(c.y), CornerCell(c.z)};
                if (cell[a] < lo[a] || cell[a] > hi[a] || cell[b] < lo[b] || cell[b] > hi[b] ||
                    cell[axis] < lo[axis] || cell[axis] > lastCell)
                    continue;
                RankedCorner ranked;
                if (cell[axis] <= hi[axis])
                    ranked = {{0, cell[0], cell[1], cell[2]}, *index};
                else
                    ranked = {{1, cell[axis], cell[a], cell[b]}, *index};
                found.push_back(ranked);
            }
        }
    }
    std::sort(found.begin(), found.end());
    for (const RankedCorner& ranked : found) {
        const Vector3& c = corners[(size_t)ranked.index];
        AddVert(tjuncState, w, (float)Dot3(c, w->dir), c);
    }
}

// The corners without the later copies of a point (bit for bit), in their order: a copy is
// met in the same cell after its first, finds what that found and changes nothing.
static std::vector<Vector3> DistinctCorners(const std::vector<Vector3>& corners) {
    size_t capacity = 16;
    while (capacity < 2 * corners.size()) capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<int> slots(capacity, -1);  // per slot, an index into distinct, or -1
    std::vector<Vector3> distinct;
    distinct.reserve(corners.size());
    auto bitsOf = [](const Vector3& p, uint32_t bits[3]) {
        const float v[3] = {p.x, p.y, p.z};
        std::memcpy(bits, v, sizeof v);
    };
    for (const Vector3& c : corners) {
        uint32_t bits[3];
        bitsOf(c, bits);
        uint64_t h = (uint64_t)bits[0] * 0x9E3779B97F4A7C15ull;
        h = (h ^ bits[1]) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ bits[2]) * 0x94D049BB133111EBull;
        for (size_t slot = (size_t)(h ^ (h >> 31)) & mask;; slot = (slot + 1) & mask) {
            const int d = slots[slot];
            if (d == -1) {
                slots[slot] = (int)distinct.size();
                distinct.push_back(c);
                break;
            }
            uint32_t seen[3];
            bitsOf(distinct[(size_t)d], seen);
            if (seen[0] == bits[0] && seen[1] == bits[1] && seen[2] == bits[2]) break;
        }
    }
    return distinct;
}

// A corner can touch the middle of a line without a side of its own along it (a face's
// corner against a neighbour's side): it is recorded on that line too, so that it splits
// the side. Wedges are visited in the order they were made.
static void RecordCornersOnLines(TJuncState& tjuncState, const std::vector<Vector3>& corners) {
    TJuncState& s = tjuncState;
    CornerCells cells(corners);
    AxisColumns columns(corners);
    std::vector<RankedCorner> found;
    // Samples along the line HALF_STEP * 2 apart: every point within T_EPSILON of the line
    // lies in a box of HALF_STEP + T_EPSILON around one of them.
    constexpr double HALF_STEP = 2;
    constexpr double r = HALF_STEP + T_EPSILON;
    const int numwedges = s.numwedges;
    for (int k = 0; k < numwedges; k++) {
        Wedge* w = &s.wedges[k];
        if (w->head.next == &w->head) continue;
        const double tmin = w->head.next->t, tmax = w->head.prev->t;
        if (!(tmax - tmin > 2 * T_EPSILON) || tmax - tmin > 1e5) continue;
        const double t0 = Dot3(w->side[0], w->dir);
        const Vector3& lineDir = w->lineDir;
        // Along an axis the line does not run on, every sample has the side's coordinate
        // (a finite t0 means finite ends), so its cells are worked out once.
        bool fixed[3];
        int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (int i = 0; i < 3; i++) {
            fixed[i] = w->dir[i] == 0 && std::isfinite(t0);
            if (fixed[i]) {
                lo[i] = CornerCell(w->side[0][i] - r);
                hi[i] = CornerCell(w->side[0][i] + r);
            }
        }
        // A cell's corners, recorded on the line where they lie within its span and on it.
        auto visitCell = [&](int x, int y, int z) {
            const int cell = cells.Find(CornerCellKey(x, y, z));
            if (cell < 0 || cells.VisitedBy(cell) == k) return;
            cells.VisitedBy(cell) = k;
            for (const int* index = cells.begin(cell); index != cells.end(cell); index++) {
                const Vector3& c = corners[(size_t)*index];
                const float ct = (float)Dot3(c, w->dir);
                if (ct <= tmin + T_EPSILON || ct >= tmax - T_EPSILON) continue;
                if (!WithinLine(c, w->side[0], lineDir)) continue;
                AddVert(tjuncState, w, ct, c);
            }
        };
        auto sampleAt = [&](double at, int i) { return w->side[0][i] + (at - t0) * w->dir[i]; };
        int moving = -1, numMoving = 0;
        for (int i = 0; i < 3; i++) {
            if (!fixed[i]) {
                moving = i;
                numMoving++;
            }
        }
        if (numMoving == 0 || (numMoving == 1 && w->dir[moving] > 0)) {
            // A line along one axis: its samples' boxes only grow along it, and by at most
            // one cell a sample (a step is a quarter cell), so each sample after the first
            // brings the cells of the next slice, as the sampling below visits them.
            if (numMoving == 1) {
                lo[moving] = CornerCell(sampleAt(tmin, moving) - r);
                hi[moving] = CornerCell(sampleAt(tmin, moving) + r);
            }
            const int last = numMoving ? CornerCell(sampleAt(tmax, moving) + r) : 0;
            if (numMoving == 1 && ExactlyAlongAxis(*w, moving)) {
                RecordCornersFromColumns(tjuncState, w, moving, lo, hi, last, tmin, tmax,
                                         corners, columns.Along(moving), found);
                continue;
            }
            for (int x = lo[0]; x <= hi[0]; x++)
                for (int y = lo[1]; y <= hi[1]; y++)
                    for (int z = lo[2]; z <= hi[2]; z++) visitCell(x, y, z);
            if (numMoving == 0) continue;
            for (int slice = hi[moving] + 1; slice <= last; slice++) {
                lo[moving] = hi[moving] = slice;
                for (int x = lo[0]; x <= hi[0]; x++)
                    for (int y = lo[1]; y <= hi[1]; y++)
                        for (int z = lo[2]; z <= hi[2]; z++) visitCell(x, y, z);
            }
            continue;
        }
        // Cells the previous sample already looked up are either absent or visited by this
        // line, so consecutive samples only look up the cells new to them.
        int prevLo[3] = {1, 1, 1}, prevHi[3] = {0, 0, 0};
        for (double t = tmin;; t += 2 * HALF_STEP) {
            const double at = std::min(t, tmax);
            for (int i = 0; i < 3; i++) {
                if (fixed[i]) continue;
                lo[i] = CornerCell(sampleAt(at, i) - r);
                hi[i] = CornerCell(sampleAt(at, i) + r);
            }
            // A box within the previous one (the samples leaving a cell) has nothing new.
            bool moved = false;
            for (int i = 0; i < 3; i++) moved = moved || lo[i] < prevLo[i] || hi[i] > prevHi[i];
            for (int x = lo[0]; moved && x <= hi[0]; x++) {
                const bool inX = x >= prevLo[0] && x <= prevHi[0];
                for (int y = lo[1]; y <= hi[1]; y++) {
                    const bool inXY = inX && y >= prevLo[1] && y <= prevHi[1];
                    for (int z = lo[2]; z <= hi[2]; z++) {
                        if (inXY && z >= prevLo[2] && z <= prevHi[2]) continue;
                        visitCell(x, y, z);
                    }
                }
            }
            if (at >= tmax) break;
            std::copy(lo, lo + 3, prevLo);
            std::copy(hi, hi + 3, prevHi);
        }
    }
}

// Every wedge's points in list order, for lookups by halves while the lists stand still.
static void IndexPositions(TJuncState& tjuncState) {
    TJuncState& s = tjuncState;
    s.ordered.clear();
    s.ordered.reserve((size_t)s.numwverts);
    for (int k = 0; k < s.numwedges; k++) {
        Wedge* w = &s.wedges[(size_t)k];
        w->orderFirst = (int)s.ordered.size();
        for (Wvert* v = w->head.next; v != &w->head; v = v->next) s.ordered.push_back(v);
        w->orderCount = (int)s.ordered.size() - w->orderFirst;
    }
}

static void RepairNodeFaces(RecordPool& pool, TJuncState& tjuncState, Node* node) {
    if (node->planenum == -1) return;
    Face* newlist = nullptr;
    Face* next;
    for (Face* f = node->faces; f; f = next) {
        next = f->next;
        if (f->role == FACE_DRAWN)
            InsertTJunctionPoints(pool, tjuncState, f, &newlist);
        else
            PushFace(f, &newlist);
    }
    node->faces = newlist;
    RepairNodeFaces(pool, tjuncState, node->children[0]);
    RepairNodeFaces(pool, tjuncState, node->children[1]);
}

void FixTJunctions(RecordPool& pool, TJuncState& tjuncState, const BrushSet* set, Node* headnode,
                   const TJuncOptions& options) {
    if (options.notjunc) return;
    VerboseMessage("---- tjunc ----\n");
    AllocateTJuncTables(tjuncState, options.extended);

    Vector3 maxs, mins;
    for (int i = 0; i < 3; i++) {
        maxs[i] = std::fmax(std::fabs(set->mins[i]), std::fabs(set->maxs[i]));
        mins[i] = -maxs[i];
    }
    ResetEdgeHash(tjuncState, mins, maxs);

    // Every corner of the tree must be on its line before any side is repaired.
    std::vector<Vector3> corners;
    RecordFaceEdges(tjuncState, headnode, corners);
    RecordCornersOnLines(tjuncState, DistinctCorners(corners));
    VerboseMessage("%i world edges  %i edge points\n", tjuncState.numwedges, tjuncState.numwverts);

    // The repair only reads the lines' points.
    IndexPositions(tjuncState);
    RepairNodeFaces(pool, tjuncState, headnode);
    VerboseMessage("%i edges added by tjunctions\n", tjuncState.tjuncs);
    VerboseMessage("%i faces added by tjunctions\n", tjuncState.tjuncfaces);
    FreeTJuncTables(tjuncState);
}
