#include "7_bspfile/faceedges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/emit.h"
#include "0_common/messages.h"
#include "testsupport/testsupport.h"
#include "testsupport/testtrees.h"
#include "4_tree/solidbsp.h"

using testtrees::EmptyLeaf;
using testtrees::FaceNode;

namespace {

Face* MakeFace(RecordPool& pool, const std::vector<Vector3>& points,
               int contents = CONTENTS_EMPTY) {
    Face* f = pool.NewFace();
    f->planenum = 0;
    f->contents[0] = contents;
    f->contents[1] = CONTENTS_SOLID;
    f->numpoints = (int)points.size();
    for (size_t i = 0; i < points.size(); i++) f->points[i] = points[i];
    return f;
}

void ExpectVertex(const BspData& bsp, int index, const Vector3& p) {
    EXPECT_EQ(bsp.vertexes[index].x, p.x) << "vertex " << index;
    EXPECT_EQ(bsp.vertexes[index].y, p.y) << "vertex " << index;
    EXPECT_EQ(bsp.vertexes[index].z, p.z) << "vertex " << index;
}

class FaceEdgeTest : public ::testing::Test {
  protected:
    RecordPool pool;  // first: the records outlive every table below
    BspData bsp;  // the lumps under test
    void SetUp() override {
        ResetMessageState();
        AllocateLumpArrays(bsp);
        bsp.numedges = 1;  // edge 0 is reserved
    }
    FaceEdgeState faceEdgeState;
};

TEST_F(FaceEdgeTest, CoordinatesWithin0001OfAnIntegerSnapToIt) {
    struct Case {
        Vector3 in, stored;
    };
    const Case cases[] = {
        {{10.0004f, 3.9995f, -2.5f}, {10, 4, -2.5f}},
        {{-0.0004f, 7.0011f, 0.5f}, {0, 7.0011f, 0.5f}},
        {{-3.9991f, 100, 2.9989f}, {-4, 100, 2.9989f}},
    };
    for (const Case& c : cases) {
        int v = GetVertex(faceEdgeState, bsp, c.in);
        ExpectVertex(bsp, v, c.stored);
        EXPECT_EQ(GetVertex(faceEdgeState, bsp, c.stored), v) << "the stored point finds itself";
    }
    EXPECT_EQ(bsp.numvertexes, 3);
}

TEST_F(FaceEdgeTest, VertexBucketsUseXAndYWithoutFlooringTheTerms) {
    struct Case {
        Vector3 p;
        int bucket;
    };
    const Case cases[] = {
        {{-8000, -8000, 0}, 0},    {{0, 0, 5000}, 2080},  // 2048 + 32; z is ignored
        {{-8000, -8000.1f, 0}, 0},                        // -0.0004 truncates to 0
        {{-7999.9f, -7755, 0}, 1},                        // 0.0256 + 0.98: the x fraction carries
        {{8000, 0, 0}, 4095},                             // past the table
        {{-9000, 0, 0}, 4095},                            // negative sum
    };
    for (const Case& c : cases) EXPECT_EQ(HashVertex(c.p), c.bucket) << c.p.x << " " << c.p.y;
}

TEST_F(FaceEdgeTest, NearbyPointsMergeOnlyWithinOneBucket) {
    int a = GetVertex(faceEdgeState, bsp, {10, 10, 0});
    EXPECT_EQ(GetVertex(faceEdgeState, bsp, {10.005f, 10.005f, 0.005f}), a);
    EXPECT_NE(GetVertex(faceEdgeState, bsp, {10.011f, 10, 0}), a);

    // Just either side of a bucket boundary, 0.007 apart.
    Vector3 below{0, 249.972f, 0}, above{0, 249.979f, 0};
    ASSERT_NE(HashVertex(below), HashVertex(above));
    EXPECT_NE(GetVertex(faceEdgeState, bsp, below), GetVertex(faceEdgeState, bsp, above));
}

// B's first corner finds A's vertex 0.008 away; its last corner, 0.016 from that one, makes
// a vertex of its own, which the first corner then lies nearer to (newest first): B's
// closing side runs from that vertex to itself.
TEST_F(FaceEdgeTest, AFaceClosesOnTheNearestVertexOnceItsLastCornerMadeOne) {
    Face* a = MakeFace(pool, {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}});
    Face* b = MakeFace(pool, {{0.008f, 0, 0}, {32, -64, 0}, {0.016f, 0, 0}});
    Node* root = FaceNode(pool, {a, b}, EmptyLeaf(pool), EmptyLeaf(pool));
    testing::internal::CaptureStdout();
    MakeFaceEdges(faceEdgeState, bsp, root);
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(bsp.numvertexes, 5);
    ExpectVertex(bsp, 4, {0.016f, 0, 0});
    ASSERT_EQ(b->edges.size(), 3u);
    const int expected[3][2] = {{0, 3}, {3, 4}, {4, 4}};
    for (int i = 0; i < 3; i++) {
        ASSERT_GT(b->edges[(size_t)i], 0) << "side " << i;
        const BspEdge& e = bsp.edges[b->edges[(size_t)i]];
        EXPECT_EQ((int)e.v[0], expected[i][0]) << "side " << i;
        EXPECT_EQ((int)e.v[1], expected[i][1]) << "side " << i;
    }
    FreeTree(root);
}

// Of two vertexes within 0.01 of a point, the newer is its vertex, whichever lies higher.
TEST_F(FaceEdgeTest, APointGetsTheNewestVertexWithin001) {
    struct Case {
        const char* name;
        Vector3 older, newer, point;
    };
    const Case cases[] = {
        {"newer above", {10.494f, 3, 0}, {10.506f, 3, 0}, {10.5f, 3, 0}},
        {"newer below", {10.506f, 3, 0}, {10.494f, 3, 0}, {10.5f, 3, 0}},
        {"apart on y and z", {-7.5f, 20.494f, -0.506f}, {-7.5f, 20.506f, -0.494f},
         {-7.5f, 20.5f, -0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVertexHash(faceEdgeState);
        const int older = GetVertex(faceEdgeState, bsp, c.older);
        const int newer = GetVertex(faceEdgeState, bsp, c.newer);
        ASSERT_NE(older, newer);
        EXPECT_EQ(GetVertex(faceEdgeState, bsp, c.point), newer);
        EXPECT_EQ(GetVertex(faceEdgeState, bsp, c.older), older);
    }
}

TEST_F(FaceEdgeTest, AnEdgeIsSharedOnceInTheOtherDirectionWithEqualContents) {
    const Vector3 p{0, 0, 0}, q{64, 0, 0};
    Face* empty[4];
    for (Face*& f : empty) f = MakeFace(pool, {p, q, {0, 64, 0}});
    Face* water = MakeFace(pool, {p, q, {0, 64, 0}}, CONTENTS_WATER);

    struct Step {
        Face* face;
        bool forward;  // walks p -> q
        int edge;
    };
    const Step steps[] = {
        {empty[0], true, 1},
        {empty[1], true, 2},    // same direction: a new edge with the same vertexes
        {water, false, 3},      // other contents never share
        {empty[2], false, -1},  // the first free edge of the opposite walk
        {empty[3], false, -2},
        {empty[0], false, 4},  // edges 1 and 2 already have their second face
        {water, true, -3},
    };
    for (const Step& s : steps) {
        int e = s.forward ? FindOrAddEdge(faceEdgeState, bsp, p, q, s.face)
                          : FindOrAddEdge(faceEdgeState, bsp, q, p, s.face);
        EXPECT_EQ(e, s.edge) << "step " << (&s - steps);
    }
    EXPECT_EQ(bsp.numedges, 5);
    EXPECT_EQ(bsp.edges[1].v[0], 0);
    EXPECT_EQ(bsp.edges[1].v[1], 1);
    EXPECT_EQ(bsp.edges[3].v[0], 1);
    EXPECT_EQ(bsp.edges[3].v[1], 0);
    for (Face* f : empty) ReleaseFace(f);
    ReleaseFace(water);
}

// Root (plane 7) holds P and Q, which share a side; its front child (plane 3) holds R; its
// back child is a node without faces.
//
//   (0,64) +----+ (64,64)
//          | P  |\ Q
//    (0,0) +----+--+ (128,0)
struct RegionTree {
    Face *p, *q, *r;
    Node *root, *front, *back;

    explicit RegionTree(RecordPool& pool) {
        p = MakeFace(pool, {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}});
        p->planeside = 1;
        p->texturenum = 5;
        q = MakeFace(pool, {{64, 0, 0}, {64, 64, 0}, {128, 0, 0}});
        r = MakeFace(pool, {{0, 0, 64}, {64, 0, 64}, {64, 64, 64}, {0, 64, 64}});
        r->texturenum = 2;
        front = FaceNode(pool, {r}, EmptyLeaf(pool), EmptyLeaf(pool), 3);
        back = FaceNode(pool, {}, EmptyLeaf(pool), EmptyLeaf(pool), 4);
        root = FaceNode(pool, {p, q}, front, back, 7);
    }
    ~RegionTree() { FreeTree(root); }
};

TEST_F(FaceEdgeTest, FaceRecordsFollowTheTreeInPreOrder) {
    RegionTree t(pool);
    testing::internal::CaptureStdout();
    MakeFaceEdges(faceEdgeState, bsp, t.root);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(t.p->edges, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(t.q->edges, (std::vector<int>{-3, 5, 6}));
    EXPECT_EQ(t.r->edges, (std::vector<int>{7, 8, 9, 10}));
    EXPECT_EQ(bsp.numvertexes, 9);

    ASSERT_EQ(bsp.numfaces, 3);
    EXPECT_EQ(t.p->outputnumber, 0);
    EXPECT_EQ(t.q->outputnumber, 1);
    EXPECT_EQ(t.r->outputnumber, 2);
    struct Record {
        int planenum, side, texinfo, firstedge, numedges;
    };
    const Record expected[] = {{7, 1, 5, 0, 4}, {7, 0, 0, 4, 3}, {3, 0, 2, 7, 4}};
    for (int i = 0; i < 3; i++) {
        const BspFace& d = bsp.faces[i];
        EXPECT_EQ(d.planenum, expected[i].planenum) << "face " << i;
        EXPECT_EQ(d.side, expected[i].side) << "face " << i;
        EXPECT_EQ(d.texinfo, expected[i].texinfo) << "face " << i;
        EXPECT_EQ(d.firstedge, expected[i].firstedge) << "face " << i;
        EXPECT_EQ(d.numedges, expected[i].numedges) << "face " << i;
        EXPECT_EQ(d.lightofs, -1);
        for (int s = 0; s < 4; s++) EXPECT_EQ(d.styles[s], 255);
    }
    EXPECT_EQ(std::vector<int>(bsp.surfedges.begin(), bsp.surfedges.begin() + bsp.numsurfedges),
              (std::vector<int>{1, 2, 3, 4, -3, 5, 6, 7, 8, 9, 10}));

    EXPECT_EQ(t.root->firstface, 0);
    EXPECT_EQ(t.root->numfaces, 2);
    EXPECT_EQ(t.front->firstface, 2);
    EXPECT_EQ(t.front->numfaces, 1);
    EXPECT_EQ(t.back->firstface, 3);
    EXPECT_EQ(t.back->numfaces, 0);

    EXPECT_NE(out.find("----- MakeFaceEdges -----\n---- GrowRegions ----\n"
                       "    3 regions\n   11 real marksurfaces\n   10 real edges\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(faceEdgeState.firstmodeledge, 11);
    EXPECT_EQ(faceEdgeState.firstmodelface, 3);
}

TEST_F(FaceEdgeTest, EntitiesShareNeitherVertexesNorEdges) {
    RegionTree world(pool);
    MakeFaceEdges(faceEdgeState, bsp, world.root);

    // Walks P's side (64,64)-(64,0) the other way, as Q did.
    Face* s = MakeFace(pool, {{64, 0, 0}, {64, 64, 0}, {32, 32, 0}});
    Node* model = FaceNode(pool, {s}, EmptyLeaf(pool), EmptyLeaf(pool), 0);
    testing::internal::CaptureStdout();
    MakeFaceEdges(faceEdgeState, bsp, model);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(s->edges, (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(bsp.numvertexes, 12);
    ExpectVertex(bsp, 9, {64, 0, 0});
    EXPECT_EQ(s->outputnumber, 3);
    EXPECT_EQ(bsp.faces[3].firstedge, 11);
    EXPECT_NE(out.find("    1 regions\n    3 real marksurfaces\n    3 real edges\n"),
              std::string::npos)
        << out;
    FreeTree(model);
}

// A grid of size by size quads on several nodes with mixed contents, directions and
// duplicates: plenty of shared, refused and repeated edges.
Node* GridTree(RecordPool& pool, int size) {
    std::vector<Face*> lists[3];
    for (int i = 0; i < size; i++) {
        for (int j = 0; j < size; j++) {
            float x = 16.0f * i, y = 16.0f * j;
            std::vector<Vector3> quad{
                {x, y, 0}, {x, y + 16, 0}, {x + 16, y + 16, 0}, {x + 16, y, 0}};
            if ((i * 3 + j) % 5 == 0) std::swap(quad[1], quad[3]);
            int contents = (i + j * 5) % 7 == 0 ? CONTENTS_WATER : CONTENTS_EMPTY;
            lists[(i + 2 * j) % 3].push_back(MakeFace(pool, quad, contents));
            if ((i * j) % 4 == 1) lists[j % 3].push_back(MakeFace(pool, quad, contents));
        }
    }
    Node* a = FaceNode(pool, lists[1], EmptyLeaf(pool), EmptyLeaf(pool), 1);
    Node* b = FaceNode(pool, lists[2], EmptyLeaf(pool), EmptyLeaf(pool), 2);
    return FaceNode(pool, lists[0], a, b, 0);
}

struct EmittedLumps {
    std::vector<BspEdge> edges;
    std::vector<int32_t> surfedges;
    std::vector<BspFace> faces;
    std::vector<Vector3> vertexes;
};

EmittedLumps CompileGridEntities(RecordPool& pool, BspData& bsp, bool linear) {
    AllocateLumpArrays(bsp);
    bsp.numedges = 1;
    FaceEdgeState faceEdgeState;
    faceEdgeState.linearEdgeSearch = linear;
    // The first entity grows the edge index past its first size; the smaller ones after it
    // reuse the grown table.
    for (int size : {24, 8, 8}) {
        Node* tree = GridTree(pool, size);
        MakeFaceEdges(faceEdgeState, bsp, tree);
        FreeTree(tree);
    }
    return {{bsp.edges.begin(), bsp.edges.begin() + bsp.numedges},
            {bsp.surfedges.begin(), bsp.surfedges.begin() + bsp.numsurfedges},
            {bsp.faces.begin(), bsp.faces.begin() + bsp.numfaces},
            {bsp.vertexes.begin(), bsp.vertexes.begin() + bsp.numvertexes}};
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST_F(FaceEdgeTest, IndexedEdgeSearchGivesTheScansBytes) {
    messageState.verbose = false;
    EmittedLumps indexed = CompileGridEntities(pool, bsp, false);
    EmittedLumps scanned = CompileGridEntities(pool, bsp, true);
    ASSERT_GT(scanned.edges.size(), 100u);
    // Both kinds of result occur, so both paths of the search were taken.
    EXPECT_GT(std::count_if(scanned.surfedges.begin(), scanned.surfedges.end(),
                            [](int e) { return e < 0; }),
              50);
    EXPECT_TRUE(SameBytes(indexed.edges, scanned.edges));
    EXPECT_TRUE(SameBytes(indexed.surfedges, scanned.surfedges));
    EXPECT_TRUE(SameBytes(indexed.faces, scanned.faces));
    EXPECT_TRUE(SameBytes(indexed.vertexes, scanned.vertexes));
}

// Clearing resets every slot in use, also those that moved when the table grew, and only
// the table's keys are found afterwards.
TEST(EdgeIndexTest, ClearFreesEverySlotInUseAfterTheTableGrew) {
    EdgeIndex index;
    for (int keys : {1500, 40}) {
        SCOPED_TRACE(keys);
        for (int i = 0; i < keys; i++) index.Add((uint64_t)i * 7919 + 3, i);
        index.Add(3, keys);  // a second edge of the first key
        EXPECT_EQ(index.links[(size_t)index.Head(3)].edge, 0);
        EXPECT_EQ(index.links[(size_t)index.links[(size_t)index.Head(3)].next].edge, keys);
        EXPECT_EQ(index.Head((uint64_t)(keys - 1) * 7919 + 3), keys - 1);
        EXPECT_EQ(index.Head(4), -1);
        index.Clear();
        auto inUse = [](const EdgeIndex::Slot& s) { return s.key != EdgeIndex::kFreeSlot; };
        EXPECT_EQ(std::count_if(index.slots.begin(), index.slots.end(), inUse), 0);
        EXPECT_GE(index.slots.size(), 4096u);  // grown in the first round, kept in the second
        EXPECT_EQ(index.Head(3), -1);
    }
}

TEST_F(FaceEdgeTest, LimitsAreFatalBeforeWriting) {
    Face* f = MakeFace(pool, {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}});
    f->edges = {1, 2, 3};  // as edge making leaves a face it writes
    Node* node = FaceNode(pool, {f}, EmptyLeaf(pool), EmptyLeaf(pool), 0);
    struct Case {
        const char* message;  // each lifted by "-bsp2"
        std::function<void()> run;
    };
    const Case cases[] = {
        {LIFTED_LIMIT("GetVertex: MAX_MAP_VERTS"),
         [this] {
             bsp.numvertexes = MAX_MAP_VERTS;
             GetVertex(faceEdgeState, bsp, {1, 2, 3});
         }},
        {LIFTED_LIMIT("numedges == MAX_MAP_EDGES"),
         [this, f] {
             bsp.numedges = faceEdgeState.firstmodeledge = MAX_MAP_EDGES;
             FindOrAddEdge(faceEdgeState, bsp, {1, 2, 3}, {4, 5, 6}, f);
         }},
        {LIFTED_LIMIT("MAX_MAP_FACES"),
         [this, node] {
             bsp.numfaces = MAX_MAP_FACES;
             EmitNodeFaces(bsp, node);
         }},
        {LIFTED_LIMIT("numsurfedges == MAX_MAP_SURFEDGES"),
         [this, node] {
             bsp.numsurfedges = MAX_MAP_SURFEDGES;
             EmitNodeFaces(bsp, node);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FATAL(c.run(), c.message);
        // The extended tables grow past the classic limit instead.
        RunExtendedThenReset(bsp, c.run);
    }
    FreeTree(node);
}

}  // namespace

namespace {

// One node holding the faces, its front leaf marking them all; edges, face records and the
// leaf written. Returns the node; the leaf is record 1.
Node* WriteOneNode(RecordPool& pool, FaceEdgeState& faceEdgeState, BspData& bsp,
                   const std::vector<Face*>& faces) {
    Node* leaf = EmptyLeaf(pool);
    leaf->markfaces = new Face*[faces.size() + 1];
    for (size_t i = 0; i < faces.size(); i++) leaf->markfaces[i] = faces[i];
    leaf->markfaces[faces.size()] = nullptr;
    Node* root = FaceNode(pool, faces, leaf, EmptyLeaf(pool), 0);
    testing::internal::CaptureStdout();
    MakeFaceEdges(faceEdgeState, bsp, root);
    bsp.numleafs = 1;
    EmitLeaf(bsp, leaf);
    testing::internal::GetCapturedStdout();
    return root;
}

// Skip and hint faces: no record, no edges, and no leaf marks them.
TEST_F(FaceEdgeTest, UndrawnFacesGetNoRecordEdgeOrMark) {
    Face* wall = MakeFace(pool, {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}});
    Face* skip = MakeFace(pool, {{64, 0, 0}, {64, 64, 0}, {128, 64, 0}, {128, 0, 0}});
    Face* hint = MakeFace(pool, {{128, 0, 0}, {128, 64, 0}, {192, 64, 0}, {192, 0, 0}});
    skip->role = FACE_SKIP;
    hint->role = FACE_HINT;
    Node* root = WriteOneNode(pool, faceEdgeState, bsp, {skip, wall, hint});

    EXPECT_EQ(bsp.numfaces, 1);
    EXPECT_EQ(wall->outputnumber, 0);
    EXPECT_EQ(skip->outputnumber, FACE_NOT_WRITTEN);
    EXPECT_EQ(hint->outputnumber, FACE_NOT_WRITTEN);
    EXPECT_EQ(bsp.numedges, 1 + 4);  // edge 0 is reserved
    EXPECT_EQ(bsp.numvertexes, 4);
    EXPECT_EQ(root->numfaces, 1);
    EXPECT_EQ(bsp.leafs[1].nummarksurfaces, 1);
    FreeTree(root);
}

// A sliver between two real faces: it gets no record, no edges, and no leaf marks it.
TEST_F(FaceEdgeTest, SliverFacesAreNotWritten) {
    Face* big = MakeFace(pool, {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}});
    Face* sliver = MakeFace(pool, {{64, 0, 0}, {64, 64, 0}, {64.0003f, 0, 0}});  // area 0.0096
    Face* small = MakeFace(pool, {{70, 0, 0}, {70, 0.2f, 0}, {70.2f, 0, 0}});     // area 0.02
    Node* root = WriteOneNode(pool, faceEdgeState, bsp, {big, sliver, small});

    EXPECT_EQ(bsp.numfaces, 2);
    EXPECT_EQ(big->outputnumber, 0);
    EXPECT_EQ(sliver->outputnumber, FACE_NOT_WRITTEN);
    EXPECT_EQ(small->outputnumber, 1);
    EXPECT_EQ(bsp.numsurfedges, 7);
    EXPECT_EQ(root->numfaces, 2);
    EXPECT_EQ(bsp.leafs[1].nummarksurfaces, 2);
    EXPECT_EQ(bsp.marksurfaces[bsp.leafs[1].firstmarksurface + 1], 1);
    FreeTree(root);
}

}  // namespace
