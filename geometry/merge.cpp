#include "geometry/merge.h"

#include <algorithm>

#include "common/messages.h"
#include "geometry/csg.h"
#include "geometry/planes.h"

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

Face* TryMergeFaces(const Face* f1, const Face* f2) {
    if (f1->numpoints == -1 || f2->numpoints == -1) return nullptr;
    if (f1->planeside != f2->planeside || f1->texturenum != f2->texturenum ||
        f1->contents[0] != f2->contents[0] || f1->contents[1] != f2->contents[1])
        return nullptr;

    const int n1 = f1->numpoints, n2 = f2->numpoints;
    // Skips the corner-by-corner search for faces apart: same result, much less work.
    Vector3 mins1, maxs1, mins2, maxs2;
    PointBounds(f1, mins1, maxs1);
    PointBounds(f2, mins2, maxs2);
    if (BoundsApart(mins1, maxs1, mins2, maxs2)) return nullptr;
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
    float dot = CornerTest(planenormal, edge, p1, f2->points[(j + 2) % n2]);
    if (dot > CONTINUOUS_EPSILON) return nullptr;
    bool keep1 = dot < -CONTINUOUS_EPSILON;

    Subtract3(f1->points[(i + 2) % n1], p2, edge);
    dot = CornerTest(planenormal, edge, p2, f2->points[(j + n2 - 1) % n2]);
    if (dot > CONTINUOUS_EPSILON) return nullptr;
    bool keep2 = dot < -CONTINUOUS_EPSILON;

    // The result has at most 30 points, so one later cut (at most one more point) still fits.
    if (n1 + n2 > MAXEDGES) return nullptr;

    Face* merged = CloneFaceHeader(f1);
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

void MergeList::Merge(Face* face) {
    Vector3 mins, maxs;
    PointBounds(face, mins, maxs);
    // Scans in list order; a merge restarts the scan with the grown face, so it can absorb
    // several list faces.
    bool restart = true;
    while (restart) {
        restart = false;
        auto tryEntry = [&](Entry& e) {
            if (!e.face || BoundsApart(mins, maxs, e.mins, e.maxs)) return false;
            Face* merged = TryMergeFaces(face, e.face);
            if (!merged) return false;
            ReleaseFace(face);
            ReleaseFace(e.face);
            e.face = nullptr;
            dead_++;
            face = merged;
            PointBounds(face, mins, maxs);
            return true;
        };
        for (size_t k = front_.size(); k-- > 0 && !restart;) restart = tryEntry(front_[k]);
        for (size_t k = 0; k < back_.size() && !restart; k++) restart = tryEntry(back_[k]);
    }
    front_.push_back({face, mins, maxs});
    if (dead_ * 2 > front_.size() + back_.size()) {
        // Order is kept, so the scans see the same faces in the same order.
        std::erase_if(front_, [](const Entry& e) { return !e.face; });
        std::erase_if(back_, [](const Entry& e) { return !e.face; });
        dead_ = 0;
    }
}

void MergeList::Reverse() { front_.swap(back_); }

Face* MergeList::Take() {
    Face* list = nullptr;
    auto pushFront = [&list](const Entry& e) {
        if (!e.face) return;
        e.face->next = list;
        list = e.face;
    };
    // Built from the tail up.
    for (size_t k = back_.size(); k-- > 0;) pushFront(back_[k]);
    for (const Entry& e : front_) pushFront(e);
    front_.clear();
    back_.clear();
    dead_ = 0;
    return list;
}

void MergeSurfaceFaces(Surface* surface) {
    MergeList list;
    Face* next;
    for (Face* f = surface->faces; f; f = next) {
        next = f->next;
        list.Merge(f);
    }
    list.Reverse();
    surface->faces = list.Take();
}

void MergeAll(Surface* surfaces) {
    Message("---- MergeAll ----\n");
    int mergefaces = 0;
    for (Surface* s = surfaces; s; s = s->next) {
        MergeSurfaceFaces(s);
        for (const Face* f = s->faces; f; f = f->next) mergefaces++;
    }
    Message("%i mergefaces\n", mergefaces);
}
