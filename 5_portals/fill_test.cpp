/*
 * Runs the outside fill on small worlds and compares the return value, leaf contents, occupants,
 * printed report and leak files with expected ones. A walled room built from brushes covers
 * sealed, leaking and sky-holed levels; a hand-linked chain of leafs pins the leak files byte for
 * byte; and portal graphs check the order of the flood and its depth. In the room tests the order
 * is fixed: build the tree, portalize it, set the entities, then capture stdout around
 * FillOutside. The fixture's fill state, options and leak summary are shared by the steps of a
 * test, so tests that loop over several worlds call ResetState first. Records made by hand are
 * released by the test that made them.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "testsupport/testsupport.h"
#include "testsupport/testtrees.h"
#include "testsupport/trailcheck.h"

using namespace testtrees;

namespace {

// Banner line that opens and closes the expected leak report in LeakMessages.
const char kBang[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";

// The room: inside -48..48 on every axis, walls 16 thick, so the brushes reach +-64 and the
// box +-88. The inside is a single leaf.
class RoomFillTest : public PortalStageTest {
  protected:
    TestWorld world;
    // Faces made by NewTestFace. The test owns them, so they must be off every leaf's own face
    // list before the tree is released.
    std::vector<Face*> faces;

    // The tree goes first and the faces after it, so no leaf is left holding a mark list with
    // released faces.
    void TearDown() override {
        world.Release();
        for (Face* f : faces) ReleaseFace(f);
    }

    // open is the index of the wall to replace, -1 for none; 1 is the +x wall. openContents is
    // what stands in its place, empty for a plain hole. Portalizing comes last because it works on
    // the finished tree and FillOutside needs its portals.
    void BuildRoom(int open = -1, int openContents = CONTENTS_EMPTY) {
        world.brushes = RoomWalls({-48, -48, -48}, {48, 48, 48}, 16, open, openContents);
        world.Build(pool, planeTable);
        brushes = &world.set;
        PortalizeWorld(pool, portalState, planeTable, brushes, world.head);
    }

    // Judged by the leaf's center, so a wall leaf counts as neither outside nor interior: a slab
    // from x = 48 to 64 has its center at 56, within 64 but beyond 48. A slab from 64 to 88 has
    // its center at 76 and is outside.
    static bool IsOutside(const Node* leaf) {
        Vector3 c = Center(leaf->mins, leaf->maxs);
        return !Inside(c, {-64, -64, -64}, {64, 64, 64});
    }
    static bool IsInterior(const Node* leaf) {
        return Inside(Center(leaf->mins, leaf->maxs), {-48, -48, -48}, {48, 48, 48});
    }

    // Snapshot taken before the fill, keyed by leaf, so that a later comparison shows exactly
    // which leafs changed.
    std::map<Node*, int> ContentsOfLeafs() {
        std::map<Node*, int> contents;
        for (Node* leaf : Leafs(world.head)) contents[leaf] = leaf->contents;
        return contents;
    }

    // Three points make the face count as a real one; a drop to 0 then shows that the fill emptied
    // it.
    Face* NewTestFace() {
        Face* f = pool.NewFace();
        f->numpoints = 3;
        faces.push_back(f);
        return f;
    }

    // Every leaf sees a face of its own.
    std::map<Node*, Face*> GiveEveryLeafAFace() {
        std::map<Node*, Face*> own;
        for (Node* leaf : Leafs(world.head)) {
            own[leaf] = NewTestFace();
            // The mark list ends at a null pointer, hence two slots for one face.
            leaf->markfaces = new Face* [2] { own[leaf], nullptr };
        }
        return own;
    }
};

TEST_F(RoomFillTest, SealedRoomIsFilledFromOutside) {
    BuildRoom();
    // Entity 0 is the world, so the first origin given here becomes entity 1, the occupant
    // expected below.
    SetEntities(mapData, {{10, 5, 3}});
    std::map<Node*, int> before = ContentsOfLeafs();
    std::map<Node*, Face*> own = GiveEveryLeafAFace();
    int outsideLeafs = 0;
    for (auto& [leaf, contents] : before) outsideLeafs += IsOutside(leaf);
    // Guards the test against passing on a tree that has hardly any outside to fill.
    ASSERT_GT(outsideLeafs, 6);
    // Set before the fill because the expected output below includes the outleafs count line.
    messageState.verbose = true;

    ::testing::internal::CaptureStdout();
    bool filled = FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                              world.head, options);
    std::string out = CapturedStdout();

    EXPECT_TRUE(filled);
    for (auto& [leaf, contents] : before) {
        SCOPED_TRACE(::testing::Message() << "leaf at " << Center(leaf->mins, leaf->maxs).x << " "
                                          << Center(leaf->mins, leaf->maxs).y << " "
                                          << Center(leaf->mins, leaf->maxs).z);
        if (IsInterior(leaf)) {
            EXPECT_EQ(leaf->contents, CONTENTS_EMPTY);
            EXPECT_EQ(leaf->occupant, 1);
            EXPECT_EQ(own[leaf]->numpoints, 3) << "a face seen from inside survives";
        } else {
            // This branch takes the wall leafs as well as the outside ones: walls were solid
            // before the fill, outside leafs became solid through it, and the faces seen from
            // either are emptied.
            EXPECT_EQ(leaf->contents, CONTENTS_SOLID);
            EXPECT_EQ(own[leaf]->numpoints, 0);
        }
    }
    // The first flood looks for a leak and the second one fills. Both enter the same leafs and the
    // counter is not reset between them.
    EXPECT_EQ(fillState.outleafs, 2 * outsideLeafs) << "both passes count";
    char outleafsLine[32];
    snprintf(outleafsLine, sizeof(outleafsLine), "%4i outleafs\n", 2 * outsideLeafs);
    EXPECT_EQ(out, std::string("\n----- FillOutside ----\n") + outleafsLine);
    EXPECT_FALSE(leakSummary.leakFound);
    // The trail file is opened before the flood in the drawing hull, so it exists even without a
    // leak and stays empty. The portal list needs bspleak.
    EXPECT_TRUE(FileExists(options.pointFileName));
    EXPECT_EQ(ReadFileText(options.pointFileName), "");
    EXPECT_FALSE(FileExists(options.leakPortalFileName));
}

TEST_F(RoomFillTest, SealedRoomWithBspleakWritesZeroCount) {
    options.bspleak = true;
    BuildRoom();
    SetEntities(mapData, {{10, 5, 3}});
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                            world.head, options));
    CapturedStdout();
    // With nothing traced the file holds just its count line. That line ends in "\r\n", while the
    // portal lines that follow it after a leak end in "\n" alone.
    EXPECT_EQ(ReadFileText(options.leakPortalFileName), "          0\r\n");
    EXPECT_EQ(ReadFileText(options.pointFileName), "");
}

// A face seen from both an inside and an outside leaf looks into solid after the fill.
TEST_F(RoomFillTest, FaceSharedWithAnOutsideLeafIsEmptied) {
    BuildRoom();
    SetEntities(mapData, {{10, 5, 3}});
    Face* shared = NewTestFace();
    Face* leafFace = NewTestFace();
    Node* interior = nullptr;
    Node* outside = nullptr;
    // The room has one interior leaf; of the outside leafs the first in list order is taken, as
    // any of them gets filled.
    for (Node* leaf : Leafs(world.head)) {
        if (IsInterior(leaf)) interior = leaf;
        if (IsOutside(leaf) && !outside) outside = leaf;
    }
    ASSERT_TRUE(interior && outside);
    // Both leafs list the same face. The interior leaf stays empty, so a face count of 0
    // afterwards can come only from the outside leaf turned solid.
    interior->markfaces = new Face* [2] { shared, nullptr };
    outside->markfaces = new Face* [2] { shared, nullptr };
    // A face on the leaf's own list, apart from the mark list, to check that filling a leaf also
    // drops that list.
    outside->faces = leafFace;

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                            world.head, options));
    CapturedStdout();
    EXPECT_EQ(shared->numpoints, 0);
    EXPECT_EQ(outside->faces, nullptr);
    outside->faces = nullptr;  // released with the test's faces, not the tree
}

// The room's missing wall has its outer face at x = 64: the last portal before the outside.
std::string LeakMessages(const FillOptions& options, const std::string& origin, bool bspleak,
                         const std::string& exit = "  64,   0,   0") {
    // Builds the whole expected report. The coordinates are passed as text because the report pads
    // each to four columns, as in "  10,   5,   3". bspleak is a parameter of its own and adds the
    // portal file line. The file lines are expected in every hull, though a clipping hull writes
    // no file; the picture line is expected in hull 0 alone.
    std::string text = "\n----- FillOutside ----\n";
    text += kBang;
    text += "A leak occurred and reached occupant at: (" + origin + ")\n";
    text += "\tNo filling performed\n";
    text += "Leak .pts file written to " + options.pointFileName + "\n";
    if (bspleak) text += "Leak .por file written to " + options.leakPortalFileName + "\n";
    // The entities set by these tests have neither a classname nor a source line, which gives this
    // wording and the 0.
    text += "Leak from an entity without classname (source line 0), out of the level at (" + exit +
            ")\n";
    if (options.hullnum == 0)
        text += "Leak picture written to " + options.leakPictureFileName + "\n";
    text += kBang;
    return text;
}

TEST_F(RoomFillTest, LeakyRoomReportsAndFillsNothing) {
    for (bool bspleak : {false, true}) {
        SCOPED_TRACE(bspleak);
        // Each round needs fresh state: the leak flag and the files of the round before would
        // otherwise satisfy the checks of this one.
        ResetState();
        options.bspleak = bspleak;
        BuildRoom(1);  // no +x wall
        SetEntities(mapData, {{10, 5, 3}});
        std::map<Node*, int> before = ContentsOfLeafs();

        ::testing::internal::CaptureStdout();
        bool filled = FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                                  world.head, options);
        std::string out = CapturedStdout();

        EXPECT_FALSE(filled);
        EXPECT_EQ(out, LeakMessages(options, "  10,   5,   3", bspleak));
        // A leak ends the run after the searching flood, before any leaf is turned solid.
        EXPECT_EQ(ContentsOfLeafs(), before);
        EXPECT_TRUE(leakSummary.leakFound);
        EXPECT_TRUE(Near(leakSummary.leakOrigin, {10, 5, 3}));
        EXPECT_FALSE(ParsePoints(ReadFileText(options.pointFileName)).empty());
        EXPECT_EQ(FileExists(options.leakPortalFileName), bspleak);
        // Released inside the loop because the next round's BuildRoom reuses the same world
        // object.
        world.Release();
    }
}

// Two entities in the leaking inside: the later one is the occupant reported.
TEST_F(RoomFillTest, LaterEntityInTheSameLeafIsReported) {
    BuildRoom(1);
    // Both origins fall into the single inside leaf. Entities are placed in order and each placing
    // overwrites the occupant, so entity 2 remains.
    SetEntities(mapData, {{10, 5, 3}, {-20, 7, 1}});
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                             world.head, options));
    std::string out = CapturedStdout();
    EXPECT_EQ(out, LeakMessages(options, " -20,   7,   1", false));
    EXPECT_TRUE(Near(leakSummary.leakOrigin, {-20, 7, 1}));
}

TEST_F(RoomFillTest, BackdrawZeroTracesNothing) {
    options.bspleak = true;
    // The leak is still found and reported, but the trace allowance is used up from the start. The
    // listing of the occupied leaf's portals comes with the first trace, so it is missing as well.
    options.backdraw = 0;
    BuildRoom(1);
    SetEntities(mapData, {{10, 5, 3}});
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                             world.head, options));
    EXPECT_EQ(CapturedStdout(), LeakMessages(options, "  10,   5,   3", true));
    EXPECT_EQ(ReadFileText(options.pointFileName), "");
    EXPECT_EQ(ReadFileText(options.leakPortalFileName), "          0\r\n");
}

// The clipping hulls print the same report but touch no file.
TEST_F(RoomFillTest, ClippingHullLeakWritesNoFile) {
    options.bspleak = true;
    // Any hull but 0 is a clipping hull; bspleak stays on to show that the hull number alone is
    // enough to suppress the portal file.
    options.hullnum = 1;
    BuildRoom(1);
    SetEntities(mapData, {{10, 5, 3}});
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                             world.head, options));
    EXPECT_EQ(CapturedStdout(), LeakMessages(options, "  10,   5,   3", true));
    EXPECT_FALSE(FileExists(options.pointFileName));
    EXPECT_FALSE(FileExists(options.leakPortalFileName));
    EXPECT_TRUE(fillState.firstTrace) << "the drawing hull still traces later";
}

// The flood never enters sky, so a hole into sky is no leak; an entity in the sky is placed
// but never reached.
TEST_F(RoomFillTest, SkyHoleIsNotALeak) {
    // The second origin lies in the middle of the opened wall, which spans x = 48 to 64, and so in
    // the sky itself.
    const Vector3 origins[] = {{10, 5, 3}, {56, 0, 0}};
    for (const Vector3& origin : origins) {
        SCOPED_TRACE(origin.x);
        ResetState();
        BuildRoom(1, CONTENTS_SKY);
        SetEntities(mapData, {origin});
        ::testing::internal::CaptureStdout();
        bool filled = FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                                  world.head, options);
        std::string out = CapturedStdout();
        EXPECT_TRUE(filled) << out;
        EXPECT_FALSE(leakSummary.leakFound);
        // Looked up after the fill: the tree keeps its splits, and only the contents of its leafs
        // change.
        Node* leaf = FindLeafForPoint(planeTable, world.head, origin);
        EXPECT_EQ(leaf->occupant, 1);
        EXPECT_NE(leaf->contents, CONTENTS_SOLID);
        int sky = 0;
        for (Node* l : Leafs(world.head)) sky += l->contents == CONTENTS_SKY;
        EXPECT_GT(sky, 0) << "sky leafs are never filled";
        world.Release();
    }
}

// One set of entity origins and whether at least one of them should be placed. The hull number
// matters because the failure message prints it.
struct PlacementCase {
    std::vector<Vector3> origins;
    int hullnum;
    bool placed;
};

class PlacementTest : public RoomFillTest, public ::testing::WithParamInterface<PlacementCase> {};

// Origins within 0.001 of zero count as missing; a solid leaf takes no entity.
TEST_P(PlacementTest, OnlyEntitiesInOpenLeafsArePlaced) {
    const PlacementCase& c = GetParam();
    options.hullnum = c.hullnum;
    BuildRoom();
    SetEntities(mapData, c.origins);
    std::map<Node*, int> before = ContentsOfLeafs();

    ::testing::internal::CaptureStdout();
    bool filled = FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                              world.head, options);
    std::string out = CapturedStdout();

    EXPECT_EQ(filled, c.placed);
    // The room is sealed, so a placed entity means a successful fill, which other tests check in
    // detail. What follows describes the refusal.
    if (c.placed) return;
    EXPECT_EQ(out, "\n----- FillOutside ----\nHullnum " + std::to_string(c.hullnum) +
                       ": No entities in empty space -- no filling performed\n");
    EXPECT_EQ(ContentsOfLeafs(), before);
    // An occupant of 0 means nobody: entity numbers for placing start at 1.
    for (Node* leaf : Leafs(world.head)) EXPECT_EQ(leaf->occupant, 0);
    // The fill gives up before it opens its files, unlike a sealed room, which leaves an empty
    // trail file behind.
    EXPECT_FALSE(FileExists(options.pointFileName));
}

// The world alone; an origin inside the room but at 0 (or within 0.001 of it); just beyond
// that; in the +x wall; combinations, in the clipping hulls as well.
INSTANTIATE_TEST_SUITE_P(Origins, PlacementTest,
                         ::testing::Values(PlacementCase{{}, 0, false},
                                           PlacementCase{{{0, 0, 0}}, 0, false},
                                           PlacementCase{{{0.0009f, -0.00099f, 0.0005f}}, 0, false},
                                           PlacementCase{{{0.002f, 0, 0}}, 0, true},
                                           PlacementCase{{{56, 0, 0}}, 0, false},
                                           PlacementCase{{{0, 0, 0}, {56, 0, 0}}, 2, false},
                                           PlacementCase{{{56, 0, 0}, {10, 5, 3}}, 1, true}));

TEST_F(RoomFillTest, TrailLeadsFromTheEntityToTheOutside) {
    options.bspleak = true;
    // The spacing is also read by the trail check, which gets the same options.
    options.pointdistance = 4;
    BuildRoom(1);
    const Vector3 entity = {10, 5, 3};
    SetEntities(mapData, {entity});
    ::testing::internal::CaptureStdout();
    ASSERT_FALSE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                             world.head, options));
    CapturedStdout();
    ExpectTrailFromEntityToOutside(portalState, planeTable, world.head, entity, options);
}

// Byte for byte: a three-leaf chain from the outside to the occupied leaf.
//
//   outside -pOut- A -p5 (x=-6)- C -p2 (x=0)- B (occupied, entity at 8 0 0)
//   B also touches a water leaf W (p3, a triangle) and a solid leaf S (p4).
class LeakFilesTest : public PortalStageTest {
  protected:
    // b, c and a hang in the tree under head. w and s are reached through portals alone, so
    // TearDown has to release them separately.
    Node *a, *b, *c, *w, *s, *head;
    std::vector<Portal*> portals;

    // Linking puts a portal at the head of both leafs' lists, so the order of the Link calls in
    // SetUp decides the flood order and the order of lines in the files.
    Portal* Link(Node* front, Node* back, const std::vector<Vector3>& points) {
        Portal* p = pool.NewPortal();
        p->winding = MakeWinding(pool, points);
        LinkPortalToNodes(p, front, back);
        portals.push_back(p);
        return p;
    }

    void SetUp() override {
        PortalStageTest::SetUp();
        options.pointdistance = 3;
        a = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
        b = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
        c = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
        w = MakeLeaf(pool, CONTENTS_WATER, {}, {});
        s = MakeLeaf(pool, CONTENTS_SOLID, {}, {});
        // Points with x above 0 fall into b, those from there down to just above -6 into c, and
        // the rest into a. The entity at x = 8 therefore occupies b.
        head = MakeSplit(pool, AxialPlane(planeTable, 0, 0), b,
                         MakeSplit(pool, AxialPlane(planeTable, 0, -6), c, a));
        // Lists (head first): A [p5, pOut]; C [p2, p5]; B [p2, p4, p3].
        Link(a, &portalState.outsidenode, {{-10, -1, -1}, {-10, 1, -1}, {-10, 1, 1}});
        // A square with sides of 2, below the spacing of 3, so that its edges leave no trail
        // points.
        Link(c, a, {{-6, -1, -1}, {-6, 1, -1}, {-6, 1, 1}, {-6, -1, 1}});
        Link(b, w, {{4, 4, 0}, {8, 4, 0}, {8, 4, 3}});
        // Solid lies behind this portal, so it is expected to be missing from the leaf's portal
        // listing, which counts 2 and not 3.
        Link(b, s, {{4, -4, 0}, {8, -4, 0}, {8, -4, 3}});
        Link(b, c, {{0, -4, -4}, {0, 4, -4}, {0, 4, 4}, {0, -4, 4}});
        SetEntities(mapData, {{8, 0, 0}});
    }
    void TearDown() override {
        for (Portal* p : portals) {
            ReleaseWinding(p->winding);
            ReleasePortal(p);
        }
        FreeTree(head);
        ReleaseNode(w);
        ReleaseNode(s);
    }
};

// The corners of p2 as they stand on one line of the ".por" file, with a space after each number,
// the last included.
const char kP2[] =
    "0.000000 -4.000000 -4.000000 0.000000 4.000000 -4.000000 "
    "0.000000 4.000000 4.000000 0.000000 -4.000000 4.000000 ";
// Each edge runs from a point back to the one before it, and the first point's edge goes to the
// last point. An edge of p2 is 8 long: at spacing 3 the remaining length is 8, then 5, then 2,
// which gives two points per edge. The first edge thus starts at (0, -4, -4) and steps up in z to
// -1.
const char kP2Edges[] =
    "0.000000 -4.000000 -4.000000\n0.000000 -4.000000 -1.000000\n"
    "0.000000 4.000000 -4.000000\n0.000000 1.000000 -4.000000\n"
    "0.000000 4.000000 4.000000\n0.000000 4.000000 1.000000\n"
    "0.000000 -4.000000 4.000000\n0.000000 -1.000000 4.000000\n";
// The triangle's last edge is exactly 3 long and writes nothing.
const char kP3Edges[] = "4.000000 4.000000 0.000000\n8.000000 4.000000 0.000000\n";
// The run from the entity at x = 8 to the center of p2 at x = 0: points at 8 and 5, and none at 2,
// where less than one spacing remains.
const char kEntityRun[] = "8.000000 0.000000 0.000000\n5.000000 0.000000 0.000000\n";
// The occupied leaf's block: the entity's origin, the number of listed portals, then one line per
// portal with its point count and points, in list order p2, p3.
const char kLeakLeafLines[] =
    "8.000000 0.000000 0.000000\n"
    "2\n"
    "4 0.000000 -4.000000 -4.000000 0.000000 4.000000 -4.000000 "
    "0.000000 4.000000 4.000000 0.000000 -4.000000 4.000000 \n"
    "3 4.000000 4.000000 0.000000 8.000000 4.000000 0.000000 8.000000 4.000000 3.000000 \n";

TEST_F(LeakFilesTest, BspleakFilesByteForByte) {
    options.bspleak = true;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                             head, options));
    CapturedStdout();

    // After the leaf's block comes one line per traced portal: its center, point count and points,
    // from the occupied leaf outward. The chain has three portals but the count is 2, because the
    // flood starts inside leaf A and never passes through pOut to get there.
    EXPECT_EQ(ReadFileText(options.leakPortalFileName),
              std::string("          2\r\n") + kLeakLeafLines + "0.000000 0.000000 0.000000 4 " +
                  kP2 + "\n" +
                  "-6.000000 0.000000 0.000000 4 -6.000000 -1.000000 -1.000000 "
                  "-6.000000 1.000000 -1.000000 -6.000000 1.000000 1.000000 "
                  "-6.000000 -1.000000 1.000000 \n");
    // p5's edges are shorter than the spacing; its center segment back to p2 gives one point.
    EXPECT_EQ(ReadFileText(options.pointFileName), std::string(kP2Edges) + kP3Edges + kEntityRun +
                                                       kP2Edges + "-6.000000 0.000000 0.000000\n");
    EXPECT_EQ(fillState.portalLineCount, 2);
}

TEST_F(LeakFilesTest, BackdrawLimitsTheTracedPortals) {
    options.bspleak = true;
    options.backdraw = 1;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                             head, options));
    CapturedStdout();
    // One portal is allowed, and the tracing starts at the occupied leaf, so p2 is kept while p5
    // loses both its line here and its point in the trail.
    EXPECT_EQ(ReadFileText(options.leakPortalFileName),
              std::string("          1\r\n") + kLeakLeafLines + "0.000000 0.000000 0.000000 4 " +
                  kP2 + "\n");
    EXPECT_EQ(ReadFileText(options.pointFileName),
              std::string(kP2Edges) + kP3Edges + kEntityRun + kP2Edges);
}

TEST_F(LeakFilesTest, WithoutBspleakOnlyTheTrail) {
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                             head, options));
    CapturedStdout();
    EXPECT_FALSE(FileExists(options.leakPortalFileName));
    // p2's edges appear once, from the leaf's listing. The edges of traced portals go into the
    // trail only with bspleak, while the runs between centers are always part of it.
    EXPECT_EQ(ReadFileText(options.pointFileName),
              std::string(kP2Edges) + kP3Edges + kEntityRun + "-6.000000 0.000000 0.000000\n");
}

TEST_F(LeakFilesTest, UnopenableFilesAreFatal) {
    options.pointFileName = dir + "/missing/level.pts";
    EXPECT_FATAL(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                             head, options),
                 "Couldn't open .*/missing/level.pts");
    // The trail is opened first, so its name must be good again for the failure to come from the
    // portal file.
    options.pointFileName = dir + "/level.pts";
    options.bspleak = true;
    options.leakPortalFileName = dir + "/missing/level.por";
    EXPECT_FATAL(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                             head, options),
                 "Couldn't open .*/missing/level.por");
}

// With fatal errors thrown (fuzzing), a flood that fails after opening the trail leaves it
// open; the pass's fill state closes it when it is replaced or goes.
TEST_F(LeakFilesTest, ThrownFatalErrorLeavesNoLeakFileOpen) {
    options.bspleak = true;
    options.leakPortalFileName = dir + "/missing/level.por";
    // Counted before any fill, as the level to which both ways of closing must return.
    const int before = OpenFileDescriptors();
    SetFatalErrorThrows(true);
    auto failingFill = [&](FillState& fill) {
        ::testing::internal::CaptureStdout();
        EXPECT_THROW(FillOutside(fill, portalState, planeTable, mapData, leakSummary, brushes, head,
                                 options),
                     FatalErrorExit);
        // The capture has to end before the descriptors are counted, because a running capture
        // holds one of its own.
        CapturedStdout();
        EXPECT_EQ(OpenFileDescriptors(), before + 1) << "the trail is open";
    };
    failingFill(fillState);
    fillState = FillState{};
    EXPECT_EQ(OpenFileDescriptors(), before) << "replaced";
    {
        FillState pass;
        failingFill(pass);
    }
    EXPECT_EQ(OpenFileDescriptors(), before) << "destroyed";
    // The switch outlives this test, so it is put back for the tests that follow.
    SetFatalErrorThrows(false);
}

TEST_F(LeakFilesTest, NoLeakLeafIsFatal) {
    EXPECT_FATAL(WriteLeakLeafPortals(fillState, nullptr, options), "No leak node!!! aborting...");
}

// A segment, its spacing and the points the trail should get, in order; an empty list means that
// nothing is written.
struct SegmentCase {
    Vector3 a, b;
    float pointdistance;
    std::vector<Vector3> points;
};

class TrailSegmentTest : public PortalStageTest,
                         public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(TrailSegmentTest, PointsFromTheStartNeverTheEnd) {
    const SegmentCase& c = GetParam();
    options.pointdistance = c.pointdistance;
    FILE* f = fopen(options.pointFileName.c_str(), "w");
    ASSERT_NE(f, nullptr);
    WriteTrailSegment(f, c.a, c.b, options.pointdistance);
    fclose(f);
    std::vector<Vector3> pts = ParsePoints(ReadFileText(options.pointFileName));
    // The sizes must agree before the loop indexes both lists by the same i.
    ASSERT_EQ(pts.size(), c.points.size());
    for (size_t i = 0; i < pts.size(); i++) EXPECT_TRUE(Near(pts[i], c.points[i])) << i;
}

// A point is written while the remaining length is greater than the spacing. From 0 to 10 by 2 the
// remainders 10, 8, 6 and 4 give points at 0, 2, 4 and 6; at 8 only 2 remain, which is not
// greater. The segment to (3, 4, 0) is 5 long, so a spacing of 1.25 moves by (0.75, 1, 0), and the
// remainders 5, 3.75 and 2.5 give three points.
INSTANTIATE_TEST_SUITE_P(
    Segments, TrailSegmentTest,
    ::testing::Values(
        SegmentCase{{0, 0, 0}, {10, 0, 0}, 2, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}}},
        SegmentCase{{0, 0, 0}, {0, 2, 0}, 2, {}},  // not longer than the spacing
        SegmentCase{{1, 1, 1}, {1, 1, 1}, 2, {}},  // no length at all
        SegmentCase{{0, 0, 5}, {0, 0, 2.5f}, 2, {{0, 0, 5}}},
        SegmentCase{{0, 0, 0}, {3, 4, 0}, 1.25f, {{0, 0, 0}, {0.75f, 1, 0}, {1.5f, 2, 0}}},
        // A spacing that cannot advance marks only the start instead of looping forever.
        SegmentCase{{0, 0, 0}, {10, 0, 0}, 0, {{0, 0, 0}}},
        SegmentCase{{0, 0, 0}, {10, 0, 0}, -2, {{0, 0, 0}}},
        // Found by fuzzing, both looped forever: an entity origin of "1e300 -1e300 0" (no
        // finite length), and one so far away that the length no longer shrinks by 2.
        SegmentCase{{INFINITY, -INFINITY, 0}, {0, 0, 0}, 2, {}},
        SegmentCase{{1e30f, 0, 0}, {0, 0, 0}, 2, {{1e30f, 0, 0}}}));

TEST_F(PortalStageTest, FindLeafForPointSendsPointsOnThePlaneBack) {
    Node* front = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    Node* back = MakeLeaf(pool, CONTENTS_WATER, {}, {});
    Node* head = MakeSplit(pool, AxialPlane(planeTable, 0, 16), front, back);
    // A point exactly on the plane belongs to the back side; the other two points check that 0.01
    // to either side already decides.
    EXPECT_EQ(FindLeafForPoint(planeTable, head, {16, 5, 5}), back);
    EXPECT_EQ(FindLeafForPoint(planeTable, head, {16.01f, 5, 5}), front);
    EXPECT_EQ(FindLeafForPoint(planeTable, head, {15.99f, 5, 5}), back);
    FreeTree(head);
}

// A graph of leafs joined by portals, with no geometry but what the files need: each portal's
// winding is a small triangle whose center's x is the portal's index.
class FloodGraph {
  public:
    RecordPool pool;  // first: the records outlive the lists below
    // Release frees just the leafs that hang in the tree; a test that leaves some out must release
    // them itself.
    std::vector<Node*> leafs;
    std::vector<Portal*> portals;
    Node* head = nullptr;

    // Leaf i holds the point (i + 0.5, y, z); the tree is balanced, so its depth stays small.
    Node* BuildTree(PlaneTable& planeTable, int lo, int hi) {
        // Leafs lo to hi are split at x = mid + 1, with the upper half in front. For leafs 0 to 3,
        // mid is 1 and the plane x = 2: leaf 1's point at 1.5 goes to the back, leaf 2's at 2.5 to
        // the front.
        if (lo == hi) return leafs[lo];
        int mid = (lo + hi) / 2;
        return MakeSplit(pool, AxialPlane(planeTable, 0, (float)(mid + 1)),
                         BuildTree(planeTable, mid + 1, hi), BuildTree(planeTable, lo, mid));
    }
    Portal* Join(Node* front, Node* back) {
        Portal* p = pool.NewPortal();
        // Read before the portal is added, so x is the index it will get. For portal 7 the corners
        // 6.75, 7.5 and 6.75 average to 7. Quarters stay exact in a float far beyond the 400000
        // portals of the long chain, so the index can be read back from the file.
        float x = (float)portals.size();
        p->winding =
            MakeWinding(pool, {{x - 0.25f, 0, 0}, {x + 0.5f, 0, 0}, {x - 0.25f, 0.75f, 0}});
        LinkPortalToNodes(p, front, back);
        portals.push_back(p);
        return p;
    }
    void Release() {
        for (Portal* p : portals) {
            ReleaseWinding(p->winding);
            ReleasePortal(p);
        }
        if (head) FreeTree(head);
    }
};

// The flood as a plain recursion over the same graph, for comparison.
struct ReferenceFlood {
    // Leafs the flood went into; the occupied one that ends it is not among them.
    std::set<const Node*> entered;
    // Filled while the recursion unwinds, hence from the occupied leaf outward, like the lines in
    // the file.
    std::vector<const Portal*> traced;
    // Must be set before Flood is called; it is copied to countdown when an occupied leaf is
    // reached.
    int backdraw = 0;
    int countdown = 0;
    int leakEntity = 0;

    bool Flood(const Node* leaf) {
        // Contents are tested before the occupant, so an entity placed in sky is never reported as
        // a leak.
        if (leaf->contents == CONTENTS_SOLID || leaf->contents == CONTENTS_SKY) return false;
        if (entered.count(leaf)) return false;
        if (leaf->occupant) {
            countdown = backdraw;
            leakEntity = leaf->occupant;
            return true;
        }
        // Marked before going deeper, so a loop of portals cannot lead the recursion back in.
        entered.insert(leaf);
        // A portal is on the lists of both its leafs and has a link for each: next[0] continues
        // the list of nodes[0], next[1] that of the other side.
        for (const Portal* p = leaf->portals; p; p = p->next[p->nodes[0] == leaf ? 0 : 1]) {
            if (Flood(OtherNode(p, leaf))) {
                // Counts down for every portal on the way back, recorded or not. With backdraw 3
                // the three nearest the entity are kept and later ones find the counter at 0 or
                // below.
                if (countdown-- > 0) traced.push_back(p);
                return true;
            }
        }
        return false;
    }
};

// Gets the portal indexes back from a ".por" file: it skips the occupied leaf's portal lines and
// reads the first number of each traced line, the center's x, which Join made equal to the index.
// The leaf's block must be there, so at least one portal must have been traced.
std::vector<int> TracedPortalIndexes(const std::string& por) {
    std::istringstream in(por);
    int count, leafPortals;
    Vector3 origin;
    in >> count >> origin.x >> origin.y >> origin.z >> leafPortals;
    std::string line;
    // Takes the rest of the line that holds the leaf's portal count, so that the skipping below
    // starts at the first portal line.
    std::getline(in, line);
    for (int i = 0; i < leafPortals; i++) std::getline(in, line);
    std::vector<int> indexes;
    for (int i = 0; i < count && std::getline(in, line); i++)
        indexes.push_back((int)std::lround(std::stod(line)));
    return indexes;
}

// Random graphs: the flood must visit, fill and trace exactly as the recursion does.
TEST_F(PortalStageTest, FloodMatchesTheRecursiveOrder) {
    int leaks = 0, fills = 0;
    for (int seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE(seed);
        ResetState();
        options.bspleak = true;
        // The engine is seeded and used with plain remainders instead of library distributions, so
        // a seed gives the same graph with every standard library.
        std::mt19937 rng(seed);
        const int kinds[] = {CONTENTS_EMPTY, CONTENTS_EMPTY, CONTENTS_EMPTY,
                             CONTENTS_WATER, CONTENTS_SOLID, CONTENTS_SKY};
        // 1 and 3 cut the trace short and 4000 is more than a path through 40 leafs can use. 0 is
        // left out because the parser needs the leaf's block.
        const int kBackdraws[] = {1, 3, 4000};
        options.backdraw = kBackdraws[rng() % 3];
        FloodGraph g;
        const int numLeafs = 40;
        // Leaf 0 is the flood's way in, so it has to be empty; the others are empty half of the
        // time.
        for (int i = 0; i < numLeafs; i++)
            g.leafs.push_back(MakeLeaf(pool, i == 0 ? CONTENTS_EMPTY : kinds[rng() % 6], {}, {}));
        g.Join(g.leafs[0], &portalState.outsidenode);
        for (int i = 0; i < 50; i++) {
            // Joins from a leaf to itself are skipped. Two leafs may be joined more than once, and
            // some leafs may stay cut off.
            int x = (int)(rng() % numLeafs), y = (int)(rng() % numLeafs);
            if (x != y) g.Join(g.leafs[x], g.leafs[y]);
        }
        g.head = g.BuildTree(planeTable, 0, numLeafs - 1);
        std::vector<Vector3> origins;
        // The bound is drawn again at each check: the first pass always runs, the second in about
        // half of the cases, and a third never. That gives one or two entities.
        for (int i = 0; i < 1 + (int)(rng() % 2); i++) {
            // Never leaf 0: an occupant there would end the flood before any portal was passed,
            // leaving nothing to trace.
            int leaf = 1 + (int)(rng() % (numLeafs - 1));
            origins.push_back({leaf + 0.5f, 0.5f, 0.5f});
        }
        SetEntities(mapData, origins);
        // Place as FillOutside will, to run the reference on the same occupants.
        bool anyPlaced = false;
        for (size_t i = 0; i < origins.size(); i++)
            anyPlaced |= PlaceEntityInLeaf(planeTable, (int)i + 1, origins[i], g.head);
        // Every entity landed in solid, so there is no flood to compare.
        if (!anyPlaced) {
            g.Release();
            continue;
        }
        ReferenceFlood ref;
        ref.backdraw = options.backdraw;
        // Has to run before FillOutside, which turns leafs solid and would change what the
        // recursion sees.
        bool refLeak = ref.Flood(g.leafs[0]);
        std::map<const Node*, int> before;
        for (Node* leaf : g.leafs) before[leaf] = leaf->contents;

        ::testing::internal::CaptureStdout();
        bool filled = FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                                  g.head, options);
        CapturedStdout();

        EXPECT_EQ(filled, !refLeak);
        if (refLeak) {
            leaks++;
            EXPECT_TRUE(Near(leakSummary.leakOrigin, mapData.entities[ref.leakEntity].origin));
            // The traced portals as positions in g.portals, the same numbers that the centers in
            // the file carry.
            std::vector<int> want;
            for (const Portal* p : ref.traced)
                want.push_back(
                    (int)(std::find(g.portals.begin(), g.portals.end(), p) - g.portals.begin()));
            EXPECT_EQ(TracedPortalIndexes(ReadFileText(options.leakPortalFileName)), want);
        } else {
            fills++;
            for (Node* leaf : g.leafs) {
                // Leafs that were solid from the start do not count as filled, as the recursion
                // never enters them either.
                bool filledNow = before[leaf] != CONTENTS_SOLID && leaf->contents == CONTENTS_SOLID;
                EXPECT_EQ(filledNow, ref.entered.count(leaf) == 1);
            }
            EXPECT_EQ(fillState.outleafs, 2 * (int)ref.entered.size());
        }
        g.Release();
    }
    // Makes sure that the seeds produce enough of both outcomes for the comparison to mean
    // something.
    EXPECT_GT(leaks, 5);
    EXPECT_GT(fills, 5);
}

// A chain far deeper than a recursion on the call stack could follow.
TEST_F(PortalStageTest, LongChainOfLeafsFloodsWithoutRecursion) {
    const int kChain = 400000;
    for (bool leak : {true, false}) {
        SCOPED_TRACE(leak);
        ResetState();
        options.bspleak = true;
        options.backdraw = 3;
        // The run from the entity to the last portal is almost 400000 long; this spacing keeps it
        // to about 400 points.
        options.pointdistance = 1000;  // the entity is far from the end of the chain
        FloodGraph g;
        for (int i = 0; i < kChain; i++) g.leafs.push_back(MakeLeaf(pool, CONTENTS_EMPTY, {}, {}));
        // Only the ends are in the tree; the flood follows the portals alone.
        Node* island = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
        // The entity at x = 5 falls in front of the plane x = 1. With a leak that is the last leaf
        // of the chain; without one it is the island, which has no portals and so cannot be
        // reached.
        g.head = MakeSplit(pool, AxialPlane(planeTable, 0, 1), leak ? g.leafs[kChain - 1] : island,
                           g.leafs[0]);
        g.Join(g.leafs[0], &portalState.outsidenode);
        // Portal 0 leads outside, so the one between leafs i and i + 1 has index i + 1, and the
        // last one kChain - 1.
        for (int i = 0; i + 1 < kChain; i++) g.Join(g.leafs[i], g.leafs[i + 1]);
        SetEntities(mapData, {{5, 0.5f, 0.5f}});

        ::testing::internal::CaptureStdout();
        bool filled = FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                                  g.head, options);
        CapturedStdout();

        EXPECT_EQ(filled, !leak);
        if (leak) {
            // The portals nearest the occupied leaf, from it outward.
            EXPECT_EQ(TracedPortalIndexes(ReadFileText(options.leakPortalFileName)),
                      (std::vector<int>{kChain - 1, kChain - 2, kChain - 3}));
        } else {
            EXPECT_EQ(fillState.outleafs, 2 * kChain);
            // The last leaf is not in the tree here, yet it is filled: the fill works on the leafs
            // the flood entered.
            EXPECT_EQ(g.leafs[kChain - 1]->contents, CONTENTS_SOLID);
        }
        // The inner leafs are outside the tree, so Release would miss them. Leaf 0 is in it and
        // must not be released here; of the last leaf and the island, whichever is not in the tree
        // is released below.
        for (int i = 1; i + 1 < kChain; i++) ReleaseNode(g.leafs[i]);
        if (!leak)
            ReleaseNode(g.leafs[kChain - 1]);
        else
            ReleaseNode(island);
        g.Release();
    }
}

}  // namespace
