#include "tree/merge.h"

#include <algorithm>

#include "brush/planes.h"
#include "common/messages.h"
#include "geometry/csg.h"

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

Face* TryMergeFaces(const Face* f1, const Face* f2) {
    if (f1->numpoints == -1 || f2->numpoints == -1) return nullptr;
    if (f1->planeside != f2->planeside || f1->texturenum != f2->texturenum ||
        f1->contents[0] != f2->contents[0] || f1->contents[1] != f2->contents[1])
        return nullptr;

    const int n1 = f1->numpoints, n2 = f2->numpoints;
    // Faces whose boxes lie apart by more than the point tolerance share no corner: skip the
    // corner-by-corner search (same result, much less work in long per-plane lists).
    for (int axis = 0; axis < 3; axis++) {
        float min1 = f1->points[0][axis], max1 = min1, min2 = f2->points[0][axis], max2 = min2;
        for (int k = 1; k < n1; k++) {
            min1 = std::min(min1, f1->points[k][axis]);
            max1 = std::max(max1, f1->points[k][axis]);
        }
        for (int k = 1; k < n2; k++) {
            min2 = std::min(min2, f2->points[k][axis]);
            max2 = std::max(max2, f2->points[k][axis]);
        }
        if ((double)min1 - max2 > 0.001 || (double)min2 - max1 > 0.001) return nullptr;
    }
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

Face* MergeFaceIntoList(Face* face, Face* list) {
    // A merge restarts the scan with the grown face, so it can absorb several list faces.
    Face* g = list;
    while (g) {
        Face* merged = TryMergeFaces(face, g);
        if (!merged) {
            g = g->next;
            continue;
        }
        ReleaseFace(face);
        g->numpoints = -1;
        face = merged;
        g = list;
    }
    face->next = list;
    return face;
}

Face* DropMergedFaces(Face* list) {
    Face* kept = nullptr;
    Face* next;
    for (Face* f = list; f; f = next) {
        next = f->next;
        if (f->numpoints == -1) {
            ReleaseFace(f);
            continue;
        }
        f->next = kept;
        kept = f;
    }
    return kept;
}

void MergeSurfaceFaces(Surface* surface) {
    Face* merged = nullptr;
    Face* next;
    for (Face* f = surface->faces; f; f = next) {
        next = f->next;
        merged = MergeFaceIntoList(f, merged);
    }
    surface->faces = DropMergedFaces(merged);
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
