/*
 * Checks the portal file's text and counts on small trees. Most tests set the brush bounds, build
 * a tree by hand or from box brushes, let PortalizeWorld make the portals, and then read back what
 * Save wrote; one links its portals by hand to choose the windings. Save also leaves the result in
 * the fixture's counts, so a test must call it before looking at them. The cases cover which
 * contents see each other, the order of the two leaf numbers, the form of coordinates, a path that
 * cannot be opened, and a room filled from outside.
 */
#include <sstream>

#include "testsupport/testsupport.h"
#include "testsupport/testtrees.h"

using namespace testtrees;

namespace {

class PortalFileTest : public PortalStageTest {
  protected:
    // Owns the tree and brush set of the tests that build into it; trees kept in a test's local
    // variables are released by that test.
    TestWorld world;
    void TearDown() override { world.Release(); }

    // Saves the tree with the test's transparent setting and returns the file's text. The captured
    // output must be exactly the one message, so extra printing fails the test too.
    std::string Save(Node* head) {
        ::testing::internal::CaptureStdout();
        counts = SavePortalFile(planeTable, head, portalFileName, transparent);
        std::string out = CapturedStdout();
        EXPECT_EQ(out, "Writing portals to:  " + portalFileName + "\n");
        return ReadFileText(portalFileName);
    }

    // Gives the set bounds without adding a brush, which is enough for trees made by hand. Must
    // run before PortalizeWorld, which is handed `brushes`.
    void UseBox(float half) {
        world.set.mins = {-half, -half, -half};
        world.set.maxs = {half, half, half};
        brushes = &world.set;
    }
};

// The parameter is the contents of the one leaf and the whole text expected in the file.
class SingleLeafPortalFileTest : public PortalFileTest,
                                 public ::testing::WithParamInterface<std::pair<int, const char*>> {
};

// The box portals lead to the solid outside node and are never written; only a solid leaf
// goes without a number.
TEST_P(SingleLeafPortalFileTest, HeaderOnly) {
    UseBox(40);
    // The head is itself a leaf, so the walks start without a decision node.
    world.head = MakeLeaf(pool, GetParam().first, {}, {});
    PortalizeWorld(pool, portalState, planeTable, brushes, world.head);
    EXPECT_EQ(Save(world.head), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Contents, SingleLeafPortalFileTest,
                         ::testing::Values(std::make_pair(CONTENTS_EMPTY, "PRT1\n1\n0\n"),
                                           std::make_pair(CONTENTS_SKY, "PRT1\n1\n0\n"),
                                           std::make_pair(CONTENTS_WATER, "PRT1\n1\n0\n"),
                                           std::make_pair(CONTENTS_SOLID, "PRT1\n0\n0\n")));

// The contents and the switch go in; the three counts after them are what SavePortalFile must
// return.
struct ContentsCase {
    int contents[3];  // leafs 0, 1, 2 of the tree below
    bool transparent;
    int visleafs, visportals, samecontents;
};

// Three leafs, each touching the other two:
//   head: x = 0, front leaf 0; back: y = 0, front leaf 1, back leaf 2.
class PortalTestCasesTest : public PortalFileTest,
                            public ::testing::WithParamInterface<ContentsCase> {};

// Compares the returned counts, the header and the number of lines with each other's expected
// values. For {E, W, E} the portals join 0-1, 0-2 and 1-2: with transparent all three pass and one
// has equal contents; without it just 0-2 passes.
TEST_P(PortalTestCasesTest, CountsAndLines) {
    const ContentsCase& c = GetParam();
    transparent = c.transparent;
    UseBox(40);
    Node* leafs[3];
    for (int i = 0; i < 3; i++) leafs[i] = MakeLeaf(pool, c.contents[i], {}, {});
    // The plane y = 0 divides only the back half, so leaf 0 meets leaf 1 and leaf 2 in separate
    // portals on x = 0, and the third portal lies on y = 0.
    world.head = MakeSplit(pool, AxialPlane(planeTable, 0, 0), leafs[0],
                           MakeSplit(pool, AxialPlane(planeTable, 1, 0), leafs[1], leafs[2]));
    PortalizeWorld(pool, portalState, planeTable, brushes, world.head);

    std::istringstream file(Save(world.head));
    EXPECT_EQ(counts.numvisleafs, c.visleafs);
    EXPECT_EQ(counts.numvisportals, c.visportals);
    EXPECT_EQ(counts.samecontentsportals, c.samecontents);
    std::string magic;
    int headerLeafs, headerPortals;
    file >> magic >> headerLeafs >> headerPortals;
    EXPECT_EQ(magic, "PRT1");
    EXPECT_EQ(headerLeafs, c.visleafs);
    EXPECT_EQ(headerPortals, c.visportals);
    std::string line;
    // Takes the line end that >> left after the portal count; otherwise the loop below would count
    // one line too many.
    std::getline(file, line);
    int lines = 0;
    while (std::getline(file, line)) lines++;
    EXPECT_EQ(lines, c.visportals);

    EXPECT_EQ(world.head->visleafnum, -99);
    EXPECT_EQ(world.head->children[1]->visleafnum, -99);
    // The array has the leafs in tree order, so the expected number goes up by one at each leaf
    // that is not solid: {E, S, E} gives 0, -1, 1.
    int next = 0;
    for (Node* leaf : leafs)
        EXPECT_EQ(leaf->visleafnum, leaf->contents == CONTENTS_SOLID ? -1 : next++);
}

const int E = CONTENTS_EMPTY, W = CONTENTS_WATER, S = CONTENTS_SOLID, L = CONTENTS_LAVA;
INSTANTIATE_TEST_SUITE_P(
    Contents, PortalTestCasesTest,
    ::testing::Values(ContentsCase{{E, W, E}, false, 3, 1, 1},  // only empty to empty
                      ContentsCase{{E, W, E}, true, 3, 3, 1},   // water to empty, both ways
                      ContentsCase{{W, E, W}, true, 3, 3, 1},
                      ContentsCase{{E, L, E}, true, 3, 1, 1},   // lava only with its own kind
                      ContentsCase{{W, W, E}, false, 3, 1, 1},  // water to water always
                      ContentsCase{{W, W, E}, true, 3, 3, 1},
                      ContentsCase{{E, S, E}, true, 2, 1, 1},
                      ContentsCase{{E, E, E}, false, 3, 3, 3}));

// Every line: point count, the two leaf numbers with the one the winding's normal points into
// first, then the points; box coordinates come out as integers.
TEST_F(PortalFileTest, LinesListTheLeafInFrontOfTheWindingFirst) {
    UseBox(40);
    Node* leafs[3];
    for (Node*& leaf : leafs) leaf = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    world.head = MakeSplit(pool, AxialPlane(planeTable, 0, 0), leafs[0],
                           MakeSplit(pool, AxialPlane(planeTable, 1, 0), leafs[1], leafs[2]));
    PortalizeWorld(pool, portalState, planeTable, brushes, world.head);
    std::istringstream file(Save(world.head));
    std::string line;
    // Skips the header: the magic, the leaf count and the portal count.
    for (int i = 0; i < 3; i++) std::getline(file, line);

    int lines = 0;
    while (std::getline(file, line)) {
        SCOPED_TRACE(line);
        lines++;
        ASSERT_GE(line.size(), 2u);
        // The blank after the last point belongs to the format.
        EXPECT_EQ(line.substr(line.size() - 2), ") ");
        EXPECT_EQ(line.find('.'), std::string::npos) << "box coordinates are whole numbers";
        std::istringstream in(line);
        int n, first, second;
        in >> n >> first >> second;
        std::vector<Vector3> points(n);
        for (Vector3& p : points) {
            // Reading a char skips blanks, so the one between the z value and the closing
            // parenthesis does no harm.
            char open, close;
            in >> open >> p.x >> p.y >> p.z >> close;
            EXPECT_EQ(open, '(');
            EXPECT_EQ(close, ')');
        }
        ASSERT_TRUE(in);
        Vector3 v1, v2, normal, center;
        // Works out the normal from the points as written, with the same cross product as
        // PlaneOfWinding, so the check needs nothing but the line and the tree.
        Subtract3(points[0], points[1], v1);
        Subtract3(points[2], points[1], v2);
        Cross3(v1, v2, normal);
        Normalize3(normal);
        for (const Vector3& p : points) AddScaled3(center, 1.0 / n, p, center);
        Vector3 ahead, behind;
        // One unit from the middle along the normal must lie in the leaf named first, one unit
        // against it in the leaf named second.
        AddScaled3(center, 1, normal, ahead);
        AddScaled3(center, -1, normal, behind);
        EXPECT_EQ(FindLeafForPoint(planeTable, world.head, ahead)->visleafnum, first);
        EXPECT_EQ(FindLeafForPoint(planeTable, world.head, behind)->visleafnum, second);
    }
    // Three empty leafs that touch pairwise give three portals, and equal contents let all of them
    // through.
    EXPECT_EQ(lines, 3);
}

// The same portal (front leaf 0, back leaf 1, on x = 0) with windings of either turn, and
// with three collinear first points, whose zero normal puts the back leaf first.
TEST_F(PortalFileTest, LeafOrderFollowsTheWindingsOwnNormal) {
    // The portal's plane keeps facing +x in all cases; just the winding varies. In the first case
    // its normal is also +x, so the order stays 0 1; in the second it is -x, the dot product is -1
    // and the order becomes 1 0.
    const struct {
        std::vector<Vector3> points;
        const char* line;
    } cases[] = {
        {{{0, 1, 0}, {0, 0, 0}, {0, 0, 1}}, "3 0 1 (0 1 0 ) (0 0 0 ) (0 0 1 ) \n"},
        {{{0, 0, 1}, {0, 0, 0}, {0, 1, 0}}, "3 1 0 (0 0 1 ) (0 0 0 ) (0 1 0 ) \n"},
        {{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 2, 2}},
         "4 1 0 (0 0 0 ) (0 1 0 ) (0 2 0 ) (0 2 2 ) \n"},
        // The widest integer and a wide fraction.
        {{{0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, -2147483648.0f, 1.25f}, {0, -8388607.5f, -0.0004f}},
         "5 0 1 (0 1 0 ) (0 0 0 ) (0 0 1 ) (0 -2147483648 1.250000 ) (0 -8388607.500000 0 ) \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Node* front = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
        Node* back = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
        Node* head = MakeSplit(pool, AxialPlane(planeTable, 0, 0), front, back);
        // Linked by hand, because PortalizeWorld would choose the winding itself.
        Portal* p = pool.NewPortal();
        p->planenum = head->planenum;
        p->winding = MakeWinding(pool, c.points);
        LinkPortalToNodes(p, front, back);

        EXPECT_EQ(Save(head), std::string("PRT1\n2\n1\n") + c.line);
        // The portals go first, as they are reached through the lists of the tree's nodes.
        FreeTreePortals(head);
        FreeTree(head);
    }
}

TEST_F(PortalFileTest, CoordinatesWithinAThousandthOfAnIntegerAreIntegers) {
    // 127.9985 is 0.0015 from 128, beyond the limit, and shows the nearest float's digits,
    // 127.998497.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {16, "16 "},           {127.9995f, "128 "},  // just below
        {-63.9995f, "-64 "},                         // just above
        {0.0004f, "0 "},       {-0.0004f, "0 "},      {127.9985f, "127.998497 "},
        {32.5f, "32.500000 "}, {-2.5f, "-2.500000 "}, {5.002f, "5.002000 "},
    };
    for (const auto& c : cases) {
        char text[kPortalCoordinateChars];
        // The returned end bounds the string, since no terminating null is written; the buffer has
        // exactly the promised largest size.
        EXPECT_EQ(std::string(text, WritePortalCoordinate(text, c.value)), c.text) << c.value;
    }
}

TEST_F(PortalFileTest, UnopenableFileIsFatal) {
    // The directory "missing" is not there, and opening a file for writing does not create one.
    portalFileName = dir + "/missing/level.prt";
    Node* leaf = MakeLeaf(pool, CONTENTS_EMPTY, {}, {});
    EXPECT_FATAL(SavePortalFile(planeTable, leaf, portalFileName, transparent),
                 "Error opening .*/missing/level.prt");
    ReleaseNode(leaf);
}

// A sealed room with water in its lower third: filled from outside, then written. Only the
// inside is left: the empty leaf above and the water leaf below, one portal between them.
class SealedRoomPortalFileTest : public PortalFileTest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(SealedRoomPortalFileTest, OnlyTheInsideIsWritten) {
    transparent = GetParam();
    world.brushes = RoomWalls({-48, -48, -48}, {48, 48, 48}, 16);
    // Water fills z from -48 to -16, 32 of the room's 96 units.
    world.brushes.push_back({{-48, -48, -48}, {48, 48, -16}, CONTENTS_WATER});
    world.Build(pool, planeTable);
    brushes = &world.set;
    PortalizeWorld(pool, portalState, planeTable, brushes, world.head);
    // The entity stands above the water, inside the walls, so the fill from outside must not reach
    // it.
    SetEntities(mapData, {{10, 5, 30}});
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                            world.head, options));
    CapturedStdout();
    EXPECT_EQ(ReadFileText(options.pointFileName), "");

    std::string text = Save(world.head);
    // Just two leafs are numbered, so those outside the walls count as solid after the fill.
    EXPECT_EQ(counts.numvisleafs, 2);
    EXPECT_EQ(counts.samecontentsportals, 0);
    // Without transparent the water surface does not pass the portal test, which leaves the header
    // alone.
    if (!GetParam()) {
        EXPECT_EQ(text, "PRT1\n2\n0\n");
        return;
    }
    EXPECT_EQ(counts.numvisportals, 1);
    // The portal lies on z = -16 with the empty leaf in front; its line names that leaf first.
    Node* up = FindLeafForPoint(planeTable, world.head, {0, 0, 0});
    // The two probes lie on either side of the surface at z = -16.
    Node* down = FindLeafForPoint(planeTable, world.head, {0, 0, -30});
    ASSERT_EQ(up->contents, CONTENTS_EMPTY);
    ASSERT_EQ(down->contents, CONTENTS_WATER);
    std::istringstream in(text);
    std::string magic, line;
    int leafs, portals, n, first, second;
    in >> magic >> leafs >> portals >> n >> first >> second;
    EXPECT_EQ(n, 4);
    EXPECT_EQ(first, up->visleafnum);
    EXPECT_EQ(second, down->visleafnum);
    std::getline(in, line);
    EXPECT_EQ(line.find('.'), std::string::npos) << line;
    // Looks for each corner by itself, so the test does not depend on which point the winding
    // starts with.
    for (const char* corner : {"(-48 -48 -16 )", "(48 -48 -16 )", "(48 48 -16 )", "(-48 48 -16 )"})
        EXPECT_NE(line.find(corner), std::string::npos) << corner << " in " << line;
}

INSTANTIATE_TEST_SUITE_P(Transparent, SealedRoomPortalFileTest, ::testing::Bool());

}  // namespace
