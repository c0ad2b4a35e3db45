// Whole compiles of levels as today's editors save them: groups, detail, layers, wad paths.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "7_bspfile/bspfile.h"
#include "tests/levels.h"
#include "testsupport/testsupport.h"

namespace {

// Compiles small levels, built as text or copied from a fixture, with the real compiler in
// temporary folders, then checks the files it leaves. The helpers form a chain: entities become
// map text, a run turns that into a level file, and the level's lumps, the compiler's output and a
// separate checker are compared with what is expected. Each test makes its own folder, so tests
// share no files. Within a test the order matters, since the readers need the files of the compile
// before them.
const int kInsideMins[3] = {-128, -128, 0};
// The open space runs from -128 to 128 in x and y and from 0 to 128 in z. The walls, 16 thick, lie
// outside it, so the +x wall fills x 128 to 144. Brushes and origins in the tests are chosen to
// fit inside.
const int kInsideMaxs[3] = {128, 128, 128};

EntitySource Entity(const std::string& classname, std::vector<Box> brushes = {},
                    std::vector<std::pair<std::string, std::string>> keys = {}) {
    // The classname goes in front of the keys the caller gave, so it comes first in the entity
    // whatever else is passed.
    keys.insert(keys.begin(), {"classname", classname});
    return {keys, std::move(brushes)};
}
EntitySource Point(const std::string& classname, const std::string& origin) {
    return Entity(classname, {}, {{"origin", origin}});
}

std::string EntityText(const LevelFile& f) {
    // Going through c_str() ends the text at the first zero byte, so the lump's terminator does
    // not end up in the compared strings.
    return std::string(f.Lump(LUMP_ENTITIES).c_str());
}

int Models(const LevelFile& f) {
    // The world is a model too, so a level with two brush entities counts 3.
    return f.Count(LUMP_MODELS, sizeof(BspModel));
}

// Gives "" when the checker exits with 0 and its report otherwise, so that comparing with ""
// prints the report when a test fails.
std::string Validate(const std::string& bsp) {
    std::string out;
    int code = RunBspcheck("validate '" + bsp + "'", &out);
    return code == 0 ? "" : out;
}

std::string CompileText(const std::string& text, const std::string& args = "",
                        CompileResult* result = nullptr) {
    std::string dir = MakeTempDir("editor");
    WriteFileText(dir + "/room.map", text);
    CompileResult r = RunZendra(dir, args + " room");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // the folder. The caller therefore goes on even after a failed compile.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (result) *result = r;
    return dir;
}

// Walls in a group seal as world walls do: the group's brushes join the world's list after
// the world's own, so a level with its last walls in a group is the very same level file.
TEST(EditorLevels, GroupWallsSealLikeWorldWalls) {
    std::vector<Box> walls = RoomWalls(kInsideMins, kInsideMaxs, 16);
    // Three of the six walls stay with the world. The groups take the others in their old order, 3
    // and then 4 and 5, so the joined list has the same order as the ungrouped one.
    std::vector<Box> own(walls.begin(), walls.begin() + 3), grouped(walls.begin() + 3, walls.end());
    const EntitySource player = Point("info_player_start", "0 0 40");
    CompileResult r;
    std::string world = CompileText(MapText({Entity("worldspawn", walls), player}));
    std::string group =
        CompileText(MapText({Entity("worldspawn", own), Entity("func_group", {grouped[0]}), player,
                             Entity("func_group", {grouped[1], grouped[2]},
                                    {{"_tb_type", "_tb_group"}, {"_tb_id", "5"}})}),
                    "", &r);
    EXPECT_EQ(r.output.find("leak"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFileText(group + "/room.pts"), "");
    EXPECT_TRUE(FileExists(group + "/room.prt"));
    // Byte equality covers the entity text as well, so the groups' own keys must leave no trace in
    // the level.
    EXPECT_EQ(ReadFileText(group + "/room.bsp"), ReadFileText(world + "/room.bsp"));
    EXPECT_EQ(Validate(group + "/room.bsp"), "");
}

TEST(EditorLevels, DetailBrushesAreSolidInEveryHull) {
    std::string dir =
        CompileText(MapText({Entity("worldspawn", RoomWalls(kInsideMins, kInsideMaxs, 16)),
                             Entity("func_detail", {{{-16, -16, 0}, {16, 16, 128}}}),
                             Point("info_player_start", "64 64 40")}));
    LevelFile f = ReadLevelFile(dir + "/room.bsp");
    // Only the world's model: the detail brush became part of it.
    EXPECT_EQ(Models(f), 1);
    // The widest hull grows brushes by 32 sideways, so the pillar reaches x 48 and the wall's face
    // moves in to x 96. The probe at x 70 lies between them and is empty in all three hulls, while
    // the one at x 0 is inside the pillar.
    for (int hull = 0; hull < 3; hull++) {
        std::string out;
        ASSERT_EQ(RunBspcheck(
                      "contents '" + dir + "/room.bsp' " + std::to_string(hull) + " 0 0 40 70 0 40",
                      &out),
                  0)
            << out;
        // This text is also the tail of "70 0 40 solid", so it proves the pillar solid only
        // together with the next check, which wants that other point empty.
        EXPECT_NE(out.find("0 0 40 solid"), std::string::npos) << "hull " << hull << ": " << out;
        EXPECT_NE(out.find("70 0 40 empty"), std::string::npos) << "hull " << hull << ": " << out;
    }
    EXPECT_EQ(Validate(dir + "/room.bsp"), "");
}

// Groups and detail take no "*N": the other brush entities are numbered as if they were not
// there, by a full compile and by "-onlyents" alike.
TEST(EditorLevels, ModelNumbersSkipGroupsAlsoWithOnlyents) {
    const Box small{{-8, -8, 0}, {8, 8, 16}};
    // The group stands before the wall and the detail before the door. If they took numbers, the
    // wall would be "*2" and the door "*4" instead of "*1" and "*2".
    std::string text = MapText({Entity("worldspawn", RoomWalls(kInsideMins, kInsideMaxs, 16)),
                                Entity("func_group", {{{-100, -100, 0}, {-90, -90, 16}}}),
                                Entity("func_wall", {small}),
                                Entity("func_detail", {{{90, 90, 0}, {100, 100, 16}}}),
                                Entity("func_door", {{{40, 40, 0}, {48, 48, 16}}}),
                                Point("info_player_start", "64 -64 40")});
    std::string dir = CompileText(text);
    LevelFile full = ReadLevelFile(dir + "/room.bsp");
    EXPECT_EQ(Models(full), 3);
    std::string entities = EntityText(full);
    EXPECT_EQ(entities.find("func_group"), std::string::npos) << entities;
    EXPECT_EQ(entities.find("func_detail"), std::string::npos) << entities;
    // Matching from brace to brace also pins the key order and shows that no other key was added.
    EXPECT_NE(entities.find("{\n\"model\" \"*1\"\n\"classname\" \"func_wall\"\n}\n"),
              std::string::npos)
        << entities;
    EXPECT_NE(entities.find("{\n\"model\" \"*2\"\n\"classname\" \"func_door\"\n}\n"),
              std::string::npos)
        << entities;

    // Runs in the same folder because it needs the level file of the full compile.
    CompileResult r = RunZendra(dir, "-onlyents room");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(EntityText(ReadLevelFile(dir + "/room.bsp")), entities);
}

// The level sits in maps/, its wad in wads/, and the compiler runs in run/.
struct WadCase {
    // Becomes the end of the test's name, so it must be unique and hold only characters that
    // GoogleTest accepts there.
    const char* name;
    std::string key;
    std::string args;
    // Whether the texture should be loaded; a case with false must still compile, with warnings.
    bool found;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of WadCase.
// Without it, failures would show the struct as raw bytes.
void PrintTo(const WadCase& c, std::ostream* os) {
    *os << c.name;
}

class WadPaths : public ::testing::TestWithParam<WadCase> {};

TEST_P(WadPaths, FromAnotherFolder) {
    const WadCase& c = GetParam();
    std::string root = MakeTempDir("wadpaths");
    for (const char* sub : {"/maps", "/wads", "/run"})
        std::filesystem::create_directories(root + sub);
    WriteFileText(root + "/wads/x.wad", MiptexWad({"WALL"}));
    WriteFileText(
        root + "/maps/room.map",
        MapText({Entity("worldspawn", RoomWalls(kInsideMins, kInsideMaxs, 16), {{"wad", c.key}}),
                 Point("info_player_start", "0 0 40")}));
    CompileResult r = RunZendra(root + "/run", c.args + " ../maps/room.map");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    LevelFile f = ReadLevelFile(root + "/maps/room.bsp");
    // One entry is expected either way: a texture that was not found keeps its place in the list
    // with an empty name.
    EXPECT_EQ(LumpTextures(f), (std::vector<std::string>{c.found ? "WALL" : ""}));
    EXPECT_EQ(r.output.find("WARNING: texture wall not found") == std::string::npos, c.found)
        << r.output;
    if (!c.found) {
        // The message gives the key as written, then the places tried: first the key itself, then
        // a path in the map's folder.
        EXPECT_NE(r.output.find("WARNING: wad file " + c.key + " not found; looked for " + c.key +
                                ", ../maps/"),
                  std::string::npos)
            << r.output;
    }
    EXPECT_EQ(Validate(root + "/maps/room.bsp"), "");
}

// The folders maps/ and run/ are siblings, so "../wads/x.wad" reaches the same file from either.
// The drive-letter key appears twice, and only "-wadpath" makes the difference between found and
// missing; X.WAD must match x.wad there. "-wadpath" may be repeated, and a folder that does not
// exist does not end the search. A semicolon separates wads, and a missing second one does not
// spoil the first.
INSTANTIATE_TEST_SUITE_P(
    Keys, WadPaths,
    ::testing::Values(WadCase{"RelativeToTheMap", "../wads/x.wad", "", true},
                      WadCase{"Backslashes", "..\\wads\\x.wad", "", true},
                      WadCase{"DriveLetterAnyCaseInWadpath", "C:\\maps\\X.WAD", "-wadpath ../wads",
                              true},
                      WadCase{"AbsoluteElsewhereInWadpath", "/home/someone/wads/x.wad",
                              "-wadpath nowhere -wadpath ../wads", true},
                      WadCase{"AsWrittenFromTheCurrentFolder", "../wads/x.wad;gone.wad", "", true},
                      WadCase{"Missing", "C:\\maps\\X.WAD", "", false}),
    [](const ::testing::TestParamInfo<WadCase>& param) { return param.param.name; });

TEST(EditorLevels, DamagedWadFoundBySearchIsFatal) {
    std::string root = MakeTempDir("wadpaths");
    for (const char* sub : {"/maps", "/wads", "/run"})
        std::filesystem::create_directories(root + sub);
    WriteFileText(root + "/wads/bad.wad", "PACK\0\0\0\0\0\0\0\0");
    WriteFileText(root + "/maps/room.map",
                  MapText({Entity("worldspawn", RoomWalls(kInsideMins, kInsideMaxs, 16),
                                  {{"wad", "..\\wads\\bad.wad"}}),
                           Point("info_player_start", "0 0 40")}));
    CompileResult r = RunZendra(root + "/run", "../maps/room.map");
    EXPECT_EQ(r.exitCode, 1);
    // The path shows how the file was found: the key's backslashes became slashes and the map's
    // folder was put in front. Unlike a missing wad, which only warns, one that is found but
    // unreadable ends the run with exit code 1.
    EXPECT_NE(r.output.find("************ ERROR ************\n"
                            "TEX_InitFromWad: ../maps/../wads/bad.wad isn't a wadfile"),
              std::string::npos)
        << r.output;
}

// The editor-style fixture: bracketed axes, a group holding walls, detail, an omitted layer,
// a drive-letter wad path; compiled from another folder with "-wadpath".
TEST(EditorLevels, EditorStyleLevelCompilesValidatesAndLoads) {
    std::string root = MakeTempDir("editorstyle");
    for (const char* sub : {"/src", "/textures", "/run"})
        std::filesystem::create_directories(root + sub);
    // Works on a copy because the compiler writes its files beside the map, which would otherwise
    // be the source tree.
    std::filesystem::copy_file(ZENDRA_SOURCE_DIR "/tests/maps/editor_style.map",
                               root + "/src/editor_style.map");
    WriteFileText(root + "/textures/editor.wad",
                  MiptexWad({"ED_FLOOR", "ED_CEILING", "ED_WALL", "ED_PILLAR", "ED_NOTES"}));
    CompileResult r = RunZendra(root + "/run", "-wadpath ../textures ../src/editor_style.map");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("leak"), std::string::npos) << r.output;

    std::string bsp = root + "/src/editor_style.bsp";
    LevelFile f = ReadLevelFile(bsp);
    EXPECT_EQ(Models(f), 2);  // the world and the func_wall
    std::string entities = EntityText(f);
    for (const char* gone : {"func_group", "func_detail", "_tb_layer", "\"0 64 24\""})
        EXPECT_EQ(entities.find(gone), std::string::npos) << gone << " in\n" << entities;
    EXPECT_NE(entities.find("\"mapversion\" \"220\""), std::string::npos) << entities;
    // An empty name would mean a texture missing from the wad.
    for (const std::string& name : LumpTextures(f)) EXPECT_NE(name, "");

    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + bsp + "' --prt '" + root + "/src/editor_style.prt'", &out),
              0)
        << out;
    int engine = RunBspcheck("engine '" + bsp + "'", &out);
    // Exit code 3 means there is no engine to load the level with. The skip leaves the test, so
    // this step stays last, after the checks that need no engine.
    if (engine == 3) GTEST_SKIP() << "no engine installed: " << out;
    EXPECT_EQ(engine, 0) << out;
}

}  // namespace
