#include "1_geometry/records.h"

#include <gtest/gtest.h>

namespace {

TEST(Records, NewFaceIsZeroExceptPlanenum) {
    RecordPool pool;
    Face* f = pool.NewFace();
    EXPECT_EQ(f->planenum, -1);
    EXPECT_EQ(f->next, nullptr);
    EXPECT_EQ(f->nodeface, nullptr);
    EXPECT_EQ(f->planeside, 0);
    EXPECT_EQ(f->texturenum, 0);
    EXPECT_EQ(f->contents[0], 0);
    EXPECT_EQ(f->contents[1], 0);
    EXPECT_EQ(f->outputnumber, 0);
    EXPECT_EQ(f->numpoints, 0);
    for (int i = 0; i < MAXEDGES; i++) {
        EXPECT_EQ(f->points[i].x, 0);
        EXPECT_EQ(f->points[i].y, 0);
        EXPECT_EQ(f->points[i].z, 0);
    }
    EXPECT_TRUE(f->edges.empty());
    ReleaseFace(f);
}

TEST(Records, NewWindingHasItsCapacityZeroed) {
    RecordPool pool;
    Winding* w = pool.NewWinding(4);
    EXPECT_EQ(w->numpoints, 0);
    EXPECT_EQ(w->capacity, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(w->points[i].x, 0);
        EXPECT_EQ(w->points[i].y, 0);
        EXPECT_EQ(w->points[i].z, 0);
    }
    // The points are part of the same block, right after the header.
    EXPECT_EQ(reinterpret_cast<char*>(w->points), reinterpret_cast<char*>(w) + sizeof(Winding));
    ReleaseWinding(w);

    Winding* empty = pool.NewWinding(0);
    EXPECT_EQ(empty->capacity, 0);
    ReleaseWinding(empty);
}

TEST(Records, OtherRecordsStartEmpty) {
    RecordPool pool;
    Surface* s = pool.NewSurface();
    EXPECT_EQ(s->next, nullptr);
    EXPECT_EQ(s->faces, nullptr);
    EXPECT_EQ(s->planenum, 0);
    EXPECT_FALSE(s->planeused);
    EXPECT_EQ(s->maxs.z, 0);

    Node* n = pool.NewNode();
    EXPECT_EQ(n->planenum, 0);
    EXPECT_EQ(n->children[0], nullptr);
    EXPECT_EQ(n->children[1], nullptr);
    EXPECT_EQ(n->markfaces, nullptr);
    EXPECT_EQ(n->portals, nullptr);
    EXPECT_EQ(n->contents, 0);
    EXPECT_EQ(n->visleafnum, 0);

    Portal* p = pool.NewPortal();
    EXPECT_EQ(p->nodes[0], nullptr);
    EXPECT_EQ(p->next[1], nullptr);
    EXPECT_EQ(p->winding, nullptr);

    Brush* b = pool.NewBrush();
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(b->faces, nullptr);
    EXPECT_EQ(b->contents, 0);
    EXPECT_EQ(b->mins.x, 0);

    ReleaseSurface(s);
    ReleaseNode(n);
    ReleasePortal(p);
    ReleaseBrush(b);
}

TEST(Records, ReleasingAnOwnerLeavesItsPartsAlive) {
    // Under the sanitizer build a release that took the parts along fails here.
    RecordPool pool;
    Surface* s = pool.NewSurface();
    s->faces = pool.NewFace();
    s->faces->numpoints = 3;
    Face* f = s->faces;
    ReleaseSurface(s);
    EXPECT_EQ(f->numpoints, 3);
    ReleaseFace(f);

    Portal* p = pool.NewPortal();
    p->winding = pool.NewWinding(4);
    p->winding->numpoints = 4;
    Winding* w = p->winding;
    ReleasePortal(p);
    EXPECT_EQ(w->numpoints, 4);
    ReleaseWinding(w);

    Node* n = pool.NewNode();
    n->planenum = -1;
    n->markfaces = new Face* [2] { pool.NewFace(), nullptr };
    Face* marked = n->markfaces[0];
    ReleaseNode(n);
    EXPECT_EQ(marked->planenum, -1);
    ReleaseFace(marked);
}

TEST(RecordPool, CountsWhatItMadeUntilReleased) {
    RecordPool pool;
    Winding* w = pool.NewWinding(3);
    Face* f = pool.NewFace();
    Surface* s = pool.NewSurface();
    Node* n = pool.NewNode();
    Portal* p = pool.NewPortal();
    Brush* b = pool.NewBrush();
    BrushSet* set = pool.NewBrushSet();
    EXPECT_EQ(w->capacity, 3);
    EXPECT_EQ(f->planenum, -1);
    EXPECT_EQ(set->brushes, nullptr);
    EXPECT_EQ(pool.Live(), 7u);

    // Made by another pool: counted there only, and released without either.
    RecordPool other;
    Node* elsewhere = other.NewNode();
    EXPECT_EQ(pool.Live(), 7u);
    EXPECT_EQ(other.Live(), 1u);
    ReleaseNode(elsewhere);
    EXPECT_EQ(other.Live(), 0u);
    EXPECT_EQ(pool.Live(), 7u);

    // Released first, middle and last of the list, in that order.
    ReleaseBrushSet(set);
    EXPECT_EQ(pool.Live(), 6u);
    ReleaseSurface(s);
    EXPECT_EQ(pool.Live(), 5u);
    ReleaseWinding(w);
    EXPECT_EQ(pool.Live(), 4u);

    // What is left goes with the pool, each record alone: the brush's face and the node's
    // marks (its own array) included, with what they own. The sanitizer build reports a miss.
    b->faces = f;
    f->edges.assign(8, 1);
    n->markfaces = new Face* [2] { f, nullptr };
    p->nodes[0] = n;
    EXPECT_EQ(pool.Live(), 4u);
}

TEST(RecordPool, ARecordCopyCopiesNoLink) {
    RecordPool pool;
    Face* f = pool.NewFace();
    Face* copy = pool.NewFace();
    f->numpoints = 3;
    *copy = *f;
    EXPECT_EQ(copy->numpoints, 3);
    ReleaseFace(f);
    EXPECT_EQ(pool.Live(), 1u);
    ReleaseFace(copy);
    EXPECT_EQ(pool.Live(), 0u);
}

TEST(RecordPool, ReleasingAnOwnerReleasesItsPooledParts) {
    RecordPool pool;
    BrushSet* set = pool.NewBrushSet();
    set->brushes = pool.NewBrush();
    set->brushes->next = pool.NewBrush();
    set->brushes->faces = pool.NewFace();
    set->brushes->faces->next = pool.NewFace();
    EXPECT_EQ(pool.Live(), 5u);
    ReleaseBrushSet(set);
    EXPECT_EQ(pool.Live(), 0u);
}

}  // namespace
