#include "surfaces/tjunc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "brush/brush.h"
#include "common/messages.h"
#include "geometry/csg.h"

TJuncState tjuncState;

constexpr double T_EPSILON = 0.01;
constexpr double WEDGE_EPSILON = 0.001;
// Farthest apart the origins of one line's sides are looked for (see FindEdge); corners of
// sides too short to be found this way still reach the line through RecordCornersOnLines.
constexpr double ORIGIN_SEARCH = 1.0;
constexpr float SENTINEL_T = 99999;

void AllocateTJuncTables(bool extended) {
    tjuncState = TJuncState{};
    tjuncState.extended = extended;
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

// Distance of p from the line through `on` along the unit vector dir.
static double DistanceFromLine(const Vector3& p, const Vector3& on, const Vector3& dir) {
    double d[3] = {(double)p.x - on.x, (double)p.y - on.y, (double)p.z - on.z};
    double along = d[0] * dir.x + d[1] * dir.y + d[2] * dir.z;
    double sum = 0;
    for (int i = 0; i < 3; i++) {
        double off = d[i] - along * dir[i];
        sum += off * off;
    }
    return std::sqrt(sum);
}

static bool SideOnLine(const Vector3& p1, const Vector3& p2, const Vector3& on,
                       const Vector3& dir) {
    return DistanceFromLine(p1, on, dir) <= T_EPSILON && DistanceFromLine(p2, on, dir) <= T_EPSILON;
}

static double Length(const Vector3& a, const Vector3& b) {
    Vector3 d;
    Subtract3(b, a, d);
    return std::sqrt(Dot3(d, d));
}

// Distance of p from the line of the wedge's longest side, the one least tilted by rounding.
static double DistanceFromWedge(const Vector3& p, const Wedge& w) {
    return DistanceFromLine(p, w.side[0], UnitDirection(w.side[0], w.side[1]));
}

// Both sides lie on one line: either side's ends on the other's line, because a short side's
// rounded corners tilt its direction and its line drifts away from it faster.
static bool SameLine(const Wedge& w, const Vector3& p1, const Vector3& p2, const Vector3& dir) {
    if (!Parallel(w.dir, dir)) return false;
    if (DistanceFromWedge(p1, w) <= T_EPSILON && DistanceFromWedge(p2, w) <= T_EPSILON)
        return true;
    return SideOnLine(w.side[0], w.side[1], p1, dir);
}

Wedge* FindEdge(const Vector3& p1, const Vector3& p2, float* t1, float* t2) {
    TJuncState& s = tjuncState;
    Vector3 dir;
    Subtract3(p2, p1, dir);
    CanonicalizeEdgeDirection(dir);

    Vector3 origin;
    AddScaled3(p1, -(double)(float)Dot3(p1, dir), dir, origin);

    // The origin of a sloped line extrapolates its direction from wherever the side lies, so
    // sides on one line can have origins apart by more than a bucket's border allows: every
    // bucket within ORIGIN_SEARCH is looked at, in a fixed order.
    int buckets[4];
    int numbuckets = 0;
    for (int corner = 0; corner < 4; corner++) {
        Vector3 probe = origin;
        probe.x = (float)(probe.x + (corner & 1 ? ORIGIN_SEARCH : -ORIGIN_SEARCH));
        probe.y = (float)(probe.y + (corner & 2 ? ORIGIN_SEARCH : -ORIGIN_SEARCH));
        int b = HashEdgePoint(probe);
        bool seen = false;
        for (int k = 0; k < numbuckets; k++) seen = seen || buckets[k] == b;
        if (!seen) buckets[numbuckets++] = b;
    }
    int home = HashEdgePoint(origin);

    Wedge* found = nullptr;
    // The origin's own bucket first, so that a line whose origin agrees wins over neighbours.
    for (Wedge* w = s.wedgeHash[home]; w && !found; w = w->next) {
        if (SameLine(*w, p1, p2, dir)) found = w;
    }
    for (int k = 0; k < numbuckets && !found; k++) {
        if (buckets[k] == home) continue;
        for (Wedge* w = s.wedgeHash[buckets[k]]; w && !found; w = w->next) {
            if (SameLine(*w, p1, p2, dir)) found = w;
        }
    }
    if (found) {
        if (Length(p1, p2) > Length(found->side[0], found->side[1])) {
            found->side[0] = p1;
            found->side[1] = p2;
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
    MakeRoom(s.wedges, s.numwedges, WEDGES_LIMIT, s.extended,
             "FindEdge: numwedges == MAXWEDGES");
    Wedge* w = &s.wedges[s.numwedges++];
    w->origin = origin;
    w->dir = dir;
    w->side[0] = p1;
    w->side[1] = p2;
    w->head.t = SENTINEL_T;
    w->head.prev = w->head.next = &w->head;
    w->next = s.wedgeHash[home];
    s.wedgeHash[home] = w;
    return w;
}

void AddVert(Wedge* w, float t, const Vector3& point) {
    TJuncState& s = tjuncState;
    Wvert* v = w->head.next;
    for (;; v = v->next) {
        if (std::fabs((double)v->t - t) < T_EPSILON) return;
        if (v->t > t) break;
    }
    MakeRoom(s.wverts, s.numwverts, WVERTS_LIMIT, s.extended, "AddVert: numwverts == MAXWVERTS");
    Wvert* nv = &s.wverts[s.numwverts++];
    nv->t = t;
    nv->point = point;
    nv->next = v;
    nv->prev = v->prev;
    v->prev->next = nv;
    v->prev = nv;
}

static void PushFace(Face* f, Face** list) {
    f->next = *list;
    *list = f;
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

static bool HasPoint(const Vector3* points, int n, const Vector3& p) {
    for (int k = 0; k < n; k++) {
        if (points[k].x == p.x && points[k].y == p.y && points[k].z == p.z) return true;
    }
    return false;
}

void InsertTJunctionPoints(Face* f, Face** newlist) {
    TJuncState& s = tjuncState;
    Vector3 points[MAX_SUPERFACE_POINTS];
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
        // A corner just past a sharp corner of the face lies on both its sides; put in once,
        // it must not come back on the other side, which would fold the face over.
        while (v->t < t2 - T_EPSILON && HasPoint(points, n, v->point)) v = v->next;
        if (v->t < t2 - T_EPSILON) {
            if (n == MAX_SUPERFACE_POINTS)
                FatalError("InsertTJunctionPoints: face has more than %i points",
                           MAX_SUPERFACE_POINTS);
            s.tjuncs++;
            std::memmove(points + j + 1, points + j, sizeof(Vector3) * (size_t)(n - j));
            // The corner itself, not its projection: the neighbour's vertex and this one
            // must be the same point, or the crack stays.
            points[j] = v->point;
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
static void RecordFaceEdges(Node* node, std::vector<Vector3>& corners) {
    if (node->planenum == -1) return;
    for (Face* f = node->faces; f; f = f->next) {
        // An undrawn face shows no crack, and its corners must not cut the faces around it.
        if (f->role != FACE_DRAWN) continue;
        for (int i = 0; i < f->numpoints; i++) {
            int j = (i + 1) % f->numpoints;
            float t1, t2;
            Wedge* w = FindEdge(f->points[i], f->points[j], &t1, &t2);
            const bool forward = Dot3(f->points[i], w->dir) <= Dot3(f->points[j], w->dir);
            AddVert(w, t1, forward ? f->points[i] : f->points[j]);
            AddVert(w, t2, forward ? f->points[j] : f->points[i]);
            corners.push_back(f->points[i]);
        }
    }
    RecordFaceEdges(node->children[0], corners);
    RecordFaceEdges(node->children[1], corners);
}

constexpr double CORNER_CELL = 16;

static int64_t CornerCellKey(int x, int y, int z) {
    return ((int64_t)(x & 0x1fffff) << 42) | ((int64_t)(y & 0x1fffff) << 21) | (z & 0x1fffff);
}

static int CornerCell(double v) { return (int)std::floor(v / CORNER_CELL); }

// A corner can touch the middle of a line without a side of its own along it (a face's
// corner against a neighbour's side): it is recorded on that line too, so that it splits
// the side. Wedges are visited in the order they were made.
static void RecordCornersOnLines(const std::vector<Vector3>& corners) {
    TJuncState& s = tjuncState;
    struct Cell {
        std::vector<int> corners;
        int visitedBy = -1;
    };
    std::unordered_map<int64_t, Cell> cells;
    for (size_t i = 0; i < corners.size(); i++) {
        const Vector3& c = corners[i];
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) continue;
        cells[CornerCellKey(CornerCell(c.x), CornerCell(c.y), CornerCell(c.z))].corners.push_back(
            (int)i);
    }
    // Samples along the line HALF_STEP * 2 apart: every point within T_EPSILON of the line
    // lies in a box of HALF_STEP + T_EPSILON around one of them.
    constexpr double HALF_STEP = 2;
    const int numwedges = s.numwedges;
    for (int k = 0; k < numwedges; k++) {
        Wedge* w = &s.wedges[k];
        if (w->head.next == &w->head) continue;
        const double tmin = w->head.next->t, tmax = w->head.prev->t;
        if (!(tmax - tmin > 2 * T_EPSILON) || tmax - tmin > 1e5) continue;
        const double t0 = Dot3(w->side[0], w->dir);
        const Vector3 lineDir = UnitDirection(w->side[0], w->side[1]);
        // Cells the previous sample already looked up are either absent or visited by this
        // line, so consecutive samples only look up the cells new to them.
        int prevLo[3] = {1, 1, 1}, prevHi[3] = {0, 0, 0};
        for (double t = tmin;; t += 2 * HALF_STEP) {
            const double at = std::min(t, tmax);
            double sample[3];
            for (int i = 0; i < 3; i++) sample[i] = w->side[0][i] + (at - t0) * w->dir[i];
            const double r = HALF_STEP + T_EPSILON;
            int lo[3], hi[3];
            for (int i = 0; i < 3; i++) {
                lo[i] = CornerCell(sample[i] - r);
                hi[i] = CornerCell(sample[i] + r);
            }
            for (int x = lo[0]; x <= hi[0]; x++) {
                const bool inX = x >= prevLo[0] && x <= prevHi[0];
                for (int y = lo[1]; y <= hi[1]; y++) {
                    const bool inXY = inX && y >= prevLo[1] && y <= prevHi[1];
                    for (int z = lo[2]; z <= hi[2]; z++) {
                        if (inXY && z >= prevLo[2] && z <= prevHi[2]) continue;
                        auto found = cells.find(CornerCellKey(x, y, z));
                        if (found == cells.end() || found->second.visitedBy == k) continue;
                        found->second.visitedBy = k;
                        for (int index : found->second.corners) {
                            const Vector3& c = corners[(size_t)index];
                            const float ct = (float)Dot3(c, w->dir);
                            if (ct <= tmin + T_EPSILON || ct >= tmax - T_EPSILON) continue;
                            if (DistanceFromLine(c, w->side[0], lineDir) > T_EPSILON) continue;
                            AddVert(w, ct, c);
                        }
                    }
                }
            }
            if (at >= tmax) break;
            std::copy(lo, lo + 3, prevLo);
            std::copy(hi, hi + 3, prevHi);
        }
    }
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

void FixTJunctions(Node* headnode, const TJuncOptions& options) {
    if (options.notjunc) return;
    VerboseMessage("---- tjunc ----\n");
    AllocateTJuncTables(options.extended);

    const BrushSet* set = brushState.currentBrushSet;
    Vector3 maxs, mins;
    for (int i = 0; i < 3; i++) {
        maxs[i] = std::fmax(std::fabs(set->mins[i]), std::fabs(set->maxs[i]));
        mins[i] = -maxs[i];
    }
    ResetEdgeHash(mins, maxs);

    // Every corner of the tree must be on its line before any side is repaired.
    std::vector<Vector3> corners;
    RecordFaceEdges(headnode, corners);
    RecordCornersOnLines(corners);
    VerboseMessage("%i world edges  %i edge points\n", tjuncState.numwedges, tjuncState.numwverts);

    RepairNodeFaces(headnode);
    VerboseMessage("%i edges added by tjunctions\n", tjuncState.tjuncs);
    VerboseMessage("%i faces added by tjunctions\n", tjuncState.tjuncfaces);
    FreeTJuncTables();
}
