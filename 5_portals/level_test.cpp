// Portals, fill and portal file on trees the real pipeline builds from level source text.
#include <sstream>

#include "1_geometry/csg.h"
#include "testsupport/levelsource.h"
#include "testsupport/testsupport.h"
#include "testsupport/testtrees.h"
#include "testsupport/trailcheck.h"
#include "4_tree/subdivide.h"

using namespace testtrees;

namespace {

// The room inside -64..64 x -64..64 x 0..128, walls 16 thick; `open` (0..5 = -x, +x, -y,
// +y, -z, +z) takes the texture `openTexture`, or is left out when that is null.
std::string RoomText(const std::string& pointEntities, int open = -1,
                     const char* openTexture = nullptr, const std::string& extraBrushes = "") {
    const int mins[3] = {-64, -64, 0}, maxs[3] = {64, 64, 128};
    std::vector<Box> walls = RoomWalls(mins, maxs, 16);  // in the order -x, +x, -y, +y, -z, +z
    if (open >= 0) {
        if (openTexture)
            walls[open].texture = openTexture;
        else
            walls.erase(walls.begin() + open);
    }
    std::string text = "{\n\"classname\" \"worldspawn\"\n";
    for (const Box& wall : walls) text += BrushText(wall);
    return text + extraBrushes + "}\n" + pointEntities;
}

std::string PointEntity(const char* classname, const char* origin) {
    return std::string("{\n\"classname\" \"") + classname + "\"\n\"origin\" \"" + origin +
           "\"\n}\n";
}

class LevelPortalTest : public PortalStageTest {
  protected:
    Node* tree = nullptr;
    BrushSet* set = nullptr;  // the world's brushes, whose bounds the stages read
    BrushBuildState brushBuild;
    CsgState csgState;
    SolidBspState solidBspState;

    void SetUp() override { PortalStageTest::SetUp(); }
    void TearDown() override {
        if (tree) {
            FreeTreePortals(tree);
            FreeTree(tree);
            tree = nullptr;
        }
        if (set) ReleaseBrushSet(set);
        set = nullptr;
    }

    // The world's first tree in the given hull, as the pipeline builds it.
    void BuildWorld(const std::string& text, int hullnum) {
        options.hullnum = hullnum;
        ::testing::internal::CaptureStdout();
        ParseMapText(text.c_str(), MapOptions{}, mapData);
        if (set) ReleaseBrushSet(set);
        set = Brush_LoadEntity(pool, brushBuild, planeTable, mapData, mapData.entities[0], hullnum,
                               true, false);
        brushes = set;
        tree = SolidBSP(pool, solidBspState, planeTable, mapData, brushes,
                        CSGFaces(pool, csgState, planeTable, set), true, TreeOptions{});
        ::testing::internal::GetCapturedStdout();
    }

    bool Fill(std::string* out = nullptr) {
        ::testing::internal::CaptureStdout();
        PortalizeWorld(pool, portalState, planeTable, brushes, tree);
        bool filled = FillOutside(fillState, portalState, planeTable, mapData, leakSummary, brushes,
                                  tree, options);
        std::string text = CapturedStdout();
        if (out) *out = text;
        return filled;
    }

    // The rebuilt tree of a successful fill, portalized again.
    void Rebuild() {
        ::testing::internal::CaptureStdout();
        FreeTreePortals(tree);
        tree = SolidBSP(pool, solidBspState, planeTable, mapData, brushes,
                        GatherNodeFaces(pool, csgState, planeTable, tree), false, TreeOptions{});
        PortalizeWorld(pool, portalState, planeTable, brushes, tree);
        CapturedStdout();
    }
};

// Every portal of a real tree has its front node in front: a point just off the winding's
// middle along the plane normal lies in nodes[0], one just behind in nodes[1].
TEST_F(LevelPortalTest, RealTreePortalsFaceTheirFrontLeaf) {
    BuildWorld(RoomText(PointEntity("info_player_start", "0 0 40"), -1, nullptr,
                        BrushText({{-16, -16, 0}, {16, 16, 64}})),
               0);
    ::testing::internal::CaptureStdout();
    PortalizeWorld(pool, portalState, planeTable, brushes, tree);
    CapturedStdout();
    int checked = 0;
    for (Node* leaf : Leafs(tree)) {
        for (Portal* p : PortalList(leaf)) {
            if (p->nodes[0] != leaf || p->nodes[1] == &portalState.outsidenode) continue;
            const Plane& plane = planeTable.planes[p->planenum];
            Vector3 mid, ahead, behind;
            for (int i = 0; i < p->winding->numpoints; i++)
                AddScaled3(mid, 1.0 / p->winding->numpoints, p->winding->points[i], mid);
            AddScaled3(mid, 0.5, plane.normal, ahead);
            AddScaled3(mid, -0.5, plane.normal, behind);
            EXPECT_EQ(FindLeafForPoint(planeTable, tree, ahead), p->nodes[0]);
            EXPECT_EQ(FindLeafForPoint(planeTable, tree, behind), p->nodes[1]);
            checked++;
        }
    }
    EXPECT_GT(checked, 10);
}

// A sealed room with a pool: filled, an empty trail, and a portal file of the inside only.
class SealedLevelTest : public LevelPortalTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SealedLevelTest, FillThenPortalFile) {
    transparent = GetParam();
    BuildWorld(RoomText(PointEntity("info_player_start", "0 0 80"), -1, nullptr,
                        BrushText({{-64, -64, 0}, {0, 64, 32}, "*water"})),
               0);
    ASSERT_TRUE(Fill());
    EXPECT_EQ(ReadFileText(options.pointFileName), "");
    EXPECT_FALSE(leakSummary.leakFound);

    Rebuild();
    ::testing::internal::CaptureStdout();
    counts = SavePortalFile(planeTable, tree, portalFileName, transparent);
    CapturedStdout();

    int open = 0, water = 0;
    for (Node* leaf : Leafs(tree)) {
        open += leaf->contents != CONTENTS_SOLID;
        water += leaf->contents == CONTENTS_WATER;
    }
    EXPECT_GT(water, 0);
    EXPECT_EQ(counts.numvisleafs, open);
    int transparentPortals = counts.numvisportals - counts.samecontentsportals;
    if (GetParam())
        EXPECT_GT(transparentPortals, 0) << "the pool's surface";
    else
        EXPECT_EQ(transparentPortals, 0);

    std::istringstream file(ReadFileText(portalFileName));
    std::string magic, line;
    int leafs, portals;
    file >> magic >> leafs >> portals;
    std::getline(file, line);
    EXPECT_EQ(magic, "PRT1");
    EXPECT_EQ(leafs, open);
    EXPECT_EQ(portals, counts.numvisportals);
    int lines = 0;
    while (std::getline(file, line)) {
        lines++;
        EXPECT_EQ(line.find('.'), std::string::npos)
            << "axial brushes give whole coordinates: " << line;
    }
    EXPECT_EQ(lines, portals);
}

INSTANTIATE_TEST_SUITE_P(Transparent, SealedLevelTest, ::testing::Bool());

TEST_F(LevelPortalTest, LeakyRoomTrailLeadsOutside) {
    options.bspleak = true;
    BuildWorld(RoomText(PointEntity("info_player_start", "10 5 40"), 1), 0);
    std::string out;
    ASSERT_FALSE(Fill(&out));
    EXPECT_NE(out.find("A leak occurred and reached occupant at: (  10,   5,  40)\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(leakSummary.leakFound);
    ExpectTrailFromEntityToOutside(portalState, planeTable, tree, {10, 5, 40}, options);
}

// Sky is never entered in the drawing hull, and is solid in the clipping hulls: either way a
// hole into sky seals the room.
TEST_F(LevelPortalTest, SkyHoleSealsTheRoomInEveryHull) {
    for (int hull : {0, 1, 2}) {
        SCOPED_TRACE(hull);
        TearDown();
        SetUp();
        BuildWorld(RoomText(PointEntity("info_player_start", "10 5 40"), 1, "sky1"), hull);
        std::string out;
        EXPECT_TRUE(Fill(&out)) << out;
        EXPECT_FALSE(leakSummary.leakFound);
    }
}

TEST_F(LevelPortalTest, ClippingHullLeakLeavesNoFiles) {
    options.bspleak = true;
    BuildWorld(RoomText(PointEntity("info_player_start", "10 5 40"), 1), 1);
    std::string out;
    EXPECT_FALSE(Fill(&out));
    EXPECT_NE(out.find("Leak .pts file written to "), std::string::npos) << out;
    EXPECT_FALSE(FileExists(options.pointFileName));
    EXPECT_FALSE(FileExists(options.leakPortalFileName));
}

}  // namespace
