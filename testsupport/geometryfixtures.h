// Small geometry builders shared by the tests of the geometry, tree and surface stages:
// faces from point lists, axis-aligned box brushes, list helpers and measures.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "1_geometry/planes.h"
#include "1_geometry/records.h"
#include "1_geometry/winding.h"
#include "testsupport/testsupport.h"


inline Plane MakePlane(const Vector3& normal, float dist) {
    Plane p;
    p.normal = normal;
    p.dist = dist;
    p.type = ClassifyPlaneNormal(normal);
    return p;
}

inline int PlaneIndex(PlaneTable& planeTable, const Vector3& normal, float dist,
                      int* side = nullptr) {
    Plane p;
    p.normal = normal;
    p.dist = dist;
    int s;
    int index = FindOrAddPlane(planeTable, p, &s);
    if (side) *side = s;
    return index;
}

inline Winding* MakeWinding(RecordPool& pool, const std::vector<Vector3>& points) {
    Winding* w = pool.NewWinding((int)points.size());
    for (const Vector3& p : points) w->points[w->numpoints++] = p;
    return w;
}

// A face with the given points on plane (normal, dist), facing along the normal.
inline Face* MakeFace(RecordPool& pool, PlaneTable& planeTable, const std::vector<Vector3>& points,
                      const Vector3& normal, float dist, int texturenum = 0,
                      int contents0 = CONTENTS_EMPTY, int contents1 = CONTENTS_SOLID) {
    Face* f = pool.NewFace();
    f->planenum = PlaneIndex(planeTable, normal, dist, &f->planeside);
    f->texturenum = texturenum;
    f->contents[0] = contents0;
    f->contents[1] = contents1;
    for (const Vector3& p : points) f->points[f->numpoints++] = p;
    return f;
}

// A rectangle on the plane z = z0 from (x0, y0) to (x1, y1), clockwise seen from above.
inline Face* MakeRectZ(RecordPool& pool, PlaneTable& planeTable, float x0, float y0, float x1,
                       float y1, float z0 = 0, int texturenum = 0) {
    return MakeFace(pool, planeTable, {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},
                    {0, 0, 1}, z0, texturenum);
}

// A solid axis-aligned box brush: six outward faces, each the plane's base square clipped
// by the other five.
inline Brush* MakeBox(RecordPool& pool, PlaneTable& planeTable, const Vector3& mins,
                      const Vector3& maxs, int contents = CONTENTS_SOLID, int texturenum = 0) {
    Plane planes[6];
    for (int axis = 0; axis < 3; axis++) {
        planes[axis * 2].normal[axis] = 1;
        planes[axis * 2].dist = maxs[axis];
        planes[axis * 2 + 1].normal[axis] = -1;
        planes[axis * 2 + 1].dist = -mins[axis];
    }
    Brush* b = pool.NewBrush();
    b->contents = contents;
    ResetBounds(b->mins, b->maxs);
    for (int i = 0; i < 6; i++) {
        Winding* w = PlaneBaseWinding(pool, planes[i]);
        for (int j = 0; j < 6 && w; j++) {
            if (j == i) continue;
            Plane back = planes[j];
            Negate3(back.normal);
            back.dist = -back.dist;
            w = ClipWindingByPlane(pool, w, back, false);
        }
        Face* f = pool.NewFace();
        f->planenum = FindOrAddPlane(planeTable, planes[i], &f->planeside);
        f->texturenum = texturenum;
        f->contents[1] = contents;
        for (int k = 0; k < w->numpoints; k++) {
            f->points[f->numpoints++] = w->points[k];
            ExpandBounds(b->mins, b->maxs, w->points[k]);
        }
        ReleaseWinding(w);
        f->next = b->faces;
        b->faces = f;
    }
    return b;
}

inline void FreeFaces(Face* f) {
    while (f) {
        Face* next = f->next;
        ReleaseFace(f);
        f = next;
    }
}

inline void FreeBrush(Brush* b) {
    FreeFaces(b->faces);
    b->faces = nullptr;
    ReleaseBrush(b);
}

inline void FreeSurfaces(Surface* s) {
    while (s) {
        Surface* next = s->next;
        FreeFaces(s->faces);
        ReleaseSurface(s);
        s = next;
    }
}

inline int CountFaces(const Face* f) {
    int n = 0;
    for (; f; f = f->next) n++;
    return n;
}

inline int CountSurfaces(const Surface* s) {
    int n = 0;
    for (; s; s = s->next) n++;
    return n;
}

// Area of a planar polygon, positive when clockwise seen along `facing` (from its front).
inline double FaceArea(const Face* f, const Vector3& facing) {
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < f->numpoints; i++) {
        const Vector3& a = f->points[i];
        const Vector3& b = f->points[(i + 1) % f->numpoints];
        x += (double)a.y * b.z - (double)a.z * b.y;
        y += (double)a.z * b.x - (double)a.x * b.z;
        z += (double)a.x * b.y - (double)a.y * b.x;
    }
    // Counter-clockwise seen from the front gives a positive cross sum along the normal.
    return -(x * facing.x + y * facing.y + z * facing.z) / 2;
}

// The normal a face looks along.
inline Vector3 FaceNormal(const PlaneTable& planeTable, const Face* f) {
    Vector3 n = planeTable.planes[f->planenum].normal;
    if (f->planeside) Negate3(n);
    return n;
}
