#include "geometry/csg.h"

#include "common/messages.h"
#include "geometry/winding.h"
#include "tree/merge.h"

CsgState csgState;

void ResetCsgState() {
    for (Face*& list : csgState.planefaces) list = nullptr;
    csgState.insidefaces = nullptr;
    csgState.outsidefaces = nullptr;
    csgState.brushfaces = 0;
    csgState.csgfaces = 0;
    csgState.mergedfaces = 0;
}

Face* CloneFaceHeader(const Face* f) {
    Face* n = NewFace();
    n->planenum = f->planenum;
    n->planeside = f->planeside;
    n->texturenum = f->texturenum;
    n->contents[0] = f->contents[0];
    n->contents[1] = f->contents[1];
    n->nodeface = f->nodeface;
    return n;
}

// Turns the points of one cut piece into faces. A convex piece of more than MAXEDGES points
// is halved along a chord between two of its points: no new points, so neighbours see no
// T-junction, and both halves stay clockwise. Returns a chain linked through next.
static Face* MakePieceFaces(const Face* header, const Vector3* points, int numpoints) {
    if (numpoints <= MAXEDGES) {
        Face* piece = CloneFaceHeader(header);
        for (int i = 0; i < numpoints; i++) piece->points[i] = points[i];
        piece->numpoints = numpoints;
        return piece;
    }
    int half = numpoints / 2;
    Face* first = MakePieceFaces(header, points, half + 1);  // points 0..half
    Vector3 rest[2 * MAXEDGES];                              // points half..end, then 0
    int numrest = 0;
    for (int i = half; i < numpoints; i++) rest[numrest++] = points[i];
    rest[numrest++] = points[0];
    Face* tail = first;
    while (tail->next) tail = tail->next;
    tail->next = MakePieceFaces(header, rest, numrest);
    return first;
}

void SplitFaceByPlane(Face* f, const Plane& plane, Face** front, Face** back) {
    PointClassification c;
    ClassifyPoints(f->points, f->numpoints, plane, c);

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

    // A cut adds at most one crossing point per edge, so twice the input always fits.
    Vector3 frontpoints[2 * MAXEDGES], backpoints[2 * MAXEDGES];
    int numfront = 0, numback = 0;
    for (int i = 0; i < f->numpoints; i++) {
        const Vector3& p1 = f->points[i];
        if (c.sides[i] == SIDE_ON) {
            backpoints[numback++] = p1;
            frontpoints[numfront++] = p1;
            continue;
        }
        if (c.sides[i] == SIDE_FRONT) frontpoints[numfront++] = p1;
        if (c.sides[i] == SIDE_BACK) backpoints[numback++] = p1;
        if (c.sides[i + 1] == SIDE_ON || c.sides[i + 1] == c.sides[i]) continue;
        const Vector3& p2 = f->points[(i + 1) % f->numpoints];
        Vector3 mid = CrossingPoint(p1, p2, c.dists[i], c.dists[i + 1], plane);
        backpoints[numback++] = mid;
        frontpoints[numfront++] = mid;
    }
    *back = MakePieceFaces(f, backpoints, numback);
    *front = MakePieceFaces(f, frontpoints, numfront);
    ReleaseFace(f);
}

bool LiesWithinSlackInFront(const Face* f, const Plane& plane) {
    PointClassification c;
    ClassifyPoints(f->points, f->numpoints, plane, c);
    if (c.counts[SIDE_FRONT] || c.counts[SIDE_BACK]) return false;
    float farthestFront = 0, farthestBack = 0;
    for (int i = 0; i < f->numpoints; i++) {
        if (c.dists[i] > farthestFront) farthestFront = c.dists[i];
        if (c.dists[i] < farthestBack) farthestBack = c.dists[i];
    }
    return farthestFront > -farthestBack;
}

void ComputeSurfaceBounds(Surface* s) {
    ResetBounds(s->mins, s->maxs);
    for (const Face* f = s->faces; f; f = f->next) {
        for (int i = 0; i < f->numpoints; i++) ExpandBounds(s->mins, s->maxs, f->points[i]);
    }
}

void SeedOutsideFaces(const Brush* brush) {
    csgState.outsidefaces = nullptr;
    for (const Face* f = brush->faces; f; f = f->next) {
        csgState.brushfaces++;
        Face* copy = NewFace();
        *copy = *f;
        copy->contents[0] = CONTENTS_EMPTY;
        copy->contents[1] = brush->contents;
        copy->next = csgState.outsidefaces;
        csgState.outsidefaces = copy;
    }
}

static void PushFaces(Face* pieces, Face** list) {
    while (pieces) {
        Face* next = pieces->next;
        pieces->next = *list;
        *list = pieces;
        pieces = next;
    }
}

void ClipInsideFacesByPlane(int planenum, int side, bool precedence) {
    Face* newinside = nullptr;
    Face* next;
    for (Face* f = csgState.insidefaces; f; f = next) {
        next = f->next;
        f->next = nullptr;
        if (f->planenum == planenum) {
            // Of two coplanar faces looking the same way only the later brush's survives.
            if (f->planeside != side || precedence)
                PushFaces(f, &newinside);
            else
                PushFaces(f, &csgState.outsidefaces);
            continue;
        }
        // A face just in front of the plane, within its slack, is outside a brush behind it
        // (or inside one in front): the splitter alone would hand it to the back. Across the
        // slack of grown brushes that nearly touch, that removed a face between them and
        // kept one inside, and the hull was open inside solid.
        Face *front, *back;
        const Plane& plane = planeTable.planes[planenum];
        if (LiesWithinSlackInFront(f, plane)) {
            front = f;
            back = nullptr;
        } else {
            SplitFaceByPlane(f, plane, &front, &back);
        }
        if (side == 0) {
            PushFaces(front, &csgState.outsidefaces);
            PushFaces(back, &newinside);
        } else {
            PushFaces(back, &csgState.outsidefaces);
            PushFaces(front, &newinside);
        }
    }
    csgState.insidefaces = newinside;
}

void ResolveInsideFaces(int contents) {
    Face* next;
    for (Face* f = csgState.insidefaces; f; f = next) {
        next = f->next;
        if (contents == CONTENTS_SOLID) {
            ReleaseFace(f);
            continue;
        }
        f->contents[0] = contents;
        f->next = csgState.outsidefaces;
        csgState.outsidefaces = f;
    }
    csgState.insidefaces = nullptr;
}

// The same polygon seen from the other side, so a liquid surface is drawn from inside too.
static Face* MirrorFace(const Face* f) {
    Face* m = CloneFaceHeader(f);
    m->numpoints = f->numpoints;
    m->planeside = f->planeside ^ 1;
    m->contents[0] = f->contents[1];
    m->contents[1] = f->contents[0];
    for (int i = 0; i < f->numpoints; i++) m->points[i] = f->points[f->numpoints - 1 - i];
    return m;
}

Face*& PlaneFaceList(int planenum) {
    if ((size_t)planenum >= csgState.planefaces.size())
        csgState.planefaces.resize(planeTable.planes.size());
    return csgState.planefaces[planenum];
}

void StoreOutsideFaces(bool mirror) {
    Face* next;
    for (Face* f = csgState.outsidefaces; f; f = next) {
        next = f->next;
        csgState.csgfaces++;
        // Made before the merge, which may release f.
        Face* m = mirror ? MirrorFace(f) : nullptr;
        Face*& list = PlaneFaceList(f->planenum);
        list = MergeFaceIntoList(f, list);
        if (m) list = MergeFaceIntoList(m, list);
        list = DropMergedFaces(list);
    }
    csgState.outsidefaces = nullptr;
}

Surface* GroupFacesIntoSurfaces() {
    Surface* surfaces = nullptr;
    for (int i = 0; i < planeTable.numbrushplanes; i++) {
        Face* list = PlaneFaceList(i);
        if (!list) continue;
        csgState.planefaces[i] = nullptr;
        Surface* s = NewSurface();
        s->planenum = i;
        s->faces = list;
        for (const Face* f = list; f; f = f->next) csgState.mergedfaces++;
        ComputeSurfaceBounds(s);
        s->next = surfaces;
        surfaces = s;
    }
    return surfaces;
}

static bool BoxesApart(const Brush* b1, const Brush* b2) {
    for (int i = 0; i < 3; i++) {
        if (b1->mins[i] > b2->maxs[i] || b1->maxs[i] < b2->mins[i]) return true;
    }
    return false;
}

static bool IsLiquidOrSky(int contents) {
    return contents <= CONTENTS_WATER && contents >= CONTENTS_SKY;
}

Surface* CSGFaces(const BrushSet* set) {
    VerboseMessage("---- CSGFaces ----\n");
    ResetCsgState();

    int n = 0;
    for (const Brush* b1 = set->brushes; b1; b1 = b1->next) {
        if (n % 5 == 0) Message("\rCSG Faces:  %i     ", n);
        n++;
        SeedOutsideFaces(b1);

        // Brushes after b1 in the set take precedence on shared coplanar faces.
        bool precedence = false;
        for (const Brush* b2 = set->brushes; b2; b2 = b2->next) {
            if (b2 == b1) {
                precedence = true;
                continue;
            }
            if (BoxesApart(b1, b2)) continue;

            csgState.insidefaces = csgState.outsidefaces;
            csgState.outsidefaces = nullptr;
            for (const Face* f2 = b2->faces; f2; f2 = f2->next)
                ClipInsideFacesByPlane(f2->planenum, f2->planeside, precedence);

            if (b1->contents == CONTENTS_SOLID && IsLiquidOrSky(b2->contents))
                ResolveInsideFaces(b2->contents);
            else
                ResolveInsideFaces(CONTENTS_SOLID);
        }
        StoreOutsideFaces(b1->contents != CONTENTS_SOLID);
    }

    VerboseMessage("\nTotal:  %i\nCSG: Building surfaces\n", n - 1);
    Surface* surfaces = GroupFacesIntoSurfaces();
    VerboseMessage("%5i brushfaces\n", csgState.brushfaces);
    VerboseMessage("%5i csgfaces\n", csgState.csgfaces);
    VerboseMessage("%5i mergedfaces\n", csgState.mergedfaces);
    return surfaces;
}
