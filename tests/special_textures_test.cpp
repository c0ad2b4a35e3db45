// Whole compiles of levels with the special texture names of today's editors: skip, the
// liquid skip names, hint and hintskip, and brush entities made only of clip brushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "7_bspfile/bspfile.h"
#include "tests/levels.h"
#include "testsupport/testsupport.h"

namespace {

const int kMins[3] = {-256, -128, 0};
const int kMaxs[3] = {256, 128, 128};

EntitySource PointEntity(const std::string& classname, const std::string& origin) {
    return {{{"classname", classname}, {"origin", origin}}, {}};
}

// A sealed room, wider than deep, with a player start and a light, and the brushes given.
std::vector<EntitySource> Room(std::vector<Box> extra, std::vector<Box> walls = {}) {
    if (walls.empty()) walls = RoomWalls(kMins, kMaxs, 16);
    for (Box& b : extra) walls.push_back(b);
    return {{{{"classname", "worldspawn"}}, walls},
            PointEntity("info_player_start", "-150 0 40"),
            PointEntity("light", "0 0 96")};
}

std::string Compile(const std::vector<EntitySource>& level, CompileResult* result,
                    const std::string& args = "") {
    std::string dir = MakeTempDir("special");
    WriteFileText(dir + "/room.map", MapText(level));
    *result = RunZendra(dir, args + " room");
    return dir;
}

template <typename T>
T Read(const LevelFile& f, int lump, int index, int offset) {
    T v;
    memcpy(&v, f.bytes.data() + f.Offset(lump) + index + offset, sizeof(T));
    return v;
}

// Texture names in the order the texture lump holds them: first use in the source, without
// the names that are never drawn.
std::vector<std::string> TextureNames(const std::string& mapText) {
    const std::vector<std::string> undrawn = {"skip", "SKIP", "*waterskip", "hint", "hintskip"};
    std::vector<std::string> names;
    std::istringstream lines(mapText);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '(') continue;
        std::istringstream tokens(line);
        std::string token;
        for (int i = 0; i < 16; i++) tokens >> token;  // three points of five tokens, the name
        bool known = std::count(undrawn.begin(), undrawn.end(), token) > 0;
        for (const std::string& n : names) known = known || n == token;
        if (!known) names.push_back(token);
    }
    return names;
}

// Drawn area per texture name, from the faces, edges and vertexes of the level file
// (version-29 record layouts).
// names: per miptex index.
std::map<std::string, double> AreaByTexture(const LevelFile& f,
                                            const std::vector<std::string>& names) {
    std::map<std::string, double> area;
    for (int i = 0; i < f.Count(LUMP_FACES, 20); i++) {
        int firstedge = Read<int32_t>(f, LUMP_FACES, i * 20, 4);
        int numedges = Read<int16_t>(f, LUMP_FACES, i * 20, 8);
        int texinfo = Read<int16_t>(f, LUMP_FACES, i * 20, 10);
        int miptex = Read<int32_t>(f, LUMP_TEXINFO, texinfo * 40, 32);
        std::vector<std::array<double, 3>> points;
        for (int e = 0; e < numedges; e++) {
            int se = Read<int32_t>(f, LUMP_SURFEDGES, (firstedge + e) * 4, 0);
            int edge = se < 0 ? -se : se;
            int v = Read<uint16_t>(f, LUMP_EDGES, edge * 4, se < 0 ? 2 : 0);
            std::array<double, 3> p;
            for (int k = 0; k < 3; k++) p[k] = Read<float>(f, LUMP_VERTEXES, v * 12, k * 4);
            points.push_back(p);
        }
        double sum[3] = {0, 0, 0};
        for (size_t k = 1; k + 1 < points.size(); k++) {
            double a[3], b[3];
            for (int c = 0; c < 3; c++) {
                a[c] = points[k][c] - points[0][c];
                b[c] = points[k + 1][c] - points[0][c];
            }
            sum[0] += a[1] * b[2] - a[2] * b[1];
            sum[1] += a[2] * b[0] - a[0] * b[2];
            sum[2] += a[0] * b[1] - a[1] * b[0];
        }
        area[names.at(miptex)] += std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / 2;
    }
    return area;
}

void ExpectSameAreas(const std::map<std::string, double>& a,
                     const std::map<std::string, double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, value] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_NEAR(value, b.at(name), 0.01) << name;
    }
}

// The portals of a portal file lying wholly on the plane x = x0.
int PortalsOnPlaneX(const std::string& prt, float x0) {
    std::istringstream in(prt);
    std::string magic;
    int leafs = 0, portals = 0, count = 0;
    in >> magic >> leafs >> portals;
    for (int i = 0; i < portals; i++) {
        int points, l0, l1;
        in >> points >> l0 >> l1;
        bool on = true;
        for (int p = 0; p < points; p++) {
            char paren;
            float x, y, z;
            in >> paren >> x >> y >> z >> paren;
            on = on && x == x0;
        }
        if (on) count++;
    }
    return count;
}

void ExpectValidAndLoads(const std::string& dir) {
    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + dir + "/room.bsp' --map '" + dir + "/room.map' --prt '" +
                              dir + "/room.prt'",
                          &out),
              0)
        << out;
    int engine = RunBspcheck("engine '" + dir + "/room.bsp'", &out);
    if (engine != 3) {  // 3: no engine installed
        EXPECT_EQ(engine, 0) << out;
    }
}

// The six walls with every face but the one facing the room named `outside`.
std::vector<Box> WallsFacingOut(const std::string& outside) {
    std::vector<Box> walls = RoomWalls(kMins, kMaxs, 16);
    for (size_t i = 0; i < walls.size(); i++) {
        walls[i].faceTextures.assign(6, outside);
        // Wall i lies on the low side of axis i/2 when i is even: it faces the room with +.
        walls[i].faceTextures[i] = "wall";
    }
    return walls;
}

TEST(SpecialTextures, HiddenSkipFacesChangeNoByte) {
    CompileResult plain, skip;
    std::string plainDir = Compile(Room({}), &plain);
    std::string skipDir = Compile(Room({}, WallsFacingOut("skip")), &skip);
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    ASSERT_EQ(skip.exitCode, 0) << skip.output;
    for (const char* ext : {".h1", ".h2", ".prt", ".pts"})
        EXPECT_EQ(ReadFileText(plainDir + "/room" + ext), ReadFileText(skipDir + "/room" + ext))
            << ext;
    LevelFile a = ReadLevelFile(plainDir + "/room.bsp"), b = ReadLevelFile(skipDir + "/room.bsp");
    // Not even the texture lump or texinfo keep the skip name, which no face uses.
    EXPECT_EQ(a.bytes, b.bytes);
    ExpectValidAndLoads(skipDir);
}

TEST(SpecialTextures, VisibleSkipFacesAreNotDrawnAndLiquidsKeepTheirContents) {
    // A pillar with a skip top; a pool whose last face line (the bottom) is skip and whose
    // +x side is *waterskip. The twin names those faces with drawn textures of their own.
    auto level = [](const std::string& top, const std::string& bottom, const std::string& side) {
        Box pillar{{-32, -32, 0}, {32, 32, 64}};
        pillar.faceTextures = {"wall", "wall", "wall", "wall", top, "wall"};
        Box pool{{100, -100, 0}, {200, 100, 32}, "*water"};
        pool.faceTextures = {side, "*water", "*water", "*water", "*water", bottom};
        return Room({pillar, pool});
    };
    CompileResult drawn, skip;
    auto drawnLevel = level("pillartop", "*poolbottom", "*poolside");
    auto skipLevel = level("SKIP", "skip", "*waterskip");
    std::string drawnDir = Compile(drawnLevel, &drawn);
    std::string skipDir = Compile(skipLevel, &skip);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.output;
    ASSERT_EQ(skip.exitCode, 0) << skip.output;

    // The clipping hulls and the tree's leafs are those of the drawn twin.
    for (const char* ext : {".h1", ".h2", ".prt"})
        EXPECT_EQ(ReadFileText(drawnDir + "/room" + ext), ReadFileText(skipDir + "/room" + ext))
            << ext;
    LevelFile d = ReadLevelFile(drawnDir + "/room.bsp"), s = ReadLevelFile(skipDir + "/room.bsp");
    EXPECT_EQ(d.Lump(LUMP_LEAFS).size(), s.Lump(LUMP_LEAFS).size());
    std::string out;
    EXPECT_EQ(RunBspcheck("contents '" + skipDir + "/room.bsp' 0 150 0 16 150 0 40", &out), 0);
    EXPECT_NE(out.find("150 0 16 water"), std::string::npos) << out;
    EXPECT_NE(out.find("150 0 40 empty"), std::string::npos) << out;

    // Exactly the faces of the twin's own names are gone.
    std::map<std::string, double> drawnArea = AreaByTexture(d, TextureNames(MapText(drawnLevel)));
    std::map<std::string, double> skipArea = AreaByTexture(s, TextureNames(MapText(skipLevel)));
    EXPECT_NEAR(drawnArea["pillartop"], 64 * 64, 0.01);
    EXPECT_NEAR(drawnArea["*poolside"], 2 * 200 * 32, 0.01);  // seen from both sides
    drawnArea.erase("pillartop");
    drawnArea.erase("*poolside");
    drawnArea.erase("*poolbottom");  // lies on the floor: never drawn
    ExpectSameAreas(skipArea, drawnArea);
    ExpectValidAndLoads(skipDir);
}

TEST(SpecialTextures, HintBrushSplitsTheTreeButNotTheHullsOrTheDrawing) {
    // A slab across the room whose -x face (x = -8) is the hint.
    Box hint{{-8, -128, 0}, {8, 128, 128}, "hintskip"};
    hint.faceTextures = {"hintskip", "hint"};
    Box pillar{{64, -32, 0}, {96, 32, 64}};
    // Pools on both sides of the hint plane, each with a side on it: there the hint is
    // neither open space nor water on both of its sides.
    Box poolA{{-8, -128, 0}, {100, 0, 48}, "*water"};
    Box poolB{{-100, 0, 0}, {-8, 128, 48}, "*water"};
    for (const std::vector<Box>& extra : {std::vector<Box>{pillar}, {pillar, poolA, poolB}}) {
        SCOPED_TRACE(extra.size());
        std::vector<Box> withHint = extra;
        withHint.push_back(hint);
        CompileResult plain, hinted;
        std::string plainDir = Compile(Room(extra), &plain);
        std::string hintDir = Compile(Room(withHint), &hinted);
        ASSERT_EQ(plain.exitCode, 0) << plain.output;
        ASSERT_EQ(hinted.exitCode, 0) << hinted.output;

        for (const char* ext : {".h1", ".h2"})
            EXPECT_EQ(ReadFileText(plainDir + "/room" + ext), ReadFileText(hintDir + "/room" + ext))
                << ext;
        std::string plainPortals = ReadFileText(plainDir + "/room.prt");
        std::string hintPortals = ReadFileText(hintDir + "/room.prt");
        EXPECT_GT(PortalsOnPlaneX(hintPortals, -8), PortalsOnPlaneX(plainPortals, -8))
            << hintPortals << plainPortals;
        EXPECT_EQ(PortalsOnPlaneX(hintPortals, 8), 0) << hintPortals;  // hintskip steers nothing

        // The hint plane cuts the floor and ceiling faces, but the drawing covers the same.
        LevelFile p = ReadLevelFile(plainDir + "/room.bsp");
        LevelFile h = ReadLevelFile(hintDir + "/room.bsp");
        EXPECT_GT(h.Count(LUMP_FACES, 20), p.Count(LUMP_FACES, 20));
        ExpectSameAreas(AreaByTexture(h, TextureNames(MapText(Room(withHint)))),
                        AreaByTexture(p, TextureNames(MapText(Room(extra)))));
        ExpectValidAndLoads(hintDir);
    }
}

TEST(SpecialTextures, ClipOnlyTriggerGetsAModelWithClippingHullsAndNoFaces) {
    std::vector<EntitySource> level = Room({});
    level.push_back({{{"classname", "trigger_hurt"}, {"dmg", "5"}},
                     {{{-128, -128, 0}, {-96, -96, 64}, "clip"}, {{96, 96, 0}, {128, 128, 64}, "CLIP"}}});
    CompileResult r;
    std::string dir = Compile(level, &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string text = MapText(level);
    size_t brace = text.find("{\n\"classname\" \"trigger_hurt\"");
    int line = 1 + (int)std::count(text.begin(), text.begin() + (long)brace, '\n');
    EXPECT_NE(r.output.find("WARNING: trigger_hurt on line " + std::to_string(line) +
                            " has only clip brushes: model *1 has clipping hulls and no faces\n"),
              std::string::npos)
        << r.output;

    LevelFile f = ReadLevelFile(dir + "/room.bsp");
    ASSERT_EQ(f.Count(LUMP_MODELS, 64), 2);
    EXPECT_EQ(Read<int32_t>(f, LUMP_MODELS, 64, 60), 0);  // numfaces of model 1
    // The bounds a drawn model of the same brushes gets: engines touch triggers by them.
    const float bounds[6] = {-127, -127, 1, 127, 127, 63};
    for (int i = 0; i < 6; i++) EXPECT_EQ(Read<float>(f, LUMP_MODELS, 64, i * 4), bounds[i]) << i;
    std::string out;
    // The model's own coordinates: both clip brushes block in hulls 1 and 2, the drawing
    // hull is open everywhere.
    for (const char* hull : {"1", "2"}) {
        EXPECT_EQ(RunBspcheck(std::string("contents '") + dir + "/room.bsp' " + hull +
                                  " --model 1 -- -112 -112 32 112 112 32 0 0 32 0 0 200",
                              &out),
                  0)
            << out;
        EXPECT_EQ(out, "-112 -112 32 solid\n112 112 32 solid\n0 0 32 empty\n0 0 200 empty\n")
            << hull;
    }
    EXPECT_EQ(RunBspcheck("contents '" + dir + "/room.bsp' 0 --model 1 -- -112 -112 32", &out), 0);
    EXPECT_EQ(out.rfind("-112 -112 32 empty", 0), 0u) << out;
    ExpectValidAndLoads(dir);

    // The world still needs a brush that is drawn.
    level = {{{{"classname", "worldspawn"}}, {{{0, 0, 0}, {64, 64, 64}, "clip"}}},
             PointEntity("info_player_start", "0 0 100")};
    dir = Compile(level, &r);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Entity with no valid brushes"), std::string::npos) << r.output;
}

// An editor-style level (bracketed axes, a group holding the hint, detail) with skip
// faces looking out of the room, a pool with liquid skip sides and a clip-only trigger,
// compiled from another folder with a wad that holds the special textures too.
TEST(SpecialTextures, EditorStyleLevelDrawsNoSpecialFaceValidatesAndLoads) {
    std::string root = MakeTempDir("editorspecial");
    for (const char* sub : {"/src", "/textures", "/run"})
        std::filesystem::create_directories(root + sub);
    std::filesystem::copy_file(ZENDRA_SOURCE_DIR "/tests/maps/editor_special.map",
                               root + "/src/room.map");
    WriteFileText(root + "/textures/editor.wad",
                  MiptexWad({"ED_FLOOR", "ED_CEILING", "ED_WALL", "*ED_WATER", "CLIP", "SKIP",
                             "HINT", "HINTSKIP", "*WATERSKIP"}));
    CompileResult r = RunZendra(root + "/run", "-wadpath ../textures ../src/room.map");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("WARNING: texture"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("WARNING: trigger_hurt on line 112 has only clip brushes: model *1 "
                            "has clipping hulls and no faces\n"),
              std::string::npos)
        << r.output;

    LevelFile f = ReadLevelFile(root + "/src/room.bsp");
    std::vector<std::string> names = LumpTextures(f);
    EXPECT_EQ(names, (std::vector<std::string>{"ED_WALL", "ED_FLOOR", "ED_CEILING", "*ED_WATER",
                                               "CLIP", "CLIP"}));
    std::map<std::string, double> area = AreaByTexture(f, names);
    EXPECT_EQ(area.count("CLIP"), 0u);
    // The pool's top from above and below; its sides are not drawn.
    EXPECT_NEAR(area["*ED_WATER"], 2 * 128 * 192, 0.01);
    std::string out;
    EXPECT_EQ(RunBspcheck("contents '" + root + "/src/room.bsp' 0 160 0 24", &out), 0);
    EXPECT_EQ(out.rfind("160 0 24 water", 0), 0u) << out;
    EXPECT_EQ(RunBspcheck("contents '" + root + "/src/room.bsp' 1 --model 1 -- 128 0 72", &out),
              0);
    EXPECT_EQ(out, "128 0 72 solid\n");
    EXPECT_GT(PortalsOnPlaneX(ReadFileText(root + "/src/room.prt"), -40), 0);
    ExpectValidAndLoads(root + "/src");
}

}  // namespace
