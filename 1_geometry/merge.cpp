#include "1_geometry/merge.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <emmintrin.h>

#include "0_common/keyslots.h"
#include "0_common/messages.h"
#include "1_geometry/csg.h"
#include "1_geometry/planes.h"

static constexpr double CONTINUOUS_EPSILON = 0.001;

// Signed distance of `point` from the line through `corner` along `edge`, on the outer side
// of the edge (positive means the union bulges out: not convex at this corner). Kept inline:
// the compiler's out-of-line copy costs every merge two calls.
[[gnu::always_inline]] static inline float CornerTest(const Vector3& planenormal,
                                                      const Vector3& edge, const Vector3& corner,
                                                      const Vector3& point) {
    Vector3 edgenormal;
    Cross3(planenormal, edge, edgenormal);
    Normalize3(edgenormal);
    Vector3 delta;
    Subtract3(point, corner, delta);
    return (float)Dot3(delta, edgenormal);
}

// A point on the line of an edge that runs into `corner` along `edge` continues it only when
// it lies ahead of the corner. One behind it means the other face's edge lies along this
// face's edge the other way (a point of one face in the middle of the other's edge): the
// union folds back there and is not convex, whatever the corner test says.
static bool FoldsBack(const Vector3& edge, const Vector3& corner, const Vector3& point) {
    Vector3 delta;
    Subtract3(point, corner, delta);
    return Dot3(delta, edge) <= 0;
}

// The three lanes are taken point by point as p < lo ? p : lo (p > hi ? p : hi) in one
// instruction each, which is what _mm_min_ps (_mm_max_ps) with the point first does.
MergeList::PointBox MergeList::Bounds(const Face* f) {
    const Vector3* p = f->points;
    const int n = f->numpoints;
    // Four floats from a point that is not the last (the fourth, the next point's x, unused);
    // the last point's three alone, as nothing after it is set.
    auto load = [p, n](int k) {
        if (k + 1 < n) return _mm_loadu_ps(&p[k].x);
        // An unaligned 64-bit load: the point's x and y are only float aligned.
        const __m128 xy =
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p[k].x)));
        return _mm_movelh_ps(xy, _mm_load_ss(&p[k].z));
    };
    __m128 lo = load(0), hi = lo;
    float sum = p[0].x + p[0].y + p[0].z;
    for (int k = 1; k < n; k++) {
        const __m128 q = load(k);
        lo = _mm_min_ps(q, lo);
        hi = _mm_max_ps(q, hi);
        sum += p[k].x + p[k].y + p[k].z;
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    return {{l[0], l[1], l[2]}, {h[0], h[1], h[2]}, sum != sum};
}

// Faces whose boxes lie apart by more than the point tolerance share no corner.
static bool BoundsApart(const MergeList::PointBox& b1, const MergeList::PointBox& b2) {
    for (int axis = 0; axis < 3; axis++) {
        if ((double)b1.mins[axis] - b2.maxs[axis] > 0.001 ||
            (double)b2.mins[axis] - b1.maxs[axis] > 0.001)
            return true;
    }
    return false;
}

namespace {
// A box widened by 0.001f, which is above NearlyEqual3's 0.001, each bound rounded to float.
// A float beyond a rounded bound lies beyond the exact widened bound too (the floats between
// the two are the rounded bound itself), so a point or box a reach excludes lies too far
// from the box for NearlyEqual3 and for BoundsApart. The test lets through some that lie
// just too far, never refuses one that does not.
struct Reach {
    Vector3 lo, hi;
    explicit Reach(const MergeList::PointBox& box) {
        for (int axis = 0; axis < 3; axis++) {
            lo[axis] = box.mins[axis] - 0.001f;
            hi[axis] = box.maxs[axis] + 0.001f;
        }
    }
    bool Excludes(const Vector3& mins, const Vector3& maxs) const {
        return mins.x > hi.x || maxs.x < lo.x || mins.y > hi.y || maxs.y < lo.y || mins.z > hi.z ||
               maxs.z < lo.z;
    }
    bool Excludes(const Vector3& p) const { return Excludes(p, p); }
};

// Bit k set for every point k of f that the reach does not exclude.
uint32_t PointsWithin(const Face* f, const Reach& reach) {
    uint32_t within = 0;
    for (int k = 0; k < f->numpoints; k++) {
        if (!reach.Excludes(f->points[k])) within |= 1u << k;
    }
    return within;
}

// Bit k set for every side k (point k to point k + 1) of an n-gon with both ends in points.
uint32_t SidesWithin(uint32_t points, int n) {
    return points ? points & ((points >> 1) | ((points & 1u) << (n - 1))) : 0;
}

uint32_t AllSides(int n) {
    return n >= 32 ? ~0u : (1u << n) - 1;
}
}  // namespace

// k % n for k >= 0 and n >= 1, the point indexes here lying at most a few rounds past n:
// a division per index costs more than the subtractions.
static inline int Round(int k, int n) {
    while (k >= n) k -= n;
    return k;
}

// Appends count of the n points from points[start] on, round past the last to the first;
// returns the end of what it wrote.
static Vector3* CopyRound(Vector3* out, const Vector3* points, int n, int start, int count) {
    // Point by point: a face has a handful, fewer than a library copy's call costs.
    const int first = std::min(count, n - start);
    for (int k = start; k < start + first; k++) *out++ = points[k];
    for (int k = 0; k < count - first; k++) *out++ = points[k];
    return out;
}

static bool MayMerge(const Face* f1, const Face* f2) {
    if (f1->numpoints == -1 || f2->numpoints == -1) return false;
    return f1->planeside == f2->planeside && f1->texturenum == f2->texturenum &&
           f1->contents[0] == f2->contents[0] && f1->contents[1] == f2->contents[1];
}

// The sides of f2 that may lie along a side of f1: those with both ends in f1's reach; every
// side when either box may hold a NaN, which NearlyEqual3 takes as equal to any coordinate (a
// box then tells nothing of where corners match, and only boxes apart refuse). A scan meets f2
// because its box reaches f1's, and most such faces still have no side near f1, so this is
// asked first, with the reach the scan holds.
static uint32_t SidesNear(const Face* f2, const MergeList::PointBox& box2, const Reach& reach1,
                          const MergeList::PointBox& box1) {
    if (box1.nan || box2.nan) return BoundsApart(box1, box2) ? 0 : AllSides(f2->numpoints);
    return SidesWithin(PointsWithin(f2, reach1), f2->numpoints);
}

// TryMergeFaces for faces that MayMerge, with their point boxes and SidesNear of f2.
static Face* MergeAlongSharedEdge(RecordPool& pool, const PlaneTable& planeTable, const Face* f1,
                                  const MergeList::PointBox& box1, const Face* f2,
                                  const MergeList::PointBox& box2, uint32_t sides2) {
    const int n1 = f1->numpoints, n2 = f2->numpoints;
    // A side with an end beyond the other face's reach shares no edge with it.
    const uint32_t sides1 = box1.nan || box2.nan
                                ? AllSides(n1)
                                : SidesWithin(PointsWithin(f1, Reach(box2)), n1);
    if (!sides1) return nullptr;
    // The first shared edge in this scan order (f1's sides, then f2's) is the one used.
    int i = -1, j = -1;
    for (uint32_t as = sides1; as && i < 0; as &= as - 1) {
        const int a = std::countr_zero(as), a1 = a + 1 == n1 ? 0 : a + 1;
        for (uint32_t bs = sides2; bs; bs &= bs - 1) {
            const int b = std::countr_zero(bs), b1 = b + 1 == n2 ? 0 : b + 1;
            if (NearlyEqual3(f1->points[a], f2->points[b1]) &&
                NearlyEqual3(f1->points[a1], f2->points[b])) {
                i = a;
                j = b;
                break;
            }
        }
    }
    if (i < 0) return nullptr;

    Vector3 planenormal = planeTable.planes[f1->planenum].normal;
    if (f1->planeside) Negate3(planenormal);

    const Vector3& p1 = f1->points[i];
    const Vector3& p2 = f1->points[Round(i + 1, n1)];

    Vector3 edge;
    Subtract3(p1, f1->points[Round(i + n1 - 1, n1)], edge);
    const Vector3& after1 = f2->points[Round(j + 2, n2)];
    float dot = CornerTest(planenormal, edge, p1, after1);
    if (dot > CONTINUOUS_EPSILON) return nullptr;
    bool keep1 = dot < -CONTINUOUS_EPSILON;
    if (!keep1 && FoldsBack(edge, p1, after1)) return nullptr;

    Subtract3(f1->points[Round(i + 2, n1)], p2, edge);
    const Vector3& before2 = f2->points[Round(j + n2 - 1, n2)];
    dot = CornerTest(planenormal, edge, p2, before2);
    if (dot > CONTINUOUS_EPSILON) return nullptr;
    bool keep2 = dot < -CONTINUOUS_EPSILON;
    // Here the edge leaves p2, so a straight corner has the other face's point behind it.
    Negate3(edge);
    if (!keep2 && FoldsBack(edge, p2, before2)) return nullptr;

    // The result has at most 30 points, so one later cut (at most one more point) still fits.
    if (n1 + n2 > MAXEDGES) return nullptr;

    // f1's points after the edge round to its start, then f2's, each without the first when
    // that corner is straight.
    Face* merged = CloneFaceHeader(pool, f1);
    Vector3* out = merged->points;
    out = CopyRound(out, f1->points, n1, Round(i + 1 + !keep2, n1), n1 - 1 - !keep2);
    out = CopyRound(out, f2->points, n2, Round(j + 1 + !keep1, n2), n2 - 1 - !keep1);
    merged->numpoints = (int)(out - merged->points);
    return merged;
}

Face* TryMergeFaces(RecordPool& pool, const PlaneTable& planeTable, const Face* f1,
                    const Face* f2) {
    if (!MayMerge(f1, f2)) return nullptr;
    const MergeList::PointBox box1 = MergeList::Bounds(f1), box2 = MergeList::Bounds(f2);
    const uint32_t sides2 = SidesNear(f2, box2, Reach(box1), box1);
    return sides2 ? MergeAlongSharedEdge(pool, planeTable, f1, box1, f2, box2, sides2) : nullptr;
}

// TryMergeFaces with the point boxes the list keeps and the reach of f1's. Most faces are
// refused by SidesNear, before the shared-edge search, whose frame costs more than the test.
static Face* TryMergeNear(RecordPool& pool, const PlaneTable& planeTable, const Face* f1,
                          const MergeList::PointBox& box1, const Reach& reach1, const Face* f2,
                          const MergeList::PointBox& box2) {
    if (!MayMerge(f1, f2)) return nullptr;
    const uint32_t sides2 = SidesNear(f2, box2, reach1, box1);
    return sides2 ? MergeAlongSharedEdge(pool, planeTable, f1, box1, f2, box2, sides2) : nullptr;
}

namespace {
// Lists shorter than this are scanned whole: a scan over boxes side by side costs less than
// keeping and asking the grid until the list is some hundred faces long.
constexpr size_t kIndexFrom = 192;
constexpr double kCellSize = 128;
// A box reaching into more cells than this is tried by every query (or, as the query, scans
// the whole list).
constexpr int kWideCells = 32;
// Boxes within the point tolerance of each other always share a cell: each box is widened by
// more than the tolerance.
constexpr double kCellSlack = 0.002;

// The cells a box reaches into, or false when there are too many or a bound is not finite.
bool CellRange(const Vector3& mins, const Vector3& maxs, int lo[3], int hi[3]) {
    long cells = 1;
    for (int a = 0; a < 3; a++) {
        // Times the exact reciprocal of a power of two: the quotient to the bit.
        const double l = ((double)mins[a] - kCellSlack) * (1 / kCellSize);
        const double h = ((double)maxs[a] + kCellSlack) * (1 / kCellSize);
        // The floors lie within +-30000 exactly when these do (and a NaN fails).
        if (!(l >= -30000 && h < 30001)) return false;
        lo[a] = FloorToInt(l);
        hi[a] = FloorToInt(h);
        if (lo[a] > hi[a]) return false;
        cells *= hi[a] - lo[a] + 1;
    }
    return cells <= kWideCells;
}

uint64_t CellKey(int x, int y, int z) {
    return ((uint64_t)(x + 32768) << 32) | ((uint64_t)(y + 32768) << 16) | (uint64_t)(z + 32768);
}

template <class F>
void ForCells(const int lo[3], const int hi[3], F&& visit) {
    for (int x = lo[0]; x <= hi[0]; x++)
        for (int y = lo[1]; y <= hi[1]; y++)
            for (int z = lo[2]; z <= hi[2]; z++) visit(CellKey(x, y, z));
}
}  // namespace

void MergeList::AddToCell(uint64_t key, Ref r) {
    Slot& slot = SlotForKey(slots_, usedSlots_, key, Slot{kFreeSlot, 0}, 64);
    if (slot.key == kFreeSlot) {
        slot = {key, kEndOfChain};
        usedSlots_++;
    }
    links_.push_back({r, slot.head});
    slot.head = (uint32_t)(links_.size() - 1);
}

void MergeList::Index(Ref r) {
    const Entry& e = sides_[r.side][r.index];
    int lo[3], hi[3];
    if (!CellRange(e.box.mins, e.box.maxs, lo, hi)) {
        wide_.push_back(r);
        return;
    }
    ForCells(lo, hi, [&](uint64_t key) { AddToCell(key, r); });
}

void MergeList::Rebuild() {
    if (usedSlots_) std::fill(slots_.begin(), slots_.end(), Slot{kFreeSlot, 0});
    usedSlots_ = 0;
    links_.clear();
    wide_.clear();
    for (uint32_t side = 0; side < 2; side++) {
        for (size_t k = 0; k < sides_[side].size(); k++) {
            if (sides_[side][k].face) Index({side, (uint32_t)k});
        }
    }
}

Face* MergeList::FirstMergeByScan(RecordPool& pool, const PlaneTable& planeTable, const Face* face,
                                  const PointBox& box, Entry** partner) {
    const Reach reach(box);
    // A merged-away entry's box excludes itself (see Merge); the face is read only after.
    auto tryEntry = [&](Entry& e) -> Face* {
        if (reach.Excludes(e.box.mins, e.box.maxs) || !e.face) return nullptr;
        *partner = &e;
        return TryMergeNear(pool, planeTable, face, box, reach, e.face, e.box);
    };
    // Through pointers held here: the merge test writes memory, and a vector's bounds would be
    // read again at every entry.
    Entry* const front = sides_[front_].data();
    // Stepped down before the read: a step past the front (or off an empty vector's null) is
    // undefined.
    for (Entry* e = front + sides_[front_].size(); e != front;) {
        if (Face* merged = tryEntry(*--e)) return merged;
    }
    Entry* const back = sides_[front_ ^ 1].data();
    for (Entry *e = back, *end = back + sides_[front_ ^ 1].size(); e != end; e++) {
        if (Face* merged = tryEntry(*e)) return merged;
    }
    return nullptr;
}

Face* MergeList::FirstMergeByGrid(RecordPool& pool, const PlaneTable& planeTable, const Face* face,
                                  const PointBox& box, Entry** partner) {
    int lo[3], hi[3];
    if (!CellRange(box.mins, box.maxs, lo, hi))
        return FirstMergeByScan(pool, planeTable, face, box, partner);
    const Reach reach(box);
    query_++;
    found_.clear();
    auto take = [&](Ref r, Entry& e) {
        if (e.seen == query_) return;
        e.seen = query_;
        if (!reach.Excludes(e.box.mins, e.box.maxs)) found_.push_back(r);
    };
    // Within a cell the order does not matter: the faces found are sorted into list order.
    if (usedSlots_) ForCells(lo, hi, [&](uint64_t key) {
        Slot& slot = slots_[FindKeySlot(slots_, key, kFreeSlot)];
        if (slot.key == kFreeSlot) return;
        // A merged-away entry's link is dropped when first met: most faces of a long list
        // merge away, and their links would otherwise be walked by every later query.
        uint32_t* prev = &slot.head;
        for (uint32_t l = *prev; l != kEndOfChain; l = *prev) {
            Link& link = links_[l];
            Entry& e = sides_[link.ref.side][link.ref.index];
            if (!e.face) {
                *prev = link.next;
                continue;
            }
            prev = &link.next;
            take(link.ref, e);
        }
    });
    for (Ref r : wide_) {
        Entry& e = sides_[r.side][r.index];
        if (e.face) take(r, e);
    }
    // The faces a scan would try, in the order it would try them.
    std::sort(found_.begin(), found_.end(),
              [&](Ref a, Ref b) { return ListPosition(a) < ListPosition(b); });
    for (Ref r : found_) {
        Entry& e = sides_[r.side][r.index];
        if (Face* merged = TryMergeNear(pool, planeTable, face, box, reach, e.face, e.box)) {
            *partner = &e;
            return merged;
        }
    }
    return nullptr;
}

void MergeList::Merge(RecordPool& pool, const PlaneTable& planeTable, Face* face) {
    PointBox box = Bounds(face);
    // A merge starts the search again with the grown face, so it can absorb several list
    // faces.
    for (;;) {
        Entry* partner = nullptr;
        Face* merged = indexed_ ? FirstMergeByGrid(pool, planeTable, face, box, &partner)
                                : FirstMergeByScan(pool, planeTable, face, box, &partner);
        if (!merged) break;
        ReleaseFace(face);
        ReleaseFace(partner->face);
        partner->face = nullptr;
        // An empty box, which a finite reach excludes: scans step over the entry without
        // reading the face.
        partner->box = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}, false};
        dead_++;
        face = merged;
        box = Bounds(face);
    }
    std::vector<Entry>& front = sides_[front_];
    front.push_back({face, box});
    if (indexed_) Index({front_, (uint32_t)(front.size() - 1)});
    const size_t total = sides_[0].size() + sides_[1].size();
    // Only a list without the grid is compacted: the grid steps over merged-away entries for
    // less than rebuilding it after each compaction costs.
    if (!indexed_ && dead_ * 2 > total) {
        // Order is kept, so the scans see the same faces in the same order.
        for (std::vector<Entry>& side : sides_)
            std::erase_if(side, [](const Entry& e) { return !e.face; });
        dead_ = 0;
    } else if (!indexed_ && total >= kIndexFrom) {
        indexed_ = true;
        Rebuild();
    }
}

Face* MergeList::Take() {
    Face* list = nullptr;
    auto pushFront = [&list](const Entry& e) {
        if (!e.face) return;
        e.face->next = list;
        list = e.face;
    };
    // Built from the tail up.
    const std::vector<Entry>& back = sides_[front_ ^ 1];
    for (size_t k = back.size(); k-- > 0;) pushFront(back[k]);
    for (const Entry& e : sides_[front_]) pushFront(e);
    *this = MergeList();
    return list;
}

void MergeSurfaceFaces(RecordPool& pool, const PlaneTable& planeTable, Surface* surface) {
    MergeList list;
    Face* next;
    for (Face* f = surface->faces; f; f = next) {
        next = f->next;
        list.Merge(pool, planeTable, f);
    }
    list.Reverse();
    surface->faces = list.Take();
}

void MergeAll(RecordPool& pool, const PlaneTable& planeTable, Surface* surfaces) {
    Message("---- MergeAll ----\n");
    int mergefaces = 0;
    for (Surface* s = surfaces; s; s = s->next) {
        MergeSurfaceFaces(pool, planeTable, s);
        for (const Face* f = s->faces; f; f = f->next) mergefaces++;
    }
    Message("%i mergefaces\n", mergefaces);
}
