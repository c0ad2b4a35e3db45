#include "1_geometry/records.h"

#include <gtest/gtest.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The points are left unset: only the first numpoints are ever read.
TEST(Records, NewFaceHeaderIsZeroExceptPlanenum) {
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

// A released record's block comes back for the next record of its kind and size, as a fresh
// record; other kinds and sizes leave it alone.
TEST(RecordPool, AReleasedBlockIsReusedByItsKindAndSizeOnly) {
    RecordPool pool;
    Face* f = pool.NewFace();
    f->numpoints = 5;
    f->planenum = 3;
    f->edges.assign(4, 7);
    ReleaseFace(f);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(&f->numpoints));
#endif
    Node* n = pool.NewNode();
    EXPECT_NE(static_cast<void*>(n), static_cast<void*>(f));
    Face* again = pool.NewFace();
    EXPECT_EQ(again, f);
    EXPECT_EQ(again->numpoints, 0);
    EXPECT_EQ(again->planenum, -1);
    EXPECT_TRUE(again->edges.empty());
    EXPECT_EQ(pool.Live(), 2u);

    Winding* w = pool.NewWinding(4);
    w->numpoints = 4;
    w->points[3] = {1, 2, 3};
    ReleaseWinding(w);
    Winding* wider = pool.NewWinding(5);
    EXPECT_NE(wider, w);
    Winding* same = pool.NewWinding(4);
    EXPECT_EQ(same, w);
    EXPECT_EQ(same->numpoints, 0);
    EXPECT_EQ(same->capacity, 4);
    EXPECT_EQ(same->points[3].z, 0);

    // Past the shelved sizes a block is made for its own size each time.
    Winding* large = pool.NewWinding(1000);
    large->points[999] = {4, 5, 6};
    ReleaseWinding(large);
    large = pool.NewWinding(2000);
    EXPECT_EQ(large->capacity, 2000);
    large->points[1999] = {4, 5, 6};
    EXPECT_EQ(pool.Live(), 5u);
    // The pool frees the live records and the shelved blocks; the sanitizer build reports a
    // miss.
    ReleaseWinding(wider);
}

// Freeing the shelved blocks leaves the live records alone and the shelves empty: the sanitizer
// build reports a live record freed with them, or a shelved block freed twice.
TEST(RecordPool, FreeingTheShelvedBlocksKeepsTheLiveRecords) {
    RecordPool pool;
    Face* kept = pool.NewFace();
    ReleaseFace(pool.NewFace());
    ReleaseWinding(pool.NewWinding(6));
    pool.FreeShelved();
    kept->numpoints = 4;
    EXPECT_EQ(pool.Live(), 1u);
    ReleaseFace(pool.NewFace());
    ReleaseWinding(pool.NewWinding(6));
    EXPECT_EQ(kept->numpoints, 4);
    EXPECT_EQ(pool.Live(), 1u);
}

// What the pool holds from the system: shelved blocks stay held until FreeShelved, which gives
// back all that holds no record and keeps what a live record was cut with.
TEST(RecordPool, FreeingTheShelvedBlocksGivesBackWhatHoldsNoRecord) {
    RecordPool pool;
    std::vector<Face*> faces;
    for (int i = 0; i < 1000; i++) faces.push_back(pool.NewFace());
    const size_t all = pool.HeldBytes();
    EXPECT_GE(all, 1000 * sizeof(Face));
    Face* kept = faces[500];
    for (Face* f : faces) {
        if (f != kept) ReleaseFace(f);
    }
    EXPECT_EQ(pool.HeldBytes(), all);
    pool.FreeShelved();
    const size_t one = pool.HeldBytes();
    EXPECT_GE(one, sizeof(Face));
    EXPECT_LT(one, all / 4);
    kept->numpoints = 4;
#if !defined(__SANITIZE_ADDRESS__)
    // Blocks cut beside a live record wait for the next records; under the address sanitizer
    // every block stands alone and goes at once.
    Face* beside = pool.NewFace();
    EXPECT_EQ(pool.HeldBytes(), one);
    ReleaseFace(beside);
#endif
    EXPECT_EQ(kept->numpoints, 4);
    ReleaseFace(kept);
    pool.FreeShelved();
    EXPECT_EQ(pool.HeldBytes(), 0u);

    // A winding past the shelved sizes is held while it lives only.
    Winding* large = pool.NewWinding(1000);
    EXPECT_GE(pool.HeldBytes(), 1000 * sizeof(Vector3));
    ReleaseWinding(large);
    EXPECT_EQ(pool.HeldBytes(), 0u);
}

}  // namespace
