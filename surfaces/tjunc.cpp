#include "surfaces/tjunc.h"

#include <cmath>
#include <cstring>

#include "brush/brush.h"
#include "common/messages.h"
#include "common/settings.h"
#include "geometry/csg.h"

TJuncState tjuncState;

constexpr double T_EPSILON = 0.01;
constexpr double WEDGE_EPSILON = 0.001;
constexpr float SENTINEL_T = 99999;

void AllocateTJuncTables() {
    tjuncState = TJuncState{};
    tjuncState.wedges.resize(MAXWEDGES);
    tjuncState.wverts.resize(MAXWVERTS);
}

void FreeTJuncTables() {
    // Keeps the counters for whoever inspects them afterwards; only the tables go.
    std::deque<Wedge>().swap(tjuncState.wedges);
    std::deque<Wvert>().swap(tjuncState.wverts);
    std::memset(tjuncState.wedgeHash, 0, sizeof(tjuncState.wedgeHash));
}

void ResetEdgeHash(const Vector3& mins, const Vector3& maxs) {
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

int HashEdgePoint(const Vector3& point) {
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

Wedge* FindEdge(const Vector3& p1, const Vector3& p2, float* t1, float* t2) {
    TJuncState& s = tjuncState;
    Vector3 dir;
    Subtract3(p2, p1, dir);
    CanonicalizeEdgeDirection(dir);

    *t1 = (float)Dot3(p1, dir);
    *t2 = (float)Dot3(p2, dir);
    Vector3 origin;
    AddScaled3(p1, -(double)*t1, dir, origin);
    if (*t1 > *t2) std::swap(*t1, *t2);

    int bucket = HashEdgePoint(origin);
    for (Wedge* w = s.wedgeHash[bucket]; w; w = w->next) {
        if (!WithinWedgeEpsilon(w->origin.x, origin.x)) continue;
        if (!WithinWedgeEpsilon(w->origin.y, origin.y)) continue;
        if (!WithinWedgeEpsilon(w->origin.z, origin.z)) continue;
        if (!WithinWedgeEpsilon(w->dir.x, dir.x)) continue;
        if (!WithinWedgeEpsilon(w->dir.y, dir.y)) continue;
        if (!WithinWedgeEpsilon(w->dir.z, dir.z)) continue;
        return w;
    }

    MakeRoom(s.wedges, s.numwedges, WEDGES_LIMIT, settings.bsp2,
             "FindEdge: numwedges == MAXWEDGES");
    Wedge* w = &s.wedges[s.numwedges++];
    w->origin = origin;
    w->dir = dir;
    w->head.t = SENTINEL_T;
    w->head.prev = w->head.next = &w->head;
    w->next = s.wedgeHash[bucket];
    s.wedgeHash[bucket] = w;
    return w;
}

void AddVert(Wedge* w, float t) {
    TJuncState& s = tjuncState;
    Wvert* v = w->head.next;
    for (;; v = v->next) {
        if (std::fabs((double)v->t - t) < T_EPSILON) return;
        if (v->t > t) break;
    }
    MakeRoom(s.wverts, s.numwverts, WVERTS_LIMIT, settings.bsp2, "AddVert: numwverts == MAXWVERTS");
    Wvert* nv = &s.wverts[s.numwverts++];
    nv->t = t;
    nv->next = v;
    nv->prev = v->prev;
    v->prev->next = nv;
    v->prev = nv;
}

static void PushFace(Face* f, Face** list) {
    f->next = *list;
    *list = f;
}

// Unit direction from a to b, as the corner search compares them.
static Vector3 UnitDirection(const Vector3& from, const Vector3& to) {
    Vector3 d;
    Subtract3(to, from, d);
    Normalize3(d);
    return d;
}

static bool Collinear(const Vector3& a, const Vector3& b) {
    double dot = Dot3(a, b);
    return dot >= 0.9999 && dot <= 1.00001;
}

void SplitLongFace(Face* f, Vector3* points, int numpoints, Face** newlist) {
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

        Face* piece = CloneFaceHeader(f);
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

void InsertTJunctionPoints(Face* f, Face** newlist) {
    TJuncState& s = tjuncState;
    static Vector3 points[MAX_SUPERFACE_POINTS];
    int n = f->numpoints;
    std::memcpy(points, f->points, sizeof(Vector3) * (size_t)n);

    // Starting over after each insertion puts a side's new corners in their order along it,
    // whichever way the side runs.
restart:
    for (int i = 0; i < n; i++) {
        int j = (i + 1) % n;
        float t1, t2;
        Wedge* w = FindEdge(points[i], points[j], &t1, &t2);
        Wvert* v = w->head.next;
        while (v->t < t1 + T_EPSILON) v = v->next;
        if (v->t < t2 - T_EPSILON) {
            if (n == MAX_SUPERFACE_POINTS)
                FatalError("InsertTJunctionPoints: face has more than %i points",
                           MAX_SUPERFACE_POINTS);
            s.tjuncs++;
            std::memmove(points + j + 1, points + j, sizeof(Vector3) * (size_t)(n - j));
            AddScaled3(w->origin, v->t, w->dir, points[j]);
            n++;
            goto restart;
        }
    }

    if (n <= MAX_TJUNC_FACE_POINTS) {
        f->numpoints = n;
        std::memcpy(f->points, points, sizeof(Vector3) * (size_t)n);
        PushFace(f, newlist);
        return;
    }
    SplitLongFace(f, points, n, newlist);
}

// Pre-order: a node, then its front subtree, then its back subtree.
static void RecordFaceEdges(Node* node) {
    if (node->planenum == -1) return;
    for (Face* f = node->faces; f; f = f->next) {
        // An undrawn face shows no crack, and its corners must not cut the faces around it.
        if (f->role != FACE_DRAWN) continue;
        for (int i = 0; i < f->numpoints; i++) {
            int j = (i + 1) % f->numpoints;
            float t1, t2;
            Wedge* w = FindEdge(f->points[i], f->points[j], &t1, &t2);
            AddVert(w, t1);
            AddVert(w, t2);
        }
    }
    RecordFaceEdges(node->children[0]);
    RecordFaceEdges(node->children[1]);
}

static void RepairNodeFaces(Node* node) {
    if (node->planenum == -1) return;
    Face* newlist = nullptr;
    Face* next;
    for (Face* f = node->faces; f; f = next) {
        next = f->next;
        if (f->role == FACE_DRAWN)
            InsertTJunctionPoints(f, &newlist);
        else
            PushFace(f, &newlist);
    }
    node->faces = newlist;
    RepairNodeFaces(node->children[0]);
    RepairNodeFaces(node->children[1]);
}

void FixTJunctions(Node* headnode) {
    if (settings.notjunc) return;
    VerboseMessage("---- tjunc ----\n");
    AllocateTJuncTables();

    const BrushSet* set = brushState.currentBrushSet;
    Vector3 maxs, mins;
    for (int i = 0; i < 3; i++) {
        maxs[i] = std::fmax(std::fabs(set->mins[i]), std::fabs(set->maxs[i]));
        mins[i] = -maxs[i];
    }
    ResetEdgeHash(mins, maxs);

    // Every corner of the tree must be on its line before any side is repaired.
    RecordFaceEdges(headnode);
    VerboseMessage("%i world edges  %i edge points\n", tjuncState.numwedges, tjuncState.numwverts);

    RepairNodeFaces(headnode);
    VerboseMessage("%i edges added by tjunctions\n", tjuncState.tjuncs);
    VerboseMessage("%i faces added by tjunctions\n", tjuncState.tjuncfaces);
    FreeTJuncTables();
}
