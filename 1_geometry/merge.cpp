#include "1_geometry/merge.h"

#include <algorithm>
#include <cmath>

#include "0_common/keyslots.h"
#include "0_common/messages.h"
#include "1_geometry/csg.h"
#include "1_geometry/planes.h"

static constexpr double CONTINUOUS_EPSILON = 0.001;

// Signed distance of `point` from the line through `corner` along `edge`, on the outer side
// of the edge (positive means the union bulges out: not convex at this corner).
static float CornerTest(const Vector3& planenormal, const Vector3& edge, const Vector3& corner,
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

static void PointBounds(const Face* f, Vector3& mins, Vector3& maxs) {
    for (int axis = 0; axis < 3; axis++) {
        float lo = f->points[0][axis], hi = lo;
        for (int k = 1; k < f->numpoints; k++) {
            lo = std::min(lo, f->points[k][axis]);
            hi = std::max(hi, f->points[k][axis]);
        }
        mins[axis] = lo;
        maxs[axis] = hi;
    }
}

// Faces whose boxes lie apart by more than the point tolerance share no corner.
static bool BoundsApart(const Vector3& mins1, const Vector3& maxs1, const Vector3& mins2,
                        const Vector3& maxs2) {
    for (int axis = 0; axis < 3; axis++) {
        if ((double)mins1[axis] - maxs2[axis] > 0.001 || (double)mins2[axis] - maxs1[axis] > 0.001)
            return true;
    }
    return false;
}

static bool MayMerge(const Face* f1, const Face* f2) {
    if (f1->numpoints == -1 || f2->numpoints == -1) return false;
    return f1->planeside == f2->planeside && f1->texturenum == f2->texturenum &&
           f1->contents[0] == f2->contents[0] && f1->contents[1] == f2->contents[1];
}

// TryMergeFaces for faces that MayMerge and whose boxes are not apart.
static Face* MergeAlongSharedEdge(RecordPool& pool, const PlaneTable& planeTable, const Face* f1,
                                  const Face* f2) {
    const int n1 = f1->numpoints, n2 = f2->numpoints;
    // The first shared edge in this scan order is the one used.
    int i = -1, j = -1;
    for (int a = 0; a < n1 && i < 0; a++) {
        for (int b = 0; b < n2; b++) {
            if (NearlyEqual3(f1->points[a], f2->points[(b + 1) % n2]) &&
                NearlyEqual3(f1->points[(a + 1) % n1], f2->points[b])) {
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
    const Vector3& p2 = f1->points[(i + 1) % n1];

    Vector3 edge;
    Subtract3(p1, f1->points[(i + n1 - 1) % n1], edge);
    const Vector3& after1 = f2->points[(j + 2) % n2];
    float dot = CornerTest(planenormal, edge, p1, after1);
    if (dot > CONTINUOUS_EPSILON) return nullptr;
    bool keep1 = dot < -CONTINUOUS_EPSILON;
    if (!keep1 && FoldsBack(edge, p1, after1)) return nullptr;

    Subtract3(f1->points[(i + 2) % n1], p2, edge);
    const Vector3& before2 = f2->points[(j + n2 - 1) % n2];
    dot = CornerTest(planenormal, edge, p2, before2);
    if (dot > CONTINUOUS_EPSILON) return nullptr;
    bool keep2 = dot < -CONTINUOUS_EPSILON;
    // Here the edge leaves p2, so a straight corner has the other face's point behind it.
    Negate3(edge);
    if (!keep2 && FoldsBack(edge, p2, before2)) return nullptr;

    // The result has at most 30 points, so one later cut (at most one more point) still fits.
    if (n1 + n2 > MAXEDGES) return nullptr;

    Face* merged = CloneFaceHeader(pool, f1);
    int count = 0;
    for (int k = (i + 1) % n1; k != i; k = (k + 1) % n1) {
        if (k == (i + 1) % n1 && !keep2) continue;
        merged->points[count++] = f1->points[k];
    }
    for (int k = (j + 1) % n2; k != j; k = (k + 1) % n2) {
        if (k == (j + 1) % n2 && !keep1) continue;
        merged->points[count++] = f2->points[k];
    }
    merged->numpoints = count;
    return merged;
}

Face* TryMergeFaces(RecordPool& pool, const PlaneTable& planeTable, const Face* f1,
                    const Face* f2) {
    if (!MayMerge(f1, f2)) return nullptr;
    // Skips the corner-by-corner search for faces apart: same result, much less work.
    Vector3 mins1, maxs1, mins2, maxs2;
    PointBounds(f1, mins1, maxs1);
    PointBounds(f2, mins2, maxs2);
    if (BoundsApart(mins1, maxs1, mins2, maxs2)) return nullptr;
    return MergeAlongSharedEdge(pool, planeTable, f1, f2);
}

// TryMergeFaces with the boxes the list keeps, already found not apart.
static Face* TryMergeNear(RecordPool& pool, const PlaneTable& planeTable, const Face* f1,
                          const Face* f2) {
    return MayMerge(f1, f2) ? MergeAlongSharedEdge(pool, planeTable, f1, f2) : nullptr;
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
        double l = std::floor(((double)mins[a] - kCellSlack) / kCellSize);
        double h = std::floor(((double)maxs[a] + kCellSlack) / kCellSize);
        if (!(l >= -30000 && h <= 30000 && l <= h)) return false;
        lo[a] = (int)l;
        hi[a] = (int)h;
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
    if (!CellRange(e.mins, e.maxs, lo, hi)) {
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
                                  const Vector3& mins, const Vector3& maxs, Entry** partner) {
    auto tryEntry = [&](Entry& e) -> Face* {
        if (!e.face || BoundsApart(mins, maxs, e.mins, e.maxs)) return nullptr;
        *partner = &e;
        return TryMergeNear(pool, planeTable, face, e.face);
    };
    std::vector<Entry>& front = sides_[front_];
    std::vector<Entry>& back = sides_[front_ ^ 1];
    for (size_t k = front.size(); k-- > 0;) {
        if (Face* merged = tryEntry(front[k])) return merged;
    }
    for (Entry& e : back) {
        if (Face* merged = tryEntry(e)) return merged;
    }
    return nullptr;
}

Face* MergeList::FirstMergeByGrid(RecordPool& pool, const PlaneTable& planeTable, const Face* face,
                                  const Vector3& mins, const Vector3& maxs, Entry** partner) {
    int lo[3], hi[3];
    if (!CellRange(mins, maxs, lo, hi))
        return FirstMergeByScan(pool, planeTable, face, mins, maxs, partner);
    query_++;
    found_.clear();
    auto take = [&](Ref r) {
        Entry& e = sides_[r.side][r.index];
        if (!e.face || e.seen == query_) return;
        e.seen = query_;
        if (!BoundsApart(mins, maxs, e.mins, e.maxs)) found_.push_back(r);
    };
    // Within a cell the order does not matter: the faces found are sorted into list order.
    if (usedSlots_) ForCells(lo, hi, [&](uint64_t key) {
        const Slot& slot = slots_[FindKeySlot(slots_, key, kFreeSlot)];
        if (slot.key == kFreeSlot) return;
        for (uint32_t l = slot.head; l != kEndOfChain; l = links_[l].next) take(links_[l].ref);
    });
    for (Ref r : wide_) take(r);
    // The faces a scan would try, in the order it would try them.
    std::sort(found_.begin(), found_.end(),
              [&](Ref a, Ref b) { return ListPosition(a) < ListPosition(b); });
    for (Ref r : found_) {
        Entry& e = sides_[r.side][r.index];
        if (Face* merged = TryMergeNear(pool, planeTable, face, e.face)) {
            *partner = &e;
            return merged;
        }
    }
    return nullptr;
}

void MergeList::Merge(RecordPool& pool, const PlaneTable& planeTable, Face* face) {
    Vector3 mins, maxs;
    PointBounds(face, mins, maxs);
    // A merge starts the search again with the grown face, so it can absorb several list
    // faces.
    for (;;) {
        Entry* partner = nullptr;
        Face* merged = indexed_ ? FirstMergeByGrid(pool, planeTable, face, mins, maxs, &partner)
                                : FirstMergeByScan(pool, planeTable, face, mins, maxs, &partner);
        if (!merged) break;
        ReleaseFace(face);
        ReleaseFace(partner->face);
        partner->face = nullptr;
        dead_++;
        face = merged;
        PointBounds(face, mins, maxs);
    }
    std::vector<Entry>& front = sides_[front_];
    front.push_back({face, mins, maxs});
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
