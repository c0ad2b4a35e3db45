// Whole compiles in the extended format ("-bsp2") through the zendra executable.
#include <gtest/gtest.h>

#include <cstring>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "tests/levels.h"
#include "testsupport/testsupport.h"

namespace {

// Record sizes of the extended file.
constexpr int kFaceRecord = 28;
constexpr int kClipNodeRecord = 12;
constexpr int kMarkSurfaceRecord = 4;
constexpr int kEdgeRecord = 8;

EntitySource World(std::vector<Box> brushes) {
    return {{{"classname", "worldspawn"}}, std::move(brushes)};
}
EntitySource PointEntity(const std::string& classname, const std::string& origin) {
    return {{{"classname", classname}, {"origin", origin}}, {}};
}

// A room of n x n pillars `step` apart, of five heights. n 52, step 64 with -subdivide 32
// passes every 16-bit limit of the classic file at once.
std::vector<EntitySource> PillarHall(int n, int step) {
    const int inside = n * step;
    const int mins[3] = {0, 0, 0}, maxs[3] = {inside, inside, 256};
    std::vector<Box> brushes = RoomWalls(mins, maxs, 16);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            int x = i * step + step / 2 - 8, y = j * step + step / 2 - 8;
            brushes.push_back({{x, y, 0}, {x + 16, y + 16, 96 + (i * 7 + j * 3) % 5 * 16}});
        }
    }
    // Between the first four pillars, clear of them in both clipping hulls.
    const std::string start = std::to_string(step) + " " + std::to_string(step) + " 40";
    return {World(brushes), PointEntity("info_player_start", start)};
}

// A sealed room with a door, a water pool and a sky ceiling patch.
std::vector<EntitySource> RoomWithDoorAndWater() {
    const int mins[3] = {-128, -128, 0}, maxs[3] = {128, 128, 128};
    std::vector<Box> walls = RoomWalls(mins, maxs, 16);
    walls.push_back({{-128, -128, 0}, {0, 0, 32}, "*water"});
    walls.push_back({{-32, -32, 128}, {32, 32, 144}, "sky1"});
    EntitySource door{{{"classname", "func_door"}}, {{{64, -16, 0}, {72, 16, 96}, "door"}}};
    return {World(walls), door, PointEntity("info_player_start", "64 64 40"),
            PointEntity("light", "0 0 96")};
}

// No ceiling: the player start leaks.
std::vector<EntitySource> OpenRoom() {
    const int mins[3] = {0, 0, 0}, maxs[3] = {256, 256, 128};
    return {World(RoomWalls(mins, maxs, 16, 5)), PointEntity("info_player_start", "64 64 40")};
}

std::string CompileInTemp(const std::vector<EntitySource>& level, const std::string& args,
                          CompileResult* result) {
    std::string dir = MakeTempDir("bsp2");
    WriteFileText(dir + "/level.map", MapText(level));
    *result = RunZendra(dir, args + " level");
    return dir;
}

// Every lump of a level file as loaded, in the widened in-memory records.
std::vector<std::string> LoadedRecords(const std::string& path, BspFormat* format) {
    BspData bsp;
    testing::internal::CaptureStdout();
    AllocateLumpArrays(bsp);
    *format = LoadBSPFile(bsp, path);
    testing::internal::GetCapturedStdout();
    auto bytes = [](const auto& array, int count) {
        return std::string(reinterpret_cast<const char*>(array.data()),
                           (size_t)count * sizeof(array[0]));
    };
    return {bytes(bsp.entdata, bsp.entdatasize),     bytes(bsp.planes, bsp.numplanes),
            bytes(bsp.texdata, bsp.texdatasize),     bytes(bsp.vertexes, bsp.numvertexes),
            bytes(bsp.visdata, bsp.visdatasize),     bytes(bsp.nodes, bsp.numnodes),
            bytes(bsp.texinfo, bsp.numtexinfo),      bytes(bsp.faces, bsp.numfaces),
            bytes(bsp.lightdata, bsp.lightdatasize), bytes(bsp.clipnodes, bsp.numclipnodes),
            bytes(bsp.leafs, bsp.numleafs),          bytes(bsp.marksurfaces, bsp.nummarksurfaces),
            bytes(bsp.edges, bsp.numedges),          bytes(bsp.surfedges, bsp.numsurfedges),
            bytes(bsp.models, bsp.nummodels)};
}

// The same level written both ways holds the same records once widened, and the other
// outputs do not depend on the format.
TEST(Bsp2, BothFormatsHoldTheSameRecords) {
    struct Case {
        const char* name;
        std::vector<EntitySource> level;
        const char* args;
    };
    const Case cases[] = {
        {"door and water", RoomWithDoorAndWater(), ""},
        {"pillars", PillarHall(6, 96), ""},
        {"pillars without clipping hulls", PillarHall(4, 96), "-noclip"},
        {"open room (leak)", OpenRoom(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompileResult classic, extended;
        std::string dir29 = CompileInTemp(c.level, c.args, &classic);
        std::string dir2 = CompileInTemp(c.level, std::string(c.args) + " -bsp2", &extended);
        ASSERT_EQ(classic.exitCode, 0) << classic.output;
        ASSERT_EQ(extended.exitCode, 0) << extended.output;
        EXPECT_EQ(ReadFileText(dir2 + "/level.bsp").substr(0, 4), "BSP2");

        BspFormat format29, format2;
        const std::vector<std::string> records29 = LoadedRecords(dir29 + "/level.bsp", &format29);
        const std::vector<std::string> records2 = LoadedRecords(dir2 + "/level.bsp", &format2);
        EXPECT_EQ(format29, BspFormat::Version29);
        EXPECT_EQ(format2, BspFormat::BSP2);
        ASSERT_EQ(records29.size(), records2.size());
        EXPECT_GT(records2[LUMP_FACES].size(), 0u);
        for (size_t lump = 0; lump < records29.size(); lump++)
            EXPECT_TRUE(records29[lump] == records2[lump]) << "lump " << lump;
        for (const char* ext : {".prt", ".pts", ".h1", ".h2"})
            EXPECT_EQ(ReadFileText(dir29 + "/level" + ext), ReadFileText(dir2 + "/level" + ext))
                << ext;
    }
}

// Faces, marksurfaces and edges past 65,535 and clip nodes past 32,767: the extended file
// holds them, the checker and an engine accept it, and -onlyents keeps its format.
TEST(Bsp2, LevelPastEverySixteenBitLimit) {
    CompileResult r;
    std::string dir = CompileInTemp(PillarHall(52, 64), "-bsp2 -subdivide 32", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string path = dir + "/level.bsp";
    const LevelFile f = ReadLevelFile(path);
    ASSERT_EQ(f.bytes.substr(0, 4), "BSP2");
    EXPECT_GT(f.Count(LUMP_FACES, kFaceRecord), 65535);
    EXPECT_GT(f.Count(LUMP_MARKSURFACES, kMarkSurfaceRecord), 65535);
    EXPECT_GT(f.Count(LUMP_EDGES, kEdgeRecord), 65535);
    EXPECT_GT(f.Count(LUMP_CLIPNODES, kClipNodeRecord), 32767);

    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + path + "'", &out), 0) << out;
    EXPECT_NE(out.find("\n0 errors"), std::string::npos) << out;
    int engine = RunBspcheck("engine '" + path + "'", &out);
    if (engine != 3) {  // 3: no engine installed
        EXPECT_EQ(engine, 0) << out;
    }

    CompileResult ents = RunZendra(dir, "-onlyents level");
    ASSERT_EQ(ents.exitCode, 0) << ents.output;
    const LevelFile rewritten = ReadLevelFile(path);
    EXPECT_EQ(rewritten.bytes.substr(0, 4), "BSP2");
    for (int lump = 0; lump < HEADER_LUMPS; lump++) {
        if (lump == LUMP_ENTITIES) continue;
        EXPECT_TRUE(rewritten.Lump(lump) == f.Lump(lump)) << lump;
    }
}

// Without "-bsp2" the same level stops at the first classic table it fills, at that table's
// own count, with the hint line; the arrays grow with the level up to there.
TEST(Bsp2, ClassicLevelStopsAtTheFirstFullTable) {
    CompileResult r;
    std::string dir = CompileInTemp(PillarHall(52, 64), "-subdivide 32 -notjunc", &r);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("************ ERROR ************\nGetVertex: MAX_MAP_VERTS\n"
                            "Compile with -bsp2 to lift this limit.\n"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(FileExists(dir + "/level.bsp"));
}

}  // namespace
