/*
 * Builds small trees by hand, runs the emission functions on them and compares the lump counters
 * and records with expected values. The fixture sets up empty lumps with the reserved edge and
 * solid leaf plus a plane table with two usable planes, numbers 5 and 9, which the trees refer to.
 * Clipping tests hand their tree over to EmitClipNodes, which frees it; drawing and plane tests
 * still own theirs afterwards and free it themselves. Lump counters are often set directly, to
 * start at an offset or right at a limit.
 */
#include "7_bspfile/emit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/textures.h"
#include "0_common/messages.h"
#include "2_mapfile/mapfile.h"
#include "testsupport/testsupport.h"

namespace {

// The mark list ends with a null pointer, so the array has one slot more than there are marks.
// Without marks no array is made and markfaces stays as the pool handed the node out.
Node* Leaf(RecordPool& pool, int contents, std::vector<Face*> marks = {}) {
    Node* n = pool.NewNode();
    n->planenum = -1;
    n->contents = contents;
    if (!marks.empty()) {
        n->markfaces = new Face*[marks.size() + 1];
        for (size_t i = 0; i < marks.size(); i++) n->markfaces[i] = marks[i];
        n->markfaces[marks.size()] = nullptr;
    }
    return n;
}

// Leaves outputplanenum unset: a test either runs NumberNodePlanes or sets the number by hand
// before it checks plane numbers in the records.
Node* DecisionNode(RecordPool& pool, int planenum, Node* front, Node* back) {
    Node* n = pool.NewNode();
    n->planenum = planenum;
    n->children[0] = front;
    n->children[1] = back;
    return n;
}

// Both children go before their parent, because the pointers to them are read from the parent's
// record. It must not be used on a tree given to EmitClipNodes, which has already released every
// node.
void FreeNodes(Node* n) {
    if (n->planenum != -1) {
        FreeNodes(n->children[0]);
        FreeNodes(n->children[1]);
    }
    ReleaseNode(n);
}

// The type is passed in and not derived from the normal, so a test can make two planes that differ
// in type alone.
Plane MakePlane(float x, float y, float z, float dist, int type) {
    Plane p;
    p.normal = {x, y, z};
    p.dist = dist;
    p.type = type;
    return p;
}

// Gives each test fresh lumps and a fresh emission state. Only planes 5 and 9 are filled in;
// numbrushplanes is 10 so that both indexes lie inside the table.
class EmitTest : public ::testing::Test {
  protected:
    RecordPool pool;  // first: the records outlive every table below
    BspData bsp;  // the lumps under test
    void SetUp() override {
        ResetMessageState();
        AllocateLumpArrays(bsp);
        StartBSPOutput(bsp);
        planeTable.planes[5] = MakePlane(0, 0, 1, 64, 2);
        planeTable.planes[9] = MakePlane(0.6f, 0.8f, 0, -12.5f, 4);
        planeTable.numbrushplanes = 10;
    }
    EmitState emitState;
    PlaneTable planeTable;
};

// The solid leaf is compared byte by byte with a zeroed record whose contents and visoffset are
// set. The second round starts from arrays filled with other values, so a field that
// StartBSPOutput failed to write would show up.
TEST_F(EmitTest, OutputStartsWithTheReservedEdgeAndSolidLeaf) {
    BspLeaf solid{};
    solid.contents = CONTENTS_SOLID;
    solid.visoffset = -1;
    // Empty arrays, and arrays still holding other records: both records are written whole.
    BspLeaf old;
    // A nonzero pattern in every byte, so that no leftover byte can pass for the expected zeros.
    memset(&old, 0x5A, sizeof old);
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "reused arrays" : "empty arrays");
        if (reused) {
            bsp.edges.assign(3, BspEdge{{7, 9}});
            bsp.leafs.assign(2, old);
            StartBSPOutput(bsp);
        }
        EXPECT_EQ(bsp.numedges, 1);
        EXPECT_EQ(bsp.numleafs, 1);
        ASSERT_GE(bsp.edges.size(), 1u);
        ASSERT_GE(bsp.leafs.size(), 1u);
        EXPECT_EQ(bsp.edges[0].v[0], 0u);
        EXPECT_EQ(bsp.edges[0].v[1], 0u);
        EXPECT_EQ(memcmp(&bsp.leafs[0], &solid, sizeof solid), 0);
    }
}

// Plane 5 occurs twice on one path with plane 9 between. Numbering goes from the root down: 5
// becomes output plane 0, 9 becomes 1, and the lower 5 finds its entry and takes 0 again, so three
// nodes write two planes.
TEST_F(EmitTest, EachEntityWritesItsPlanesOnce) {
    Node* first =
        DecisionNode(pool, 5,
                     DecisionNode(pool, 9, DecisionNode(pool, 5, Leaf(pool, -1), Leaf(pool, -2)),
                                  Leaf(pool, -1)),
                     Leaf(pool, -2));
    NumberNodePlanes(emitState, bsp, planeTable, first);
    ASSERT_EQ(bsp.numplanes, 2);
    EXPECT_EQ(first->outputplanenum, 0);
    EXPECT_EQ(first->children[0]->outputplanenum, 1);
    EXPECT_EQ(first->children[0]->children[0]->outputplanenum, 0);
    EXPECT_EQ(bsp.planes[1].normal.y, 0.8f);
    EXPECT_EQ(bsp.planes[1].dist, -12.5f);
    EXPECT_EQ(bsp.planes[1].type, 4);

    // The next entity gets its own copy of plane 5.
    Node* second = DecisionNode(pool, 5, Leaf(pool, -1), Leaf(pool, -2));
    // The map still holds 0 for plane 5, but numbering now begins at lump size 2. An entry below
    // that belongs to the earlier entity, so the plane is written again as number 2.
    NumberNodePlanes(emitState, bsp, planeTable, second);
    EXPECT_EQ(bsp.numplanes, 3);
    EXPECT_EQ(second->outputplanenum, 2);
    EXPECT_EQ(bsp.planes[2].dist, 64);

    // A lump smaller than before (another level file) meets none of the earlier entries.
    bsp.numplanes = 0;
    // Plane 5 is still mapped to 2 from the call before, which is not below the new start of 0.
    // The entry must be dropped all the same, as the lump no longer reaches that far; the plane is
    // written anew as 0.
    NumberNodePlanes(emitState, bsp, planeTable, second);
    EXPECT_EQ(bsp.numplanes, 1);
    EXPECT_EQ(second->outputplanenum, 0);
    FreeNodes(first);
    FreeNodes(second);
}

// Starts with three records and looks up planes that match, differ in one field, or hold NaN. Five
// of the eight lookups append, at 3 to 7, which makes the final count 8.
TEST_F(EmitTest, OutputPlaneLookupIsExact) {
    // The scan and the index give the same answers, the index also for a record appended
    // behind its back.
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "index" : "scan");
        bsp.numplanes = 3;
        // The counter was set by hand, so the arrays must be brought to that size before the
        // records are stored.
        SizeLumpsToCounters(bsp);
        bsp.planes[0] = MakePlane(0, 0, 1, 64, 2);
        bsp.planes[1] = MakePlane(0, 0, 1, 64, 2);
        bsp.planes[2] = MakePlane(0, -0.0f, 1, 8, 2);
        // Made anew in each round, after the lump has been reset, since an index may only see its
        // lump grow.
        OutputPlaneIndex index(bsp);
        auto find = [&](const Plane& p) {
            return indexed ? index.Find(p) : FindOutputPlane(bsp, p);
        };
        // The float next above 64, the smallest possible difference in dist. It must count as
        // another plane, which rules out any tolerance in the comparison.
        const float nextDist = std::nextafter(64.0f, 100.0f);
        struct Case {
            Plane plane;
            int index;
        };
        const Case cases[] = {
            {MakePlane(0, 0, 1, 64, 2), 0},  // the first of two equal records
            {MakePlane(0, 0, 1, nextDist, 2), 3},
            {MakePlane(0, 0, 1, nextDist, 2), 3},  // now found
            {MakePlane(0, 0, 1, 64, 5), 4},        // type differs
            {MakePlane(0, 0.0001f, 1, 64, 2), 5},  // normal differs
            {MakePlane(0, 0, 1, 8, 2), 2},         // -0 equals 0
            {MakePlane(0, 0, 1, NAN, 2), 6},       // equals nothing
            {MakePlane(0, 0, 1, NAN, 2), 7},
        };
        // The order of the cases matters: each append moves the index that the next missing plane
        // will get.
        for (const Case& c : cases) EXPECT_EQ(find(c.plane), c.index);
        EXPECT_EQ(bsp.numplanes, 8);
        EXPECT_EQ(bsp.planes[3].dist, nextDist);
        // Stored without going through the lookup. The index has to notice the higher counter and
        // take the record in before it answers.
        bsp.planes[bsp.numplanes++] = MakePlane(1, 0, 0, 16, 0);
        EXPECT_EQ(find(MakePlane(1, 0, 0, 16, 0)), 8);
    }
}

// Five clip nodes are taken to exist already, which shows that child links are absolute lump
// indexes: the root is 5 and its front child 6. Leaf children are stored as their negative
// contents, so no record is needed for them.
TEST_F(EmitTest, ClipNodesArePreOrderWithContentsAsChildren) {
    bsp.numclipnodes = 5;
    // plane 5: front plane 9 (front empty, back solid), back water
    Node* tree = DecisionNode(pool, 5, DecisionNode(pool, 9, Leaf(pool, -1), Leaf(pool, -2)),
                              Leaf(pool, -3));
    // Set by hand because NumberNodePlanes is not run here; EmitClipNodes copies these numbers
    // into its records.
    tree->outputplanenum = 0;
    tree->children[0]->outputplanenum = 1;
    tree->faces = pool.NewFace();  // released with the tree
    EmitClipNodes(emitState, bsp, tree);
    // Stores the first clip node of the tree just emitted as the head for hull 1, so it has to
    // follow EmitClipNodes.
    BumpModel(emitState, bsp, 1);

    ASSERT_EQ(bsp.numclipnodes, 7);
    EXPECT_EQ(bsp.clipnodes[5].planenum, 0);
    EXPECT_EQ(bsp.clipnodes[5].children[0], 6);
    EXPECT_EQ(bsp.clipnodes[5].children[1], -3);
    EXPECT_EQ(bsp.clipnodes[6].planenum, 1);
    EXPECT_EQ(bsp.clipnodes[6].children[0], -1);
    EXPECT_EQ(bsp.clipnodes[6].children[1], -2);
    ASSERT_EQ(bsp.nummodels, 1);
    EXPECT_EQ(bsp.models[0].headnode[1], 5);

    // A tree that is one leaf writes no clip node; the head is the next free one.
    EmitClipNodes(emitState, bsp, Leaf(pool, -2));
    BumpModel(emitState, bsp, 2);
    EXPECT_EQ(bsp.numclipnodes, 7);
    EXPECT_EQ(bsp.models[1].headnode[2], 7);
}

// Root: front solid, back a node whose leafs mark faces; P was cut into three pieces.
struct DrawTree {
    // The faces are members, and the leafs only point at them, so this object must outlive any use
    // of the tree. The nodeface chain runs p, p1, p2, while q and r stand alone.
    Face p, p1, p2, q, r;
    Node* root;

    // Output numbers are given by hand in place of a face pass. They are 0, 5 and 6 along the
    // chain of p, 1 for q and 2 for r, so the order of the mark surfaces shows how the chain was
    // followed.
    explicit DrawTree(RecordPool& pool) {
        p.outputnumber = 0;
        p.nodeface = &p1;
        p1.outputnumber = 5;
        p1.nodeface = &p2;
        p2.outputnumber = 6;
        q.outputnumber = 1;
        r.outputnumber = 2;
        Node* inner = DecisionNode(pool, 9, Leaf(pool, -1, {&p, &q}), Leaf(pool, -3, {&r}));
        inner->outputplanenum = 1;
        inner->firstface = 2;
        inner->numfaces = 1;
        inner->mins = {1.5f, 2.5f, 3.5f};
        inner->maxs = {4.9f, 5.9f, 6.9f};
        inner->children[0]->mins = {-7.9f, 0, 0};
        inner->children[0]->maxs = {7.9f, 1, 1};
        root = DecisionNode(pool, 5, Leaf(pool, -2), inner);
        root->numfaces = 2;
        // The fractions lie on both sides of zero to tell truncation from rounding down, and 40000
        // does not fit a signed 16-bit value.
        root->mins = {-0.9f, -12.7f, 40000.5f};
        root->maxs = {12.7f, 0.9f, -40000};
    }
    ~DrawTree() { FreeNodes(root); }
};

// A child that is a leaf is stored as -1 minus its leaf index, so the empty leaf 1 appears as -2
// and the water leaf 2 as -3. Marks p and q give four mark surfaces, as p brings its two pieces
// along, and the water leaf therefore starts at 4.
TEST_F(EmitTest, DrawTreeBecomesNodesLeafsAndMarkSurfaces) {
    DrawTree t(pool);
    // No faces are emitted here; the model's face count is the distance from the model's first
    // face, 0, to this counter.
    bsp.numfaces = 7;
    EmitModel(emitState, bsp, t.root);

    ASSERT_EQ(bsp.numnodes, 2);
    const BspNode& root = bsp.nodes[0];
    EXPECT_EQ(root.children[0], -1);  // solid: the shared leaf 0, no record
    EXPECT_EQ(root.children[1], 1);
    EXPECT_EQ(root.planenum, 0);
    EXPECT_EQ(root.firstface, 0);
    EXPECT_EQ(root.numfaces, 2);
    // Truncated toward zero; the classic file holds them at 16 bits when it is written.
    EXPECT_EQ(std::vector<int>(root.mins, root.mins + 3), (std::vector<int>{0, -12, 40000}));
    EXPECT_EQ(std::vector<int>(root.maxs, root.maxs + 3), (std::vector<int>{12, 0, -40000}));
    const BspNode& inner = bsp.nodes[1];
    EXPECT_EQ(inner.children[0], -2);
    EXPECT_EQ(inner.children[1], -3);
    EXPECT_EQ(inner.planenum, 1);
    EXPECT_EQ(inner.firstface, 2);
    EXPECT_EQ(inner.numfaces, 1);

    ASSERT_EQ(bsp.numleafs, 3);
    const BspLeaf& empty = bsp.leafs[1];
    EXPECT_EQ(empty.contents, CONTENTS_EMPTY);
    EXPECT_EQ(empty.visoffset, -1);
    EXPECT_EQ(empty.mins[0], -7);
    EXPECT_EQ(empty.maxs[0], 7);
    EXPECT_EQ(empty.firstmarksurface, 0);
    EXPECT_EQ(empty.nummarksurfaces, 4);
    EXPECT_EQ(bsp.leafs[2].contents, CONTENTS_WATER);
    EXPECT_EQ(bsp.leafs[2].firstmarksurface, 4);
    EXPECT_EQ(bsp.leafs[2].nummarksurfaces, 1);
    // A marked face, then the pieces along its chain.
    EXPECT_EQ(std::vector<int>(bsp.marksurfaces.begin(), bsp.marksurfaces.begin() + 5),
              (std::vector<int>{0, 5, 6, 1, 2}));

    ASSERT_EQ(bsp.nummodels, 1);
    const BspModel& m = bsp.models[0];
    EXPECT_EQ(m.headnode[0], 0);
    EXPECT_EQ(m.firstface, 0);
    EXPECT_EQ(m.numfaces, 7);
    EXPECT_EQ(m.visleafs, 2);
    // The model's box is the root's box drawn in by 25 on each side: -0.9 + 25 is 24.1, and 0.9 -
    // 25 is -24.1.
    EXPECT_FLOAT_EQ(m.mins[0], 24.1f);
    EXPECT_FLOAT_EQ(m.maxs[1], -24.1f);
}

// The first model leaves 2 nodes and 3 leafs behind. The second adds leaf 3 but no node, so its
// head is 2, the next free node index, and its visleafs counts just its own leaf, not the total.
TEST_F(EmitTest, SingleLeafModelWritesOneLeafAndNoNode) {
    DrawTree world(pool);
    bsp.numfaces = 7;
    EmitModel(emitState, bsp, world.root);
    // Two more faces than when the first model was emitted, so the second model must get faces 7
    // and 8.
    bsp.numfaces = 9;

    Node* leaf = Leaf(pool, -1);
    leaf->mins = {-100, -100, -100};
    leaf->maxs = {100, 100, 100};
    EmitModel(emitState, bsp, leaf);
    EXPECT_EQ(bsp.numnodes, 2);
    ASSERT_EQ(bsp.numleafs, 4);
    EXPECT_EQ(bsp.leafs[3].contents, CONTENTS_EMPTY);
    const BspModel& m = bsp.models[1];
    EXPECT_EQ(m.headnode[0], 2);
    EXPECT_EQ(m.visleafs, 1);
    EXPECT_EQ(m.firstface, 7);  // carried from the previous model
    EXPECT_EQ(m.numfaces, 2);
    EXPECT_EQ(m.mins[2], -75);
    EXPECT_EQ(m.maxs[2], 75);
    FreeNodes(leaf);
}

// Each contents value is tried as the front child beside a solid back child. Every value but solid
// gets a record of its own, leaf 1 stored as -2; solid maps to the shared leaf 0, stored as -1,
// and adds no record.
TEST_F(EmitTest, OnlySolidChildrenShareLeafZero) {
    struct Case {
        int contents;
        int child;
        int leafs;
    };
    const Case cases[] = {{CONTENTS_EMPTY, -2, 2}, {CONTENTS_WATER, -2, 2},
                          {CONTENTS_SLIME, -2, 2}, {CONTENTS_LAVA, -2, 2},
                          {CONTENTS_SKY, -2, 2},   {CONTENTS_SOLID, -1, 1}};
    for (const Case& c : cases) {
        // Starts each case from fresh counters, so that the tree's root is node 0 again and its
        // first own leaf is 1.
        AllocateLumpArrays(bsp);
        StartBSPOutput(bsp);
        Node* tree = DecisionNode(pool, 5, Leaf(pool, c.contents), Leaf(pool, CONTENTS_SOLID));
        EmitModel(emitState, bsp, tree);
        EXPECT_EQ(bsp.nodes[0].children[0], c.child) << "contents " << c.contents;
        EXPECT_EQ(bsp.nodes[0].children[1], -1);
        EXPECT_EQ(bsp.numleafs, c.leafs) << "contents " << c.contents;
        if (c.leafs == 2) {
            EXPECT_EQ(bsp.leafs[1].contents, c.contents);
        }
        FreeNodes(tree);
    }
}

// Each case sets one counter to its limit and then needs one more record. What follows the
// emitting call in a case is reached only when the limit is lifted, and frees the tree there.
TEST_F(EmitTest, LimitsAreFatalBeforeWriting) {
    Face f;
    struct Case {
        const char* message;
        bool lifted;  // by "-bsp2"
        std::function<void()> run;
    };
    const Case cases[] = {
        {LIFTED_LIMIT("numplanes == MAX_MAP_PLANES"), true,
         [this] {
             bsp.numplanes = MAX_MAP_PLANES;
             Node* tree = DecisionNode(pool, 5, Leaf(pool, -1), Leaf(pool, -2));
             NumberNodePlanes(emitState, bsp, planeTable, tree);
             FreeNodes(tree);
         }},
        {LIFTED_LIMIT("numplanes == MAX_MAP_PLANES"), true,
         [this] {
             bsp.numplanes = MAX_MAP_PLANES;
             SizeLumpsToCounters(bsp);  // the scan reads every plane below the counter
             FindOutputPlane(bsp, MakePlane(1, 0, 0, 3, 0));
         }},
        {LIFTED_LIMIT("numclipnodes == MAX_MAP_CLIPNODES"), true,
         [this] {
             bsp.numclipnodes = MAX_MAP_CLIPNODES;
             // Nothing is freed after this call, since EmitClipNodes takes the tree with it.
             EmitClipNodes(emitState, bsp, DecisionNode(pool, 5, Leaf(pool, -1), Leaf(pool, -2)));
         }},
        {"nummodels == MAX_MAP_MODELS\n$", false,
         [this] {
             // The pattern closes right after the message's line break, so no hint about lifting
             // the limit may follow: the model limit holds for the extended format too.
             bsp.nummodels = MAX_MAP_MODELS;
             BumpModel(emitState, bsp, 1);
         }},
        {"nummodels == MAX_MAP_MODELS\n$", false,
         [this] {
             bsp.nummodels = MAX_MAP_MODELS;
             Node* leaf = Leaf(pool, -1);
             EmitModel(emitState, bsp, leaf);
             FreeNodes(leaf);
         }},
        {LIFTED_LIMIT("numnodes == MAX_MAP_NODES"), true,
         [this] {
             bsp.numnodes = MAX_MAP_NODES;
             Node* tree = DecisionNode(pool, 5, Leaf(pool, -1), Leaf(pool, -2));
             EmitModel(emitState, bsp, tree);
             FreeNodes(tree);
         }},
        {LIFTED_LIMIT("numleafs == MAX_MAP_LEAFS"), true,
         [this] {
             // The node goes in first without trouble; the empty leaf is what finds the table
             // full, as the solid one needs no record.
             bsp.numleafs = MAX_MAP_LEAFS;
             Node* tree = DecisionNode(pool, 5, Leaf(pool, -1), Leaf(pool, -2));
             EmitModel(emitState, bsp, tree);
             FreeNodes(tree);
         }},
        {LIFTED_LIMIT("nummarksurfaces == MAX_MAP_MARKSURFACES"), true,
         [this, &f] {
             // One marked face is enough to need a slot past the limit.
             bsp.nummarksurfaces = MAX_MAP_MARKSURFACES;
             Node* leaf = Leaf(pool, -1, {&f});
             EmitModel(emitState, bsp, leaf);
             FreeNodes(leaf);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FATAL(c.run(), c.message);
        if (!c.lifted) continue;
        // The extended tables grow past the classic limit instead.
        RunExtendedThenReset(bsp, c.run);
    }
}

// Emits a one-leaf model, writes the file and loads it back. The two leafs expected are the
// reserved solid one and the model's own.
TEST_F(EmitTest, FinishWritesTheLevelFile) {
    MapData mapData;
    TextureWads wads;
    const std::string path = MakeTempDir("finish") + "/level.bsp";
    testing::internal::CaptureStdout();
    OpenTextureWads(bsp, wads, mapData);  // no world: no wad, an empty texture lump
    Node* leaf = Leaf(pool, -1);
    EmitModel(emitState, bsp, leaf);
    FinishBSPFile(bsp, wads, mapData, path, BspFormat::Version29);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_NE(out.find("--- FinishBSPFile ---\nWriteBSPFile: " + path + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("    0 textures          0\n"), std::string::npos) << out;
    // Clears the lumps before loading, so that the values checked below come from the file and not
    // from the emission above.
    AllocateLumpArrays(bsp);
    LoadBSPFile(bsp, path);
    EXPECT_EQ(bsp.nummodels, 1);
    EXPECT_EQ(bsp.numleafs, 2);
    EXPECT_EQ(bsp.leafs[0].contents, CONTENTS_SOLID);
    EXPECT_EQ(bsp.texdatasize, 0);
    FreeNodes(leaf);
}

}  // namespace
