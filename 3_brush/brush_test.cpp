#include "3_brush/brush.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "0_common/messages.h"
#include "1_geometry/planes.h"
#include "1_geometry/winding.h"
#include "2_mapfile/entities.h"
#include "testsupport/geometryfixtures.h"
#include "testsupport/testsupport.h"


namespace {

const float s = (float)(1 / std::sqrt(2.0));

struct Bounds {
    Vector3 mins{99999, 99999, 99999}, maxs{-99999, -99999, -99999};
};

Bounds FacePointBounds(const Brush* b) {
    Bounds r;
    for (const Face* f = b->faces; f; f = f->next) {
        for (int i = 0; i < f->numpoints; i++) ExpandBounds(r.mins, r.maxs, f->points[i]);
    }
    return r;
}

int CountFaces(const Brush* b) {
    int n = 0;
    for (const Face* f = b->faces; f; f = f->next) n++;
    return n;
}

// Builds entities and map brushes the way the parser leaves them: every list holds the last
// item of the source first.
class BrushTest : public ::testing::Test {
  protected:
    std::deque<MapFace> mapFaces;
    std::deque<MapBrush> mapBrushes;
    PlaneTable planeTable;
    MapData mapData;

    void SetUp() override { ResetMessageState(); }

    void TearDown() override {
        for (BrushSet* set : sets) ReleaseBrushSet(set);
    }

    RecordPool pool;
    std::vector<BrushSet*> sets;  // everything a case built, released at its end
    BrushBuildState brushBuild;
    bool compilingWorld = false;  // the entity being built is the world

    // MakeBrush, keeping what it makes for the release.
    Brush* Make(const MapBrush& mapBrush, int hullnum) {
        Brush* b = MakeBrush(pool, brushBuild, planeTable, mapData, mapBrush, hullnum,
                             compilingWorld, false);
        if (b) {
            sets.push_back(pool.NewBrushSet());
            sets.back()->brushes = b;
        }
        return b;
    }

    // A texinfo index whose texture has this name.
    int Texture(const std::string& name) {
        for (int i = 0; i < mapData.numtexinfo; i++) {
            if (mapData.miptex[mapData.texinfo[i].miptex] == name) return i;
        }
        mapData.miptex.push_back(name);
        TexInfo t;
        t.miptex = mapData.nummiptex++;
        mapData.texinfo.push_back(t);
        return mapData.numtexinfo++;
    }

    Entity& AddEntity(const std::vector<std::pair<std::string, std::string>>& keys) {
        // The table is reserved at full size, so references to entities stay valid.
        Entity& e = mapData.entities.emplace_back();
        mapData.num_entities++;
        for (const auto& [key, value] : keys) {
            Epair* ep = new Epair;
            ep->key = key;
            ep->value = value;
            ep->next = e.epairs;
            e.epairs = ep;
        }
        return e;
    }

    // planes in source order; the last one's texture decides the contents.
    MapBrush& AddBrush(Entity& e, const std::vector<Plane>& planes, const std::string& texture) {
        MapBrush& b = mapBrushes.emplace_back();
        int texinfo = Texture(texture);
        for (const Plane& p : planes) {
            MapFace& f = mapFaces.emplace_back();
            f.plane = p;
            f.texinfo = texinfo;
            f.next = b.faces;
            b.faces = &f;
        }
        b.next = e.brushes;
        e.brushes = &b;
        return b;
    }

    static std::vector<Plane> BoxPlanes(Vector3 mins, Vector3 maxs) {
        std::vector<Plane> planes;
        for (int a = 0; a < 3; a++) {
            Vector3 n;
            n[a] = -1;
            planes.push_back(MakePlane(n, -mins[a]));
            n[a] = 1;
            planes.push_back(MakePlane(n, maxs[a]));
        }
        return planes;
    }

    MapBrush& AddBox(Entity& e, Vector3 mins, Vector3 maxs, const std::string& texture = "wall") {
        return AddBrush(e, BoxPlanes(mins, maxs), texture);
    }

    // A box whose faces -x +x -y +y -z +z (source order) have these textures.
    MapBrush& AddBoxFaces(Entity& e, Vector3 mins, Vector3 maxs,
                          const std::vector<std::string>& textures) {
        MapBrush& b = AddBox(e, mins, maxs);
        MapFace* f = b.faces;  // the last face line first
        for (int i = (int)textures.size() - 1; i >= 0; i--, f = f->next)
            f->texinfo = Texture(textures[i]);
        return b;
    }

    // Brush_LoadEntity without its console lines.
    BrushSet* Load(Entity& e, int hullnum) {
        ::testing::internal::CaptureStdout();
        BrushSet* set = Brush_LoadEntity(pool, brushBuild, planeTable, mapData, e, hullnum,
                                         compilingWorld, false);
        sets.push_back(set);
        ::testing::internal::GetCapturedStdout();
        return set;
    }
};

TEST(ContentsForTexture, ByEntityKindAndHull) {
    const int S = CONTENTS_SOLID, none = 0;
    const struct {
        const char* name;
        int world0, world1, world2, other0, other1;
    } cases[] = {
        {"clip", none, S, S, none, S},
        {"CLIP", none, S, S, none, S},
        {"clips", S, S, S, S, S},
        {"*lava1", CONTENTS_LAVA, none, none, S, S},
        {"*LAVA", CONTENTS_LAVA, none, none, S, S},
        {"*lav", CONTENTS_WATER, none, none, S, S},
        {"*slime0", CONTENTS_SLIME, none, none, S, S},
        {"*SlimeGreen", CONTENTS_SLIME, none, none, S, S},
        {"*water2", CONTENTS_WATER, none, none, S, S},
        {"*", CONTENTS_WATER, none, none, S, S},
        {"lava", S, S, S, S, S},
        {"sky4", CONTENTS_SKY, S, S, S, S},
        {"SKYBLUE", CONTENTS_SKY, S, S, S, S},
        {"sk", S, S, S, S, S},
        {"wall", S, S, S, S, S},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContentsForTexture(c.name, 0, true), c.world0);
        EXPECT_EQ(ContentsForTexture(c.name, 1, true), c.world1);
        EXPECT_EQ(ContentsForTexture(c.name, 2, true), c.world2);
        EXPECT_EQ(ContentsForTexture(c.name, 0, false), c.other0);
        EXPECT_EQ(ContentsForTexture(c.name, 1, false), c.other1);
        EXPECT_EQ(ContentsForTexture(c.name, 2, false), c.other1);
    }
}

TEST_F(BrushTest, LastFaceLineDecidesContents) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    compilingWorld = true;
    std::vector<Plane> planes = BoxPlanes({0, 0, 0}, {64, 64, 64});
    MapBrush& b = AddBrush(world, planes, "wall");
    // Make the last face line (the head of the list) slime.
    b.faces->texinfo = Texture("*slime");
    Brush* made = Make(b, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->contents, CONTENTS_SLIME);
    EXPECT_EQ(Make(b, 1), nullptr);

    // Only the world has liquids.
    compilingWorld = false;
    made = Make(b, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->contents, CONTENTS_SOLID);
}

TEST_F(BrushTest, ClipAndSkyBrushesPerHull) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    compilingWorld = true;
    MapBrush& clip = AddBox(world, {0, 0, 0}, {64, 64, 64}, "clip");
    MapBrush& sky = AddBox(world, {0, 0, 64}, {64, 64, 80}, "sky1");
    EXPECT_EQ(Make(clip, 0), nullptr);
    for (int hull = 1; hull <= 2; hull++) {
        Brush* b = Make(clip, hull);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->contents, CONTENTS_SOLID);
        b = Make(sky, hull);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->contents, CONTENTS_SOLID);
    }
    Brush* b = Make(sky, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->contents, CONTENTS_SKY);
}

// One box brush as face lines, every plane's normal pointing out of the box.
std::string BoxText(const int mins[3], const int maxs[3], const char* texture) {
    std::string text = "{\n";
    for (int a = 0; a < 3; a++) {
        int u = (a + 1) % 3, v = (a + 2) % 3;  // axis u x axis v = axis a
        for (int side = 0; side < 2; side++) {
            int p1[3] = {mins[0], mins[1], mins[2]};
            p1[a] = side ? maxs[a] : mins[a];
            int p0[3] = {p1[0], p1[1], p1[2]}, p2[3] = {p1[0], p1[1], p1[2]};
            // Swapping the two spanning axes turns the normal round for the low side.
            p0[side ? u : v] += 16;
            p2[side ? v : u] += 16;
            char line[256];
            snprintf(line, sizeof(line), "( %d %d %d ) ( %d %d %d ) ( %d %d %d ) %s 0 0 0 1 1\n",
                     p0[0], p0[1], p0[2], p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], texture);
            text += line;
        }
    }
    return text + "}\n";
}

TEST_F(BrushTest, ParsedBrushesGetTheirTextureContents) {
    const int mins[3] = {0, 0, 0}, maxs[3] = {64, 64, 64};
    const int lower[3] = {0, 0, -64}, upper[3] = {64, 64, 0};
    std::string text = "{\n\"classname\" \"worldspawn\"\n" + BoxText(mins, maxs, "CLIP") +
                       BoxText(lower, upper, "*lava1") + "}\n";
    ::testing::internal::CaptureStdout();
    ParseMapText(text.c_str(), MapOptions{}, mapData);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(mapData.num_entities, 1);
    compilingWorld = true;

    BrushSet* drawn = Load(mapData.entities[0], 0);
    ASSERT_NE(drawn->brushes, nullptr);
    EXPECT_EQ(drawn->brushes->contents, CONTENTS_LAVA);
    EXPECT_EQ(drawn->brushes->next, nullptr);
    EXPECT_EQ(CountFaces(drawn->brushes), 6);
    EXPECT_EQ(drawn->mins.z, -64);
    EXPECT_EQ(drawn->maxs.z, 0);

    BrushSet* clipped = Load(mapData.entities[0], 1);
    ASSERT_NE(clipped->brushes, nullptr);
    EXPECT_EQ(clipped->brushes->contents, CONTENTS_SOLID);
    EXPECT_EQ(clipped->brushes->next, nullptr);
    EXPECT_EQ(clipped->mins.z, -32);
    EXPECT_EQ(clipped->maxs.z, 88);
}

TEST_F(BrushTest, CubeFacesInDrawingHull) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    MapBrush& mb = AddBox(world, {0, 0, 0}, {64, 64, 64}, "wall");
    int texinfo = mb.faces->texinfo;
    Brush* b = Make(mb, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CountFaces(b), 6);
    EXPECT_EQ(b->contents, CONTENTS_SOLID);
    for (int a = 0; a < 3; a++) {
        EXPECT_EQ(b->mins[a], 0);
        EXPECT_EQ(b->maxs[a], 64);
    }
    EXPECT_EQ(planeTable.numbrushplanes, 6);
    // The face list runs opposite to the brush's face list: the first face line comes first.
    ASSERT_NE(b->faces, nullptr);
    const Plane& first = planeTable.planes[b->faces->planenum];
    EXPECT_EQ(first.normal.x, 1);
    EXPECT_EQ(b->faces->planeside, 1);  // the -x face: looks against the stored +x normal
    for (const Face* f = b->faces; f; f = f->next) {
        EXPECT_EQ(f->texturenum, texinfo);
        EXPECT_EQ(f->numpoints, 4);
        EXPECT_EQ(f->nodeface, nullptr);
        const Plane& p = planeTable.planes[f->planenum];
        for (int i = 0; i < f->numpoints; i++) EXPECT_EQ(Dot3(f->points[i], p.normal), p.dist);
        ::testing::internal::CaptureStdout();
        CheckFace(planeTable, f);  // convex and clockwise from the face's front
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
}

TEST_F(BrushTest, CubeInHullOneIsPushedOutByTheBox) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    MapBrush& mb = AddBox(world, {0, 0, 0}, {64, 64, 64}, "wall");
    Brush* b = Make(mb, 1);
    ASSERT_NE(b, nullptr);
    // No axial or edge bevel survives: each coincides with a pushed plane or cuts the box.
    EXPECT_EQ(brushBuild.numbrushfaces, 6);
    EXPECT_EQ(CountFaces(b), 6);
    const Vector3 mins = {-16, -16, -32}, maxs = {80, 80, 88};
    for (int a = 0; a < 3; a++) {
        EXPECT_EQ(b->mins[a], mins[a]);
        EXPECT_EQ(b->maxs[a], maxs[a]);
    }
    for (const Face* f = b->faces; f; f = f->next) {
        EXPECT_EQ(f->texturenum, 0);
        EXPECT_EQ(f->numpoints, 4);
    }
}

struct ExpectedPlane {
    Vector3 normal;
    double dist;
};

void ExpectTable(const BrushBuildState& brushBuild, const std::vector<ExpectedPlane>& expected) {
    ASSERT_EQ(brushBuild.numbrushfaces, (int)expected.size());
    for (int i = 0; i < brushBuild.numbrushfaces; i++) {
        SCOPED_TRACE(i);
        const Plane& p = brushBuild.planes[i].plane;
        EXPECT_TRUE(NearlyEqual3(p.normal, expected[i].normal))
            << p.normal.x << " " << p.normal.y << " " << p.normal.z;
        EXPECT_NEAR(p.dist, expected[i].dist, 1e-3);
    }
}

// Every plane of the expanded brush must touch the swept box of some brush point and have
// all of them on or behind it.
void ExpectPlanesBoundHullCorners(const BrushBuildState& brushBuild) {
    for (int i = 0; i < brushBuild.numbrushfaces; i++) {
        const Plane& p = brushBuild.planes[i].plane;
        double highest = -1e9;
        for (int c = 0; c < brushBuild.numhullpoints * 8; c++)
            highest = std::max(highest, Dot3(brushBuild.hullCorners[c], p.normal) - p.dist);
        EXPECT_NEAR(highest, 0, 0.05) << "plane " << i;
    }
}

// A wedge sloping down towards +x, edges along y:
//   z
//   64 +
//      |  \          (section at any y in 0..64)
//    0 +-----+ x
//      0     64
std::vector<Plane> WedgePlanes() {
    return {MakePlane({-1, 0, 0}, 0), MakePlane({0, -1, 0}, 0), MakePlane({0, 1, 0}, 64),
            MakePlane({0, 0, -1}, 0), MakePlane({s, 0, s}, 64 * s)};
}

TEST_F(BrushTest, WedgeGetsAxialBevelsInHullOne) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    Brush* b = Make(AddBrush(world, WedgePlanes(), "wall"), 1);
    ASSERT_NE(b, nullptr);
    // The map planes in list order, pushed out; then the bevels at x = 80 and z = 88.
    ExpectTable(brushBuild, {
                                {{s, 0, s}, 104 * s},
                                {{0, 0, -1}, 32},
                                {{0, 1, 0}, 80},
                                {{0, -1, 0}, 16},
                                {{-1, 0, 0}, 16},
                                {{1, 0, 0}, 80},
                                {{0, 0, 1}, 88},
                            });
    EXPECT_EQ(CountFaces(b), 7);
    EXPECT_EQ(brushBuild.numhullpoints, 6);
    EXPECT_EQ(brushBuild.numhulledges, 9);
    ExpectPlanesBoundHullCorners(brushBuild);
    Bounds r = FacePointBounds(b);
    EXPECT_EQ(r.mins.x, -16);
    EXPECT_EQ(r.maxs.x, 80);
    EXPECT_EQ(r.mins.z, -32);
    EXPECT_EQ(r.maxs.z, 88);
}

TEST_F(BrushTest, WedgeGetsAxialBevelsInHullTwo) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    Brush* b = Make(AddBrush(world, WedgePlanes(), "wall"), 2);
    ASSERT_NE(b, nullptr);
    ExpectTable(brushBuild, {
                                {{s, 0, s}, 120 * s},
                                {{0, 0, -1}, 64},
                                {{0, 1, 0}, 96},
                                {{0, -1, 0}, 32},
                                {{-1, 0, 0}, 32},
                                {{1, 0, 0}, 96},
                                {{0, 0, 1}, 88},
                            });
    EXPECT_EQ(CountFaces(b), 7);
    ExpectPlanesBoundHullCorners(brushBuild);
}

TEST_F(BrushTest, RidgeAcrossTheAxesGetsAnEdgeBevel) {
    // A tetrahedron with corners (0,0,+-64), (64,0,0), (0,64,0); its two slopes meet in an
    // edge that runs diagonally in the xy plane, so the box needs a vertical bevel along it.
    const float t = (float)(1 / std::sqrt(3.0));
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    std::vector<Plane> planes = {MakePlane({-1, 0, 0}, 0), MakePlane({0, -1, 0}, 0),
                                 MakePlane({t, t, t}, 64 * t), MakePlane({t, t, -t}, 64 * t)};
    Brush* b = Make(AddBrush(world, planes, "wall"), 1);
    ASSERT_NE(b, nullptr);
    bool found = false;
    for (int i = 0; i < brushBuild.numbrushfaces; i++) {
        const Plane& p = brushBuild.planes[i].plane;
        if (NearlyEqual3(p.normal, {s, s, 0})) {
            EXPECT_NEAR(p.dist, 96 * s, 1e-3);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    ExpectPlanesBoundHullCorners(brushBuild);
}

TEST_F(BrushTest, IntegerSnappingTolerance) {
    const struct {
        float maxX;
        float stored;
    } cases[] = {
        {64.0005f, 64}, {63.9995f, 64}, {64.0009f, 64}, {64.0012f, 64.0012f}, {64.01f, 64.01f},
    };
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxX);
        planeTable = PlaneTable{};  // a plane of an earlier case would be within its tolerance
        Brush* b = Make(AddBox(world, {0, 0, 0}, {c.maxX, 64, 64}), 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->maxs.x, c.stored);
        for (const Face* f = b->faces; f; f = f->next) {
            for (int i = 0; i < f->numpoints; i++)
                EXPECT_TRUE(f->points[i].x == 0 || f->points[i].x == c.stored);
        }
    }
}

TEST_F(BrushTest, UnbuildableBrushIsDroppedWithAWarning) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    // x <= 0 and x >= 10 together enclose nothing.
    MapBrush& empty = AddBrush(world,
                               {MakePlane({1, 0, 0}, 0), MakePlane({-1, 0, 0}, -10),
                                MakePlane({0, 0, 1}, 64), MakePlane({0, 0, -1}, 0)},
                               "wall");
    empty.entityNumber = 2;
    empty.brushNumber = 5;
    empty.line = 12;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Make(empty, 0), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "WARNING: couldn't create brush faces (entity 2, brush 5, line 12)\n");

    // The parser keeps a brush whose face lines were all dropped.
    MapBrush& faceless = mapBrushes.emplace_back();
    faceless.next = world.brushes;
    world.brushes = &faceless;
    faceless.brushNumber = 1;
    faceless.line = 20;
    messageState.verbose = false;  // the warning is not a verbose line
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Make(faceless, 1), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "WARNING: couldn't create brush faces (entity 0, brush 1, line 20)\n");

    AddBox(world, {0, 0, 0}, {8, 8, 8});
    BrushSet* set = Load(world, 0);
    ASSERT_NE(set->brushes, nullptr);
    EXPECT_EQ(set->brushes->next, nullptr);
}

// A box that lost face lines (the parser drops lines without a normal) is open on that
// side; in every hull it is dropped rather than built out to the base squares, also when a
// later hull takes its faces from the face cache.
TEST_F(BrushTest, OpenBrushIsDroppedWithAWarning) {
    BrushFaceCache cache;
    const struct {
        const char* name;
        std::vector<int> missing;  // indexes into BoxPlanes: -x, +x, -y, +y, -z, +z
    } cases[] = {
        {"no top", {5}},
        {"no -x side", {0}},
        {"neither top nor bottom", {4, 5}},
        {"one plane left", {0, 1, 2, 3, 4}},
    };
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    for (const auto& c : cases) {
        std::vector<Plane> planes;
        std::vector<Plane> box = BoxPlanes({0, 0, 0}, {64, 32, 16});
        for (int i = 0; i < 6; i++) {
            if (std::find(c.missing.begin(), c.missing.end(), i) == c.missing.end())
                planes.push_back(box[i]);
        }
        MapBrush& open = AddBrush(world, planes, "wall");
        open.line = 3;
        for (BrushFaceCache* faceCache : {(BrushFaceCache*)nullptr, &cache}) {
            brushBuild.faceCache = faceCache;
            for (int hull = 0; hull < 3; hull++) {
                ::testing::internal::CaptureStdout();
                EXPECT_EQ(Make(open, hull), nullptr) << c.name << " hull " << hull;
                EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                          "WARNING: open brush dropped (entity 0, brush 0, line 3)\n")
                    << c.name << " hull " << hull;
            }
        }
    }
    brushBuild.faceCache = nullptr;

    // The set and its bounds hold only the closed brushes.
    AddBox(world, {0, 0, 0}, {8, 8, 8});
    BrushSet* set = Load(world, 0);
    ASSERT_NE(set->brushes, nullptr);
    EXPECT_EQ(set->brushes->next, nullptr);
    EXPECT_EQ(set->maxs.x, 8);
    EXPECT_EQ(set->mins.z, 0);
    EXPECT_EQ(set->maxs.z, 8);
}

// Another brush put a plane into the table first that is tilted off the box's x = 51.875
// side but within the table's tolerance of it: the side is cut from that plane, whose
// far corners stand more than ON_EPSILON off x = 51.875. The box still closes in every
// hull; without a side it is still open.
TEST_F(BrushTest, BrushCutOnAnotherBrushsTiltedPlaneIsJudgedByIt) {
    Vector3 normal = {1, -0.000975f, -0.000151f};
    Normalize3(normal);
    int side;
    const int tilted = FindOrAddPlane(planeTable, MakePlane(normal, 51.8785f), &side);
    const Plane& entry = planeTable.planes[tilted];
    const Vector3 mins = {51.875f, -74.125f, -79}, maxs = {67.875f, 67.875f, 63};
    const struct {
        const char* name;
        int missing;  // index into BoxPlanes: -x, +x, -y, +y, -z, +z; -1: none
    } cases[] = {
        {"closed", -1},
        {"no +x side", 1},
        {"no -x side, the one on the tilted plane", 0},
    };
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    for (const auto& c : cases) {
        std::vector<Plane> planes = BoxPlanes(mins, maxs);
        if (c.missing >= 0) planes.erase(planes.begin() + c.missing);
        MapBrush& wall = AddBrush(world, planes, "wall");
        for (int hull = 0; hull < 3; hull++) {
            SCOPED_TRACE(std::string(c.name) + ", hull " + std::to_string(hull));
            ::testing::internal::CaptureStdout();
            Brush* b = Make(wall, hull);
            const std::string output = ::testing::internal::GetCapturedStdout();
            if (c.missing >= 0) {
                EXPECT_EQ(b, nullptr);
                EXPECT_NE(output.find("open brush dropped"), std::string::npos) << output;
                continue;
            }
            ASSERT_NE(b, nullptr) << output;
            EXPECT_EQ(output, "");
            if (hull != 0) continue;
            const Face* onTilted = nullptr;
            for (const Face* f = b->faces; f; f = f->next) {
                if (f->planenum == tilted) onTilted = f;
            }
            ASSERT_NE(onTilted, nullptr);
            EXPECT_EQ(onTilted->planeside, 1);
            double farthest = 0;  // from the box's own side
            for (int i = 0; i < onTilted->numpoints; i++) {
                const Vector3& p = onTilted->points[i];
                EXPECT_LE(std::fabs(Dot3(p, entry.normal) - entry.dist), ON_EPSILON);
                farthest = std::max(farthest, std::fabs((double)p.x - mins.x));
            }
            EXPECT_GT(farthest, ON_EPSILON);
        }
    }
}

TEST_F(BrushTest, SpecialNamesDecideContentsAndRoles) {
    const int S = CONTENTS_SOLID, W = CONTENTS_WATER, E = CONTENTS_EMPTY, none = 0;
    const FaceRole D = FACE_DRAWN, K = FACE_SKIP, H = FACE_HINT;
    const struct {
        std::vector<std::string> textures;  // -x +x -y +y -z +z
        int world0, world1, other0;
        std::vector<FaceRole> roles;  // of the faces kept in hull 0, source order
    } cases[] = {
        {{"skip", "skip", "skip", "skip", "skip", "SKIP"}, S, S, S, {K, K, K, K, K, K}},
        // The last face line is skip: the liquid of the others decides.
        {{"*water", "*water", "skip", "*water", "*water", "skip"}, W, none, S, {D, D, K, D, D, K}},
        {{"*WATERSKIP", "*water", "*water", "*water", "*water", "*water"}, W, none, S,
         {K, D, D, D, D, D}},
        {{"*lavaskip", "*lavaskip", "*lavaskip", "*lavaskip", "*lavaskip", "*lavaskip"},
         CONTENTS_LAVA, none, S, {K, K, K, K, K, K}},
        {{"*slimeskip", "wall", "wall", "wall", "wall", "*slimeskip"}, CONTENTS_SLIME, none, S,
         {K, D, D, D, D, K}},
        {{"clip", "clip", "clip", "clip", "clip", "skip"}, none, S, none, {}},
        {{"wall", "wall", "wall", "wall", "wall", "hintskip"}, S, S, S, {D, D, D, D, D, K}},
        // One hint face makes a hint brush: open everywhere, only its hint faces kept.
        {{"hintskip", "HINT", "hintskip", "hintskip", "hintskip", "hintskip"}, E, none, E, {H}},
        {{"hint", "skip", "wall", "clip", "hint", "*water"}, E, none, E, {H, H}},
        {{"skips", "wall", "wall", "wall", "wall", "skips"}, S, S, S, {D, D, D, D, D, D}},
    };
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textures.back() + " " + c.textures.front());
        MapBrush& b = AddBoxFaces(world, {0, 0, 0}, {64, 64, 64}, c.textures);
        EXPECT_EQ(ContentsForBrush(mapData, b, 0, true), c.world0);
        EXPECT_EQ(ContentsForBrush(mapData, b, 1, true), c.world1);
        EXPECT_EQ(ContentsForBrush(mapData, b, 2, true), c.world1);
        EXPECT_EQ(ContentsForBrush(mapData, b, 0, false), c.other0);

        compilingWorld = true;
        Brush* made = Make(b, 0);
        if (c.roles.empty()) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->contents, c.world0);
        // The table holds the list (last face line first), the faces its reverse.
        std::vector<int> roles, expected(c.roles.begin(), c.roles.end());
        for (const Face* f = made->faces; f; f = f->next) roles.push_back(f->role);
        EXPECT_EQ(roles, expected);
        // The clipping hulls know no roles.
        if (c.world1) {
            made = Make(b, 1);
            ASSERT_NE(made, nullptr);
            for (const Face* f = made->faces; f; f = f->next) EXPECT_EQ(f->role, FACE_DRAWN);
        }
    }
}

TEST_F(BrushTest, HintAndClipOnlyEntitiesLoadNoBrushes) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    Entity& trigger = AddEntity({{"classname", "trigger_hurt"}});
    Entity& hinted = AddEntity({{"classname", "func_wall"}});
    Entity& wall = AddEntity({{"classname", "func_wall"}});
    for (Entity* e : {&world, &trigger}) {
        AddBox(*e, {0, 0, 0}, {32, 32, 32}, "clip");
        AddBoxFaces(*e, {-64, -8, 8}, {-40, 40, 48},
                    {"CLIP", "clip", "clip", "clip", "clip", "skip"});
        AddBox(*e, {0, 0, 100}, {200, 200, 200}, "hint");
    }
    AddBox(hinted, {0, 0, 0}, {8, 8, 8}, "hint");
    AddBox(wall, {0, 0, 0}, {8, 8, 8}, "clip");
    AddBox(wall, {0, 0, 20}, {8, 8, 28}, "skip");

    compilingWorld = false;
    BrushSet* set = Load(trigger, 0);
    EXPECT_EQ(set->brushes, nullptr);
    EXPECT_TRUE(set->clipOnly);
    // Both clip brushes and nothing of the hint brush.
    EXPECT_EQ(set->mins.x, -64);
    EXPECT_EQ(set->mins.y, -8);
    EXPECT_EQ(set->mins.z, 0);
    EXPECT_EQ(set->maxs.x, 32);
    EXPECT_EQ(set->maxs.y, 40);
    EXPECT_EQ(set->maxs.z, 48);
    // The clipping hulls hold the clip brushes only.
    set = Load(trigger, 1);
    ASSERT_NE(set->brushes, nullptr);
    EXPECT_FALSE(set->clipOnly);
    ASSERT_NE(set->brushes->next, nullptr);
    EXPECT_EQ(set->brushes->next->next, nullptr);

    set = Load(hinted, 0);
    EXPECT_EQ(set->brushes, nullptr);
    EXPECT_FALSE(set->clipOnly);
    set = Load(wall, 0);  // the skip brush is drawn (with nothing): no clip-only model
    ASSERT_NE(set->brushes, nullptr);
    EXPECT_FALSE(set->clipOnly);

    // The world never gets a model without drawing brushes.
    compilingWorld = true;
    set = Load(world, 0);
    EXPECT_EQ(set->brushes, nullptr);
    EXPECT_FALSE(set->clipOnly);
}

TEST_F(BrushTest, NonSolidBrushesComeFirst) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    compilingWorld = true;
    // Source order S1 W1 S2 W2; x marks each brush.
    AddBox(world, {0, 0, 0}, {10, 10, 10}, "wall");
    AddBox(world, {100, 0, 0}, {110, 10, 10}, "*water");
    AddBox(world, {200, 0, 0}, {210, 10, 10}, "wall");
    AddBox(world, {300, 0, -5}, {310, 10, 10}, "*water");
    BrushSet* set = Load(world, 0);
    std::vector<float> order;
    for (const Brush* b = set->brushes; b; b = b->next) order.push_back(b->mins.x);
    EXPECT_EQ(order, (std::vector<float>{300, 100, 0, 200}));
    EXPECT_EQ(set->mins.x, 0);
    EXPECT_EQ(set->mins.z, -5);
    EXPECT_EQ(set->maxs.x, 310);
    EXPECT_EQ(set->maxs.z, 10);
}

TEST_F(BrushTest, LoadingMessages) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    AddBox(world, {0, 0, 0}, {10, 10, 10});
    AddBox(world, {20, 0, 0}, {30, 10, 10});
    AddBox(world, {40, 0, 0}, {50, 10, 10}, "clip");  // first in list order; dropped in hull 0
    ::testing::internal::CaptureStdout();
    sets.push_back(
        Brush_LoadEntity(pool, brushBuild, planeTable, mapData, world, 0, compilingWorld, false));
    // The dropped brush does not advance the count, so 0 is printed twice.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n--- Brush_LoadEntity ---\n\rLoading:  0\rLoading:  0\n2 brushes loaded\n");

    messageState.verbose = false;
    ::testing::internal::CaptureStdout();
    sets.push_back(
        Brush_LoadEntity(pool, brushBuild, planeTable, mapData, world, 0, compilingWorld, false));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n--- Brush_LoadEntity ---\n");
}

TEST_F(BrushTest, FindEntityByTargetnameTakesTheFirstExactMatch) {
    AddEntity({{"classname", "worldspawn"}});
    Entity& door = AddEntity({{"classname", "door"}, {"targetname", "Gate"}});
    Entity& second = AddEntity({{"classname", "door"}, {"targetname", "Gate"}});
    Entity& lower = AddEntity({{"targetname", "gate"}});
    EXPECT_EQ(FindEntityByTargetname(mapData, "Gate"), &door);
    EXPECT_NE(FindEntityByTargetname(mapData, "Gate"), &second);
    EXPECT_EQ(FindEntityByTargetname(mapData, "gate"), &lower);
    EXPECT_EQ(FindEntityByTargetname(mapData, "GATE"), nullptr);
    // A missing key reads as "": the world matches an empty name.
    EXPECT_EQ(FindEntityByTargetname(mapData, ""), &mapData.entities[0]);
}

class RotateTest : public BrushTest {
  protected:
    Entity* mover = nullptr;
    void SetUp() override {
        BrushTest::SetUp();
        AddEntity({{"classname", "worldspawn"}});
        AddEntity({{"classname", "info_rotate"}, {"targetname", "pivot"}, {"origin", "100 0 0"}});
        mover = &AddEntity({{"classname", "rotate_object"}, {"target", "pivot"}});
    }
};

TEST_F(RotateTest, FacesAreRelativeToTheTargetOrigin) {
    // Relative to the origin: x from -10 to 50, y and z from -5 to 5.
    AddBox(*mover, {90, -5, -5}, {150, 5, 5});
    BrushSet* set = Load(*mover, 0);
    ASSERT_NE(set->brushes, nullptr);
    const Brush* b = set->brushes;
    for (int a = 0; a < 3; a++) {
        EXPECT_EQ(b->mins[a], -50);
        EXPECT_EQ(b->maxs[a], 50);
    }
    Bounds r = FacePointBounds(b);
    EXPECT_EQ(r.mins.x, -10);
    EXPECT_EQ(r.maxs.x, 50);
    EXPECT_EQ(r.maxs.y, 5);
    EXPECT_EQ(FindKeyValue(*mover, "origin"), "100 0 0");
    // The face planes are moved too: the +x face lies on x = 50.
    for (const Face* f = b->faces; f; f = f->next) {
        const Plane& p = planeTable.planes[f->planenum];
        if (p.type == 0 && f->planeside == 0) {
            EXPECT_EQ(p.dist, 50);
        }
    }
}

TEST_F(RotateTest, OriginKeyIsTruncated) {
    const struct {
        const char* target;
        const char* origin;
        const char* stored;
    } cases[] = {
        {"pivot", "10.7 -3.9 0.2", "10 -3 0"},
        {"nowhere", "10 10 10", "0 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        StoreKeyValue(mapData.entities[1], "origin", c.origin);
        StoreKeyValue(*mover, "target", c.target);
        mover->brushes = nullptr;
        AddBox(*mover, {0, 0, 0}, {8, 8, 8});
        Load(*mover, 0);
        EXPECT_EQ(FindKeyValue(*mover, "origin"), c.stored);
    }
}

// Found by fuzzing: a target origin with no whole-number value was truncated to int.
TEST_F(RotateTest, OriginOutOfRangeIsFatal) {
    AddBox(*mover, {0, 0, 0}, {8, 8, 8});
    for (const char* origin : {"nan 0 0", "0 inf 0", "0 0 -1e30", "3e9 0 0"}) {
        SCOPED_TRACE(origin);
        StoreKeyValue(mapData.entities[1], "origin", origin);
        EXPECT_FATAL(Brush_LoadEntity(pool, brushBuild, planeTable, mapData, *mover, 0,
                                      compilingWorld, false),
                     "BuildBrushFaces: origin \"" + std::string(origin) +
                         "\" of rotation target \"pivot\" is out of range");
    }
    // The largest whole numbers an int holds still work.
    StoreKeyValue(mapData.entities[1], "origin", "2147483520 -2147483520 0");
    Load(*mover, 0);
    EXPECT_EQ(FindKeyValue(*mover, "origin"), "2147483520 -2147483520 0");
}

TEST_F(RotateTest, ClippingHullSurroundsTheDrawingHullByTheBox) {
    // A wedge that is x from -32 to 32 and z from 0 to 64 relative to the origin; its
    // rotation bounds (64) reach beyond its x extent, so the axial bevel at +x must come
    // from the face points.
    AddBrush(*mover,
             {MakePlane({-1, 0, 0}, -68), MakePlane({0, -1, 0}, 5), MakePlane({0, 1, 0}, 5),
              MakePlane({0, 0, -1}, 0), MakePlane({s, 0, s}, 132 * s)},
             "wall");
    Bounds drawn = FacePointBounds(Load(*mover, 0)->brushes);
    EXPECT_EQ(drawn.mins.x, -32);
    EXPECT_EQ(drawn.maxs.x, 32);
    for (int hull = 1; hull <= 2; hull++) {
        SCOPED_TRACE(hull);
        const Brush* clip = Load(*mover, hull)->brushes;
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(CountFaces(clip), 7);
        ExpectPlanesBoundHullCorners(brushBuild);
        Bounds r = FacePointBounds(clip);
        for (int a = 0; a < 3; a++) {
            EXPECT_EQ(r.mins[a], drawn.mins[a] + hullBoxMins[hull][a]);
            EXPECT_EQ(r.maxs[a], drawn.maxs[a] + hullBoxMaxs[hull][a]);
        }
        // Still bounds that hold any rotation of the expanded brush.
        float radius = std::max(std::fabs(r.mins.x), r.maxs.x);
        radius = std::max({radius, std::fabs(r.mins.y), r.maxs.y, std::fabs(r.mins.z), r.maxs.z});
        EXPECT_EQ(clip->maxs.x, radius);
        EXPECT_EQ(clip->mins.y, -radius);
    }
}

TEST_F(BrushTest, CapacityLimitsAreFatal) {
    Entity& world = AddEntity({{"classname", "worldspawn"}});

    // A 129-sided prism.
    std::vector<Plane> many = {MakePlane({0, 0, 1}, 64), MakePlane({0, 0, -1}, 0)};
    for (int i = 0; i < 127; i++) {
        double a = 2 * M_PI * i / 127;
        many.push_back(MakePlane({(float)std::cos(a), (float)std::sin(a), 0}, 512));
    }
    MapBrush& tooMany = AddBrush(world, many, "wall");
    EXPECT_FATAL(
        MakeBrush(pool, brushBuild, planeTable, mapData, tooMany, 0, compilingWorld, false),
        "MakeBrush: more than MAX_FACES \\(128\\) planes in a brush");

    // A 36-sided prism: its top and bottom faces have 36 points.
    std::vector<Plane> round = {MakePlane({0, 0, 1}, 64), MakePlane({0, 0, -1}, 0)};
    for (int i = 0; i < 36; i++) {
        double a = 2 * M_PI * i / 36;
        round.push_back(MakePlane({(float)std::cos(a), (float)std::sin(a), 0}, 512));
    }
    MapBrush& roundBrush = AddBrush(world, round, "wall");
    EXPECT_FATAL(
        MakeBrush(pool, brushBuild, planeTable, mapData, roundBrush, 0, compilingWorld, false),
        "f->numpoints > MAXEDGES");

    brushBuild.numbrushfaces = MAX_FACES;
    EXPECT_FATAL(AddBrushPlane(brushBuild, MakePlane({1, 0, 0}, 0)),
                 "AddBrushPlane: numbrushfaces == MAX_FACES");

    brushBuild = BrushBuildState{};
    for (int i = 0; i < MAX_HULL_POINTS; i++) RegisterHullPoint(brushBuild, {(float)i, 0, 0}, 1);
    EXPECT_EQ(RegisterHullPoint(brushBuild, {5.0005f, 0, 0}, 1),
              5);  // within 0.001: the same point
    EXPECT_FATAL(RegisterHullPoint(brushBuild, {0, 1, 0}, 1), "MAX_HULL_POINTS");

    // Edges between points on one line add at most a few axial bevels.
    brushBuild = BrushBuildState{};
    auto addEdges = [this] {
        for (int i = 0; i < 24; i++) {
            for (int j = i + 1; j < 24; j++)
                RegisterHullEdge(brushBuild, {(float)i, 0, 0}, {(float)j, 0, 0}, 1);
        }
    };
    EXPECT_FATAL(addEdges(), "MAX_HULL_EDGES");
}

TEST_F(BrushTest, HullPointCornersAndDuplicateEdges) {
    EXPECT_EQ(RegisterHullPoint(brushBuild, {1, 2, 3}, 1), 0);
    const Vector3 expected[8] = {{-15, -14, -29}, {-15, -14, 27}, {-15, 18, -29}, {-15, 18, 27},
                                 {17, -14, -29},  {17, -14, 27},  {17, 18, -29},  {17, 18, 27}};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(brushBuild.hullCorners[i].x, expected[i].x) << i;
        EXPECT_EQ(brushBuild.hullCorners[i].y, expected[i].y) << i;
        EXPECT_EQ(brushBuild.hullCorners[i].z, expected[i].z) << i;
    }
    RegisterHullEdge(brushBuild, {1, 2, 3}, {1, 2, 50}, 1);
    RegisterHullEdge(brushBuild, {1, 2, 50}, {1, 2, 3}, 1);
    EXPECT_EQ(brushBuild.numhulledges, 1);
    EXPECT_EQ(brushBuild.numhullpoints, 2);
}

TEST_F(BrushTest, BevelCandidatesAlreadyPresentOrCuttingTheBoxAreRejected) {
    brushBuild.numbrushfaces = 1;
    brushBuild.planes[0].plane = MakePlane({0, 0, 1}, 10);
    brushBuild.planes[0].texinfo = 7;
    RegisterHullPoint(brushBuild, {0, 0, 0}, 1);  // corners z from -32 to 24

    TryAddBevelPlane(brushBuild, MakePlane({0, 0, 1}, 10.04f));    // same plane
    TryAddBevelPlane(brushBuild, MakePlane({0, 0, -1}, -10.04f));  // same plane reversed
    TryAddBevelPlane(brushBuild, MakePlane({0, 0, 1}, 0));         // corners on both sides
    EXPECT_EQ(brushBuild.numbrushfaces, 1);

    // All corners in front: the plane is turned round.
    TryAddBevelPlane(brushBuild, MakePlane({0, 1, 0}, -16));
    ASSERT_EQ(brushBuild.numbrushfaces, 2);
    EXPECT_EQ(brushBuild.planes[1].plane.normal.y, -1);
    EXPECT_EQ(brushBuild.planes[1].plane.dist, 16);
    EXPECT_EQ(brushBuild.planes[1].texinfo, 7);

    // AddBrushPlane tolerates 0.05 on dist.
    AddBrushPlane(brushBuild, MakePlane({0, 0, 1}, 10.049f));
    EXPECT_EQ(brushBuild.numbrushfaces, 2);
    AddBrushPlane(brushBuild, MakePlane({0, 0, 1}, 10.051f));
    EXPECT_EQ(brushBuild.numbrushfaces, 3);
}

// A brush's faces as plane number, side and points, in list order, for comparing builds bit
// for bit.
std::vector<std::vector<float>> FaceRecords(const Brush* b) {
    std::vector<std::vector<float>> records;
    for (const Face* f = b->faces; f; f = f->next) {
        std::vector<float>& r = records.emplace_back();
        r = {(float)f->planenum, (float)f->planeside};
        for (int p = 0; p < f->numpoints; p++)
            r.insert(r.end(), {f->points[p].x, f->points[p].y, f->points[p].z});
    }
    return records;
}

bool HasPoint(const Brush* b, const Vector3& point) {
    for (const Face* f = b->faces; f; f = f->next) {
        for (int p = 0; p < f->numpoints; p++) {
            if (f->points[p].x == point.x && f->points[p].y == point.y && f->points[p].z == point.z)
                return true;
        }
    }
    return false;
}

// The passes of a run share a face cache; each pass's brush must come out as a build without
// it in a table that saw the same calls, and the cut is taken only while the cut planes are
// the same.
TEST_F(BrushTest, LaterPassesTakeTheFacesFirstCutFromTheSamePlanes) {
    compilingWorld = true;
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    MapBrush& wedge = AddBrush(world, WedgePlanes(), "wall");
    BrushFaceCache cache;
    brushBuild.faceCache = &cache;
    PlaneTable twinTable;
    BrushBuildState twinBuild;
    auto uncached = [&](int hullnum) {
        Brush* b =
            MakeBrush(pool, twinBuild, twinTable, mapData, wedge, hullnum, compilingWorld, false);
        if (b) {
            sets.push_back(pool.NewBrushSet());
            sets.back()->brushes = b;
        }
        return b;
    };
    for (int hullnum : {1, 2, 0}) {
        SCOPED_TRACE(hullnum);
        Brush* cached = Make(wedge, hullnum);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(FaceRecords(cached), FaceRecords(uncached(hullnum)));
        ASSERT_EQ(cache.cuts.size(), 1u);
    }

    // The next build takes the kept points as they are (moved within the slack, so that the
    // brush still closes).
    BrushFaceCache::Cut& cut = cache.cuts.at(&wedge);
    Vector3 moved = cut.points[0];
    moved.x += 0.01f;
    cut.points[0] = moved;
    Brush* kept = Make(wedge, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(HasPoint(kept, moved));

    // A table whose first entry lies within the slack of the slope: the slope is cut along
    // that entry now, so the faces are cut anew.
    planeTable = PlaneTable{};
    twinTable = PlaneTable{};
    int side;
    FindOrAddPlane(planeTable, MakePlane({s, 0, s}, 64 * s + 0.005f), &side);
    FindOrAddPlane(twinTable, MakePlane({s, 0, s}, 64 * s + 0.005f), &side);
    Brush* recut = Make(wedge, 0);
    ASSERT_NE(recut, nullptr);
    EXPECT_FALSE(HasPoint(recut, moved));
    EXPECT_EQ(FaceRecords(recut), FaceRecords(uncached(0)));
    EXPECT_EQ(cut.planes[0].dist, 64 * s + 0.005f);  // the slope, the last face line

    // In the last pass a cut goes once it is taken.
    cache.keep = false;
    Brush* last = Make(wedge, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(FaceRecords(last), FaceRecords(recut));
    EXPECT_TRUE(cache.cuts.empty());
}

// The first pass cuts each face from the brush's own plane, which the table takes in only
// then; the entries of the planes facing down come back turned with -0 beside their 0. The
// next pass finds them at the kept entries and takes the cut.
TEST_F(BrushTest, NextPassTakesTheCutOfPlanesNewToTheTable) {
    compilingWorld = true;
    Entity& world = AddEntity({{"classname", "worldspawn"}});
    MapBrush& box = AddBox(world, {-64, -32, -16}, {32, 64, 48}, "wall");
    BrushFaceCache cache;
    brushBuild.faceCache = &cache;
    ASSERT_NE(Make(box, 0), nullptr);
    BrushFaceCache::Cut& cut = cache.cuts.at(&box);
    ASSERT_EQ(cut.matches.size(), 6u);
    for (const BrushFaceCache::Cut::TableMatch& m : cut.matches) EXPECT_GE(m.index, 0);

    Vector3 moved = cut.points[0];
    moved.x += 0.01f;
    cut.points[0] = moved;
    Brush* next = Make(box, 1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(planeTable.numbrushplanes, 6 + 6);  // the grown box's planes
    Brush* drawn = Make(box, 0);
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(HasPoint(drawn, moved));
}

// The bevel test looks at two corners of each point's box; all eight must agree with it.
// Candidates stand within a few slack widths of the corners, with normals that have
// negative, zero and tiny components, in both hulls.
TEST_F(BrushTest, BevelSideTestAgreesWithEveryCorner) {
    const Vector3 points[] = {{0, 0, 0}, {64, 0, 0}, {64, 48.5f, 0}, {0, 48.5f, 96}, {-7.25f, 3, 1}};
    const Vector3 normals[] = {{1, 0, 0},   {0, -1, 0},          {s, 0, s},
                               {-s, s, 0},  {0.6f, -0.8f, 0},    {0.48f, 0.6f, -0.64f},
                               {-1e-7f, 0, 1}, {0.36f, -0.48f, -0.8f}};
    const double offsets[] = {-0.3, -0.06, -0.05, -0.04, 0, 0.04, 0.05, 0.06, 0.3};
    int added = 0, rejected = 0;
    for (int hullnum = 1; hullnum <= 2; hullnum++) {
        for (int count = 1; count <= 5; count++) {
            for (const Vector3& n : normals) {
                brushBuild = BrushBuildState{};
                for (int i = 0; i < count; i++) RegisterHullPoint(brushBuild, points[i], hullnum);
                double highest = -1e30, lowest = 1e30;
                for (int c = 0; c < count * 8; c++) {
                    highest = std::max(highest, Dot3(brushBuild.hullCorners[c], n));
                    lowest = std::min(lowest, Dot3(brushBuild.hullCorners[c], n));
                }
                for (double edge : {highest, lowest}) {
                    for (double offset : offsets) {
                        SCOPED_TRACE(testing::Message() << "hull " << hullnum << " points " << count
                                                        << " normal " << n.x << " " << n.y << " "
                                                        << n.z << " dist " << edge + offset);
                        Plane plane = MakePlane(n, (float)(edge + offset));
                        bool front = false, back = false;
                        for (int c = 0; c < count * 8; c++) {
                            float d =
                                (float)(Dot3(brushBuild.hullCorners[c], n) - plane.dist);
                            front = front || d > ON_EPSILON;
                            back = back || d < -ON_EPSILON;
                        }
                        brushBuild.numbrushfaces = 0;
                        TryAddBevelPlane(brushBuild, plane);
                        if (front && back) {
                            EXPECT_EQ(brushBuild.numbrushfaces, 0);
                            rejected++;
                            continue;
                        }
                        ASSERT_EQ(brushBuild.numbrushfaces, 1);
                        added++;
                        const Plane& got = brushBuild.planes[0].plane;
                        EXPECT_EQ(got.normal.x, front ? -n.x : n.x);
                        EXPECT_EQ(got.normal.y, front ? -n.y : n.y);
                        EXPECT_EQ(got.normal.z, front ? -n.z : n.z);
                        EXPECT_EQ(got.dist, front ? -plane.dist : plane.dist);
                    }
                }
            }
        }
    }
    // Both outcomes were exercised, not only one.
    EXPECT_GT(added, 100);
    EXPECT_GT(rejected, 100);
}

}  // namespace
