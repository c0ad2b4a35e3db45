// Whole compiles of small levels through the zendra executable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "tests/levels.h"
#include "testsupport/testsupport.h"

namespace {

// Runs the zendra executable on small levels in temporary directories, then checks its exit code,
// its printed output, the files it leaves and the contents of the level file. A level starts as a
// list of entities or as raw map text, is written out as a .map file, compiled, and read back
// through ReadLevelFile or handed to bspcheck. Tests that call bspcheck begin with the skip macro;
// the others need only zendra. The helpers report no failure themselves, so a test asserts the
// exit code before it trusts the output files. The tests share no state beyond constants, and some
// run the compiler several times in one directory because a later run reads what an earlier one
// wrote.
const int kInsideMins[3] = {-128, -128, 0};
const int kInsideMaxs[3] = {128, 128, 128};

// The levels below put this entity first. WithWorldBrushes, the door test's insertion at begin() +
// 1 and the level[0] edit in the -onlyents test depend on that order.
EntitySource World(std::vector<Box> brushes) {
    return {{{"classname", "worldspawn"}}, std::move(brushes)};
}
// The origin is three numbers in one string, as in "0 0 40". The brush list stays empty, so the
// entity gets no model of its own.
EntitySource PointEntity(const std::string& classname, const std::string& origin) {
    return {{{"classname", classname}, {"origin", origin}}, {}};
}

// A sealed room with a player start and a light.
std::vector<EntitySource> SealedRoom(int open = -1) {
    // The default of -1 leaves the room closed, while an index from 0 to 5 leaves out that wall: 1
    // is the +x side and 5 the ceiling. Both point entities lie inside the 0 to 128 height of the
    // room, so either can serve as the occupant that a leak reaches.
    return {World(RoomWalls(kInsideMins, kInsideMaxs, 16, open)),
            PointEntity("info_player_start", "0 0 40"), PointEntity("light", "0 0 96")};
}

// Returns the directory so that the caller can read the output files or run the compiler there
// again. A failed compile shows only in the result's exit code. The name goes last on the command
// line, after any options, and without its extension.
std::string CompileInTemp(const std::vector<EntitySource>& level, const std::string& args,
                          CompileResult* result, const std::string& name = "room") {
    std::string dir = MakeTempDir("compile");
    WriteFileText(dir + "/" + name + ".map", MapText(level));
    *result = RunZendra(dir, args + " " + name);
    return dir;
}

// The level text with further brushes, in face-line form (sloped ones), ending the world.
std::string WithWorldBrushes(const std::vector<EntitySource>& level, const std::string& brushes) {
    // The insertion point is found in the text, so the world must be the first entity and must
    // have at least one brush. The first "}\n}\n" is then the end of its last brush followed by
    // the end of the entity.
    std::string text = MapText(level);
    // Adding 2 steps over the last brush's own "}\n", which puts the new brushes before the brace
    // that closes the world. Without it they would land inside that last brush.
    size_t worldEnd = text.find("}\n}\n") + 2;
    return text.insert(worldEnd, brushes);
}

// For map text that a list of boxes cannot express, such as sloped or deliberately broken brushes.
// It passes no options, and the level is named "room".
std::string CompileTextInTemp(const std::string& text, CompileResult* result) {
    std::string dir = MakeTempDir("compile");
    WriteFileText(dir + "/room.map", text);
    *result = RunZendra(dir, "room");
    return dir;
}

// The index is not checked against the lump, so it must be below the model count. Copying the
// bytes out avoids reading a struct through a pointer that may not be aligned for it.
BspModel ModelRecord(const LevelFile& f, int index) {
    BspModel m;
    memcpy(&m, f.bytes.data() + f.Offset(LUMP_MODELS) + index * sizeof(BspModel), sizeof(m));
    return m;
}

// Record sizes of the version-29 file, whose leafs start with their contents.
constexpr int kLeafRecord = 28;
// Dividing by the wrong size would give a wrong count without any error. The extended file uses 12
// bytes here, so this value fits only levels compiled without -bsp2, as those in these tests are.
constexpr int kClipNodeRecord = 8;

// Looks through the whole lump, because the tests know which contents must occur but not which
// leaf number the tree gives them. Only the first four bytes of a record are read.
bool HasLeafContents(const LevelFile& f, int contents) {
    for (int i = 0; i < f.Count(LUMP_LEAFS, kLeafRecord); i++) {
        int32_t leafContents;
        memcpy(&leafContents, f.bytes.data() + f.Offset(LUMP_LEAFS) + i * kLeafRecord, 4);
        if (leafContents == contents) return true;
    }
    return false;
}

// The expected face count follows from an inside of 256 by 256 by 128. Floor and ceiling are cut
// along both axes into 4 faces each, and the four walls along their length into 2 each, so 8 + 8 =
// 16.
TEST(Compile, SealedRoomWritesThreeHullsAndPortalFile) {
    SKIP_WITHOUT_SHARED_TOOLS();
    CompileResult r;
    std::string dir = CompileInTemp(SealedRoom(), "", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Outputfile: room.bsp\n"), std::string::npos);
    EXPECT_NE(r.output.find("Building hulls sequentially...\n"), std::string::npos);
    EXPECT_EQ(r.output.find("Leak"), std::string::npos) << r.output;
    for (const char* ext : {".bsp", ".prt", ".h1", ".h2"})
        EXPECT_TRUE(FileExists(dir + "/room" + ext)) << ext;
    EXPECT_EQ(ReadFileText(dir + "/room.pts"), "");  // a fill without leak leaves it empty
    EXPECT_FALSE(FileExists(dir + "/room.por"));

    LevelFile f = ReadLevelFile(dir + "/room.bsp");
    ASSERT_EQ(f.Count(LUMP_MODELS, sizeof(BspModel)), 1);
    BspModel world = ModelRecord(f, 0);
    int clipnodes = f.Count(LUMP_CLIPNODES, kClipNodeRecord);
    EXPECT_GT(clipnodes, 0);
    // Heads 1 and 2 are the roots of the clipping hulls and index the clip node lump, so a value
    // at or past the count would point outside it. Equal heads would mean that both hulls share
    // one tree.
    EXPECT_LT(world.headnode[1], clipnodes);
    EXPECT_LT(world.headnode[2], clipnodes);
    EXPECT_NE(world.headnode[1], world.headnode[2]);
    // The inside's six faces, those over 240 texels cut in two along each such axis.
    EXPECT_EQ(world.numfaces, 16);

    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + dir + "/room.bsp' --map '" + dir + "/room.map' --prt '" +
                              dir + "/room.prt'",
                          &out),
              0)
        << out;
    // The first 0 is the hull, followed by two points. (0, 0, 64) is in the middle of the room;
    // (0, 0, 400) is far above the ceiling's top at 144, in space that the fill must have turned
    // solid.
    EXPECT_EQ(RunBspcheck("contents '" + dir + "/room.bsp' 0 0 0 64 0 0 400", &out), 0) << out;
    EXPECT_NE(out.find("0 0 64 empty"), std::string::npos) << out;
    EXPECT_NE(out.find("0 0 400 solid"), std::string::npos) << out;
}

// A leak is not a failed compile: the exit code stays 0 and the level file must still validate.
// What changes is that the portal file is missing and the trail file, empty for a sealed room, has
// text.
TEST(Compile, LeakyRoomWritesTrailAndNoPortalFile) {
    SKIP_WITHOUT_SHARED_TOOLS();
    CompileResult r;
    std::string dir = CompileInTemp(SealedRoom(/*open +x*/ 1), "", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("A leak occurred and reached occupant at: ("), std::string::npos);
    EXPECT_NE(r.output.find("Leak:  Occupant at ("), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(dir + "/room.prt"));
    std::string trail = ReadFileText(dir + "/room.pts");
    ASSERT_FALSE(trail.empty());
    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + dir + "/room.bsp'", &out), 0) << out;
}

TEST(Compile, DoorBecomesItsOwnModel) {
    SKIP_WITHOUT_SHARED_TOOLS();
    auto level = SealedRoom();
    // Entity 1, so that the internal entities' heading is printed before it.
    level.insert(level.begin() + 1, {{{"classname", "func_door"}, {"speed", "100"}},
                                     {Box{{-32, -32, 0}, {32, 32, 96}, "door"}}});
    CompileResult r;
    std::string dir = CompileInTemp(level, "", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("--- Internal Entities ---\n"), std::string::npos);
    EXPECT_NE(r.output.find("MODEL: *1\n"), std::string::npos);

    LevelFile f = ReadLevelFile(dir + "/room.bsp");
    // Model 0 is the world and model 1 the door. The two point entities have no brushes and add
    // none.
    ASSERT_EQ(f.Count(LUMP_MODELS, sizeof(BspModel)), 2);
    // The expected text has the new "model" key first and then the source keys in reverse: the
    // level gives classname before speed, the file speed before classname.
    EXPECT_NE(f.Lump(LUMP_ENTITIES).find("{\n\"model\" \"*1\"\n\"speed\" \"100\"\n"
                                         "\"classname\" \"func_door\"\n}\n"),
              std::string::npos);
    BspModel door = ModelRecord(f, 1);
    // No side of the 64 by 64 by 96 door is long enough to be cut, so it keeps one face a side.
    // That includes the bottom, although it rests on the room's floor, because the door is a model
    // apart from the world.
    EXPECT_EQ(door.numfaces, 6);
    EXPECT_FLOAT_EQ(door.mins[0], -31);  // the brush bounds moved one unit inward
    EXPECT_FLOAT_EQ(door.maxs[2], 95);
    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + dir + "/room.bsp' --map '" + dir + "/room.map'", &out),
              0)
        << out;
}

TEST(Compile, WaterAndSkyLeafs) {
    SKIP_WITHOUT_SHARED_TOOLS();
    auto walls = RoomWalls(kInsideMins, kInsideMaxs, 16);
    walls[5].texture = "sky1";  // the ceiling
    // The pool fills one quarter of the floor to a height of 32. The player start at 64 64 lies
    // outside it.
    walls.push_back(Box{{-128, -128, 0}, {0, 0, 32}, "*water1"});
    std::vector<EntitySource> level = {World(walls),
                                       PointEntity("info_player_start", "64 64 40")};
    CompileResult r;
    std::string dir = CompileInTemp(level, "", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    LevelFile f = ReadLevelFile(dir + "/room.bsp");
    // In the leaf contents codes -3 is water and -6 is sky.
    EXPECT_TRUE(HasLeafContents(f, -3));
    EXPECT_TRUE(HasLeafContents(f, -6));
    std::string out;
    // The point is inside the pool: -64 lies between -128 and 0 on both axes, and 16 is below the
    // surface at 32.
    EXPECT_EQ(RunBspcheck("contents '" + dir + "/room.bsp' 0 -64 -64 16", &out), 0) << out;
    EXPECT_NE(out.find("water"), std::string::npos) << out;
    EXPECT_EQ(RunBspcheck("validate '" + dir + "/room.bsp' --prt '" + dir + "/room.prt'", &out),
              0)
        << out;
}

// Without the fill there is no trail file at all, whereas a sealed room that is filled leaves an
// empty one. The vis leaf count is printed as 0.
TEST(Compile, NofillWritesNeitherPortalNorTrail) {
    CompileResult r;
    std::string dir = CompileInTemp(SealedRoom(), "-nofill", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(FileExists(dir + "/room.bsp"));
    EXPECT_FALSE(FileExists(dir + "/room.prt"));
    EXPECT_FALSE(FileExists(dir + "/room.pts"));
    EXPECT_NE(r.output.find("Vis Leafs          :  0\n"), std::string::npos);
}

TEST(Compile, OnlyentsAfterCompileChangesOnlyTheEntityText) {
    CompileResult r;
    std::string dir = CompileInTemp(SealedRoom(), "", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Must be read before the second run, which rewrites room.bsp in place.
    LevelFile before = ReadLevelFile(dir + "/room.bsp");

    auto level = SealedRoom();
    level[0].keys.push_back({"message", "renamed"});
    WriteFileText(dir + "/room.map", MapText(level));
    r = RunZendra(dir, "-onlyents room");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    LevelFile after = ReadLevelFile(dir + "/room.bsp");
    // Starts at 1 because lump 0 is the entity text, the one lump that is meant to change.
    for (int lump = 1; lump < HEADER_LUMPS; lump++)
        EXPECT_EQ(before.Lump(lump), after.Lump(lump)) << "lump " << lump;
    EXPECT_NE(after.Lump(LUMP_ENTITIES).find("\"message\" \"renamed\""), std::string::npos);
    EXPECT_TRUE(FileExists(dir + "/room.prt")) << "-onlyents deletes nothing";
}

TEST(Compile, HullsBuiltInSeparateRuns) {
    SKIP_WITHOUT_SHARED_TOOLS();
    CompileResult r;
    std::string whole = CompileInTemp(SealedRoom(), "", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // A new directory keeps the hull files of the single run out of reach, so the last run can
    // only use those built here.
    std::string dir = MakeTempDir("hulls");
    WriteFileText(dir + "/room.map", MapText(SealedRoom()));
    // With -hullnum a run builds one clipping hull and writes its file. The second run must leave
    // .h1 in place, because the final run, which has no -hullnum, takes both hulls from their
    // files.
    r = RunZendra(dir, "-hullnum 1 -usehulls room");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(FileExists(dir + "/room.h1"));
    EXPECT_FALSE(FileExists(dir + "/room.h2"));
    EXPECT_EQ(r.output.find("Vis Leafs"), std::string::npos) << "no statistics after -hullnum";
    r = RunZendra(dir, "-hullnum 2 -usehulls room");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(FileExists(dir + "/room.h1"));
    r = RunZendra(dir, "-usehulls room");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Plane numbers depend on which passes ran before in the same process, so the trees
    // may differ from a single run; the level must be as sound and draw the same faces.
    LevelFile separate = ReadLevelFile(dir + "/room.bsp");
    LevelFile single = ReadLevelFile(whole + "/room.bsp");
    // Face records have a fixed size, so equal lump sizes mean equal face counts. The bytes are
    // not compared, since they hold plane numbers.
    EXPECT_EQ(separate.Lump(LUMP_FACES).size(), single.Lump(LUMP_FACES).size());
    EXPECT_EQ(separate.Lump(LUMP_ENTITIES), single.Lump(LUMP_ENTITIES));
    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + dir + "/room.bsp' --map '" + dir + "/room.map'", &out),
              0)
        << out;
}

TEST(Compile, BadHullFilesStopTheRun) {
    CompileResult r;
    std::string dir = CompileInTemp(SealedRoom(), "", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The intact text is kept in memory, and each case is made from it and overwrites the whole
    // file. Damage from one case therefore does not carry over to the next, and .h2 stays valid
    // throughout.
    std::string h1 = ReadFileText(dir + "/room.h1");

    // The first case replaces the opening line, the model count, with 5 while the level has one
    // model. The second cuts the text at its last space, which removes the final number, and adds
    // the newline back so that only the child is missing.
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    } cases[] = {
        {"model count", "5" + h1.substr(h1.find('\n')), "ReadClipHull: hull had 5 models, base had 1"},
        {"missing child", h1.substr(0, h1.rfind(' ')) + "\n", "Error parsing room.h1"},
    };
    for (const Case& c : cases) {
        WriteFileText(dir + "/room.h1", c.text);
        r = RunZendra(dir, "-usehulls room");
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
    }
}

TEST(Compile, NoclipGivesEveryModelWalkableClipHeads) {
    SKIP_WITHOUT_SHARED_TOOLS();
    auto level = SealedRoom();
    level.push_back({{{"classname", "func_wall"}}, {Box{{-32, -32, 0}, {32, 32, 64}, "w"}}});
    CompileResult r;
    std::string dir = CompileInTemp(level, "-noclip", &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(FileExists(dir + "/room.h1"));
    LevelFile f = ReadLevelFile(dir + "/room.bsp");
    int clipnodes = f.Count(LUMP_CLIPNODES, kClipNodeRecord);
    // Covers the world and the func_wall. No hull was built for either, yet their clip heads must
    // still index real clip nodes.
    for (int m = 0; m < 2; m++) {
        BspModel model = ModelRecord(f, m);
        EXPECT_LT(model.headnode[1], clipnodes) << m;
        EXPECT_LT(model.headnode[2], clipnodes) << m;
    }
    std::string out;
    // Asks in hull 1, not hull 0, to show that the heads lead to a usable tree: solid outside the
    // room at height 400, and empty at 64 64 64, which is clear of the 32-unit func_wall.
    EXPECT_EQ(RunBspcheck("contents '" + dir + "/room.bsp' 1 0 0 400 64 64 64", &out), 0) << out;
    EXPECT_NE(out.find("0 0 400 solid"), std::string::npos) << out;
    EXPECT_NE(out.find("64 64 64 empty"), std::string::npos) << out;
}

// Two sloped walls meeting at a corner under a sloped roof. In hull 2 a sliver of the
// roof-side wall's grown face lies within the on-plane slack in front of a face of the
// corner wall; handed to the back of that plane, it once made a leaf deep inside the
// grown corner wall empty.
TEST(Compile, SliverFaceDoesNotHollowAGrownWall) {
    SKIP_WITHOUT_SHARED_TOOLS();
    const int mins[3] = {-1259, -480, -66}, maxs[3] = {-384, 322, 195};
    // Three brushes: the corner wall, the wall that continues from its end at -832 64, and the
    // roof. The corner wall's first plane goes through whole-number points whose steps, 85 by 43
    // and 128 by 64, do not quite agree, so it leans slightly. The case rests on such small
    // offsets, and changing a coordinate can make the sliver disappear.
    const std::string corner =
        "{\n"
        "( -960 0 96 ) ( -875 43 96 ) ( -832 64 0 ) wall 0 0 0 1 1\n"
        "( -875 43 96 ) ( -960 0 96 ) ( -876 44 96 ) wall 0 0 0 1 1\n"
        "( -832 64 0 ) ( -832 64 96 ) ( -833 66 0 ) wall 0 0 0 1 1\n"
        "( -926 17 0 ) ( -832 64 0 ) ( -927 19 0 ) wall 0 0 0 1 1\n"
        "( -960 0 96 ) ( -960 0 0 ) ( -961 2 96 ) wall 0 0 0 1 1\n"
        "( -876 44 96 ) ( -961 2 96 ) ( -833 66 0 ) wall 0 0 0 1 1\n"
        "}\n"
        "{\n"
        "( -800 64 109 ) ( -768 64 115 ) ( -768 64 0 ) wall 0 0 0 1 1\n"
        "( -768 64 0 ) ( -768 64 115 ) ( -768 66 0 ) wall 0 0 0 1 1\n"
        "( -816 64 0 ) ( -768 64 0 ) ( -816 66 0 ) wall 0 0 0 1 1\n"
        "( -832 64 96 ) ( -832 64 0 ) ( -832 66 96 ) wall 0 0 0 1 1\n"
        "( -800 64 109 ) ( -832 64 102 ) ( -800 66 109 ) wall 0 0 0 1 1\n"
        "( -768 66 115 ) ( -800 66 109 ) ( -768 66 0 ) wall 0 0 0 1 1\n"
        "}\n"
        "{\n"
        "( -800 -112 126 ) ( -800 64 109 ) ( -832 64 102 ) wall 0 0 0 1 1\n"
        "( -832 64 102 ) ( -800 64 109 ) ( -832 64 104 ) wall 0 0 0 1 1\n"
        "( -875 43 96 ) ( -832 64 102 ) ( -875 43 98 ) wall 0 0 0 1 1\n"
        "( -936 -81 96 ) ( -875 43 96 ) ( -937 -80 98 ) wall 0 0 0 1 1\n"
        "( -800 -128 128 ) ( -943 -95 96 ) ( -800 -128 130 ) wall 0 0 0 1 1\n"
        "( -800 -112 126 ) ( -800 -128 128 ) ( -800 -112 128 ) wall 0 0 0 1 1\n"
        "( -800 64 111 ) ( -800 -112 128 ) ( -832 64 104 ) wall 0 0 0 1 1\n"
        "}\n";
    CompileResult r;
    std::string dir = CompileTextInTemp(
        WithWorldBrushes({World(RoomWalls(mins, maxs, 16)),
                          PointEntity("info_player_start", "-1219 -440 -26")},
                         corner),
        &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The search is case-sensitive; the lower-case word matches the "A leak occurred" line that
    // the leaky room test expects.
    EXPECT_EQ(r.output.find("leak"), std::string::npos) << r.output;
    // Points of the corner wall grown by hull 2's box: two some 44 units inside, one 0.6.
    std::string out;
    EXPECT_EQ(RunBspcheck("contents '" + dir + "/room.bsp' 2 -- -928.86 16.63 26.75 " +
                              "-900 30 50 -928.6 -32 26.75",
                          &out),
              0)
        << out;
    // One search covers all three points. The next check makes sure that a point was really
    // reported, since output with no results would pass this one too.
    EXPECT_EQ(out.find("empty"), std::string::npos) << out;
    EXPECT_NE(out.find("-928.86 16.63 26.75 solid"), std::string::npos) << out;
}

// A face line with three points on one line is dropped by the parser, which leaves this
// box open at the top: its faces would run up to the base squares and make the world
// 8192 units high.
TEST(Compile, OpenBrushIsDropped) {
    SKIP_WITHOUT_SHARED_TOOLS();
    // The last line is the bad one. Its points differ only in x, so the edges (16, 0, 0) and (32,
    // 0, 0) are parallel, their cross product is zero and no plane follows from them. The other
    // five lines are the sides and bottom of a 64-unit box.
    const std::string openBox =
        "{\n"
        "( -32 -32 0 ) ( -32 32 0 ) ( -32 -32 64 ) wall 0 0 0 1 1\n"
        "( 32 -32 0 ) ( 32 -32 64 ) ( 32 32 0 ) wall 0 0 0 1 1\n"
        "( -32 -32 0 ) ( -32 -32 64 ) ( 32 -32 0 ) wall 0 0 0 1 1\n"
        "( -32 32 0 ) ( 32 32 0 ) ( -32 32 64 ) wall 0 0 0 1 1\n"
        "( -32 -32 0 ) ( 32 -32 0 ) ( -32 32 0 ) wall 0 0 0 1 1\n"
        "( -16 0 64 ) ( 0 0 64 ) ( 16 0 64 ) wall 0 0 0 1 1\n"
        "}\n";
    CompileResult r;
    std::string dir = CompileTextInTemp(
        WithWorldBrushes({World(RoomWalls(kInsideMins, kInsideMaxs, 16)),
                          PointEntity("info_player_start", "64 64 40"),
                          PointEntity("light", "0 0 96")},
                         openBox),
        &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The room's walls are brushes 0 to 5, so the inserted one is number 6. The match stops before
    // the line number, which depends on how the map text is laid out.
    EXPECT_NE(r.output.find("WARNING: brush plane with no normal (entity 0, brush 6, line "),
              std::string::npos);
    EXPECT_NE(r.output.find("WARNING: open brush dropped (entity 0, brush 6, line "),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("leak"), std::string::npos) << r.output;

    LevelFile f = ReadLevelFile(dir + "/room.bsp");
    BspModel model = ModelRecord(f, 0);
    // The expected top is 128 + 16 - 1 = 143 and the expected low x is -143, the bounds of the
    // room's walls alone.
    EXPECT_FLOAT_EQ(model.maxs[2], kInsideMaxs[2] + 16 - 1);  // brush bounds moved 1 inward
    EXPECT_FLOAT_EQ(model.mins[0], kInsideMins[0] - 16 + 1);
    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + dir + "/room.bsp' --map '" + dir + "/room.map'", &out),
              0)
        << out;
    // The first point is where the dropped box would have been, the second above its missing top.
    // Both must be open room.
    EXPECT_EQ(RunBspcheck("contents '" + dir + "/room.bsp' 0 0 0 32 0 0 96", &out), 0) << out;
    EXPECT_NE(out.find("0 0 32 empty"), std::string::npos) << out;
    EXPECT_NE(out.find("0 0 96 empty"), std::string::npos) << out;
}

TEST(Compile, ExampleLevel) {
    SKIP_WITHOUT_SHARED_TOOLS();
    std::string dir = MakeTempDir("example");
    // The example is copied because the compiler writes its output beside the map; compiling it
    // where it stands would leave files in the source tree.
    WriteFileText(dir + "/room.map", ReadFileText(ZENDRA_SOURCE_DIR "/examples/room.map"));
    CompileResult r = RunZendra(dir, "room");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + dir + "/room.bsp' --map '" + dir + "/room.map' --prt '" +
                              dir + "/room.prt'",
                          &out),
              0)
        << out;
}

// A corner loop of a vertical prism as a brush from z1 to z2: sides through the corners,
// written with their rounded decimals as an editor writes angled walls.
std::string PrismBrush(const std::vector<std::pair<double, double>>& corners, int z1, int z2,
                       const std::string& texture) {
    // The top and bottom planes need only three points at their height, not the real corners. The
    // bottom lists its second and third points in the opposite order, so that it faces down where
    // the top faces up.
    std::string text = "{\n( 0 0 " + std::to_string(z2) + " ) ( 0 1 " + std::to_string(z2) +
                       " ) ( 1 0 " + std::to_string(z2) + " ) " + texture + " 0 0 0 1 1\n" +
                       "( 0 0 " + std::to_string(z1) + " ) ( 1 0 " + std::to_string(z1) +
                       " ) ( 0 1 " + std::to_string(z1) + " ) " + texture + " 0 0 0 1 1\n";
    // Side i runs from corner i to corner i + 1, and the modulo joins the last corner to the
    // first. Neighbouring sides print a shared corner with the same six decimals, so their lines
    // name the same point.
    for (size_t i = 0; i < corners.size(); i++) {
        auto [ax, ay] = corners[i];
        auto [bx, by] = corners[(i + 1) % corners.size()];
        char line[256];
        snprintf(line, sizeof(line),
                 "( %.6f %.6f %d ) ( %.6f %.6f %d ) ( %.6f %.6f %d ) %s 0 0 0 1 1\n", bx, by, z1,
                 ax, ay, z1, ax, ay, z2, texture.c_str());
        text += line;
    }
    return text + "}\n";
}

// Far from the origin, in a sealed room: 25 pillars of 3 to 8 sides at odd angles and
// heights, and two thin angled walls crossing them. Before sloped lines were matched by
// distance, 410 corners of this level lay inside other faces' sides.
TEST(Compile, AngledWallsLeaveNoTJunctions) {
    SKIP_WITHOUT_SHARED_TOOLS();
    const double cx = 3000, cy = 2100;
    std::string brushes;
    int k = 0;
    for (int i = -2; i <= 2; i++) {
        for (int j = -2; j <= 2; j++) {
            // k runs from 1 to 25 and varies the shape. For k = 1 there are 3 + 1 = 4 sides, the
            // radius is 40 + 3 = 43 and the height 40 + 23 = 63. The radius stays within 40 to 56
            // and the height at or below 189, under the ceiling at 192. Centres are at least 180
            // apart, so pillars do not touch one another.
            k++;
            const int sides = 3 + k % 6;
            const double r = 40 + 3 * k % 17, turn = 0.37 * k;
            std::vector<std::pair<double, double>> corners;
            for (int c = 0; c < sides; c++) {
                const double a = turn + 2 * M_PI * c / sides;
                corners.push_back({cx + i * 180 + 7 * j + r * std::cos(a),
                                   cy + j * 180 + 5 * i + r * std::sin(a)});
            }
            brushes += PrismBrush(corners, 0, 40 + (k * 23) % 150, "pillar");
        }
    }
    brushes += PrismBrush({{cx - 300, cy - 200}, {cx - 280, cy - 215}, {cx + 200, cy + 300},
                           {cx + 180, cy + 315}},
                          0, 120, "wall");
    brushes += PrismBrush({{cx - 300, cy + 200}, {cx - 285, cy + 215}, {cx + 250, cy - 250},
                           {cx + 235, cy - 265}},
                          0, 80, "wall");
    // The outermost pillar reaches 2 * 180 + 14 + 56 = 430 from the centre, inside the 512 of the
    // room. The start at -450 -450 is about 110 from the nearest pillar's centre, so it does not
    // begin in solid space.
    const int mins[3] = {(int)cx - 512, (int)cy - 512, 0};
    const int maxs[3] = {(int)cx + 512, (int)cy + 512, 192};
    const std::vector<EntitySource> room = {
        World(RoomWalls(mins, maxs, 16)),
        PointEntity("info_player_start",
                    std::to_string((int)cx - 450) + " " + std::to_string((int)cy - 450) + " 40")};
    CompileResult r;
    std::string dir = CompileTextInTemp(WithWorldBrushes(room, brushes), &r);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(r.output.find("leak"), std::string::npos) << r.output;
    std::string out;
    EXPECT_EQ(RunBspcheck("validate '" + dir + "/room.bsp' --strict-tjunc", &out), 0) << out;
    EXPECT_EQ(out.find("T-junction"), std::string::npos) << out;
}



TEST(Compile, TimingsAddOneLinePerStageAndHullAndChangeNothingElse) {
    std::vector<EntitySource> level = SealedRoom();
    // The door adds a second model. The expected list still has one line per stage and hull, so
    // the times of both models must be summed in it.
    level.push_back({{{"classname", "func_door"}}, {Box{{-16, -16, 0}, {16, 16, 64}, "door"}}});
    CompileResult plain, timed;
    std::string plainDir = CompileInTemp(level, "", &plain);
    std::string timedDir = CompileInTemp(level, "-timings", &timed);
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    ASSERT_EQ(timed.exitCode, 0) << timed.output;
    for (const char* ext : {".bsp", ".prt", ".h1", ".h2"}) {
        EXPECT_EQ(ReadFileText(timedDir + "/room" + ext), ReadFileText(plainDir + "/room" + ext))
            << ext;
    }

    // The block stands just before the closing lines; without it the output is the same.
    const std::regex seconds("zendra took +[0-9.]+ seconds");
    const size_t start = timed.output.find("--- Timings ---\n");
    const size_t end = timed.output.find("----------------------\nDeallocating arrays");
    // Both positions must be found before the cuts below: substr throws when it starts at npos.
    ASSERT_NE(start, std::string::npos) << timed.output;
    ASSERT_NE(end, std::string::npos) << timed.output;
    // Joins the text before the block to the text after it. The total run time differs between any
    // two runs, so both outputs have that line neutralised before the comparison.
    std::string rest = timed.output.substr(0, start) + timed.output.substr(end);
    EXPECT_EQ(std::regex_replace(rest, seconds, "took"),
              std::regex_replace(plain.output, seconds, "took"));
    EXPECT_EQ(plain.output.find("Timings"), std::string::npos);

    // Run order; the clipping hulls have no merge, T-junction or edge stages.
    const std::vector<std::string> expected = {
        "load",
        "brushes hull 1", "CSG hull 1", "first tree hull 1", "portals and fill hull 1",
        "final tree hull 1", "emission hull 1", "write hull 1", "freeing hull 1",
        "brushes hull 2", "CSG hull 2", "first tree hull 2", "portals and fill hull 2",
        "final tree hull 2", "emission hull 2", "write hull 2", "freeing hull 2",
        "brushes hull 0", "CSG hull 0", "first tree hull 0", "portals and fill hull 0",
        "merge hull 0", "final tree hull 0", "T-junctions hull 0", "edges and faces hull 0",
        "emission hull 0", "freeing hull 0",
        "emission", "write", "total"};
    // The lazy first group keeps the padding out of the stage name; a greedy one would return
    // "load" with trailing spaces. The hull is a separate optional group, so "CSG hull 1" is put
    // together again from two matches.
    const std::regex line("([A-Za-z -]+?) +(hull [012])? +([0-9]+\\.[0-9]) ms");
    std::vector<std::string> names;
    double sum = 0, total = -1;
    // 16 is the length of the heading, including its newline.
    std::string block = timed.output.substr(start + 16, end - start - 16);
    // Steps from newline to newline. The block must end in one, so that the last next + 1 equals
    // its size and ends the loop.
    for (size_t at = 0, next; at < block.size(); at = next + 1) {
        next = block.find('\n', at);
        std::string text = block.substr(at, next - at);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        names.push_back(m[2].matched ? m[1].str() + " " + m[2].str() : m[1].str());
        double ms = std::stod(m[3].str());
        if (m[1] == "total")
            total = ms;
        else
            sum += ms;
    }
    EXPECT_EQ(names, expected);
    // Printed times have one decimal, so a line can be off by 0.05 ms. With 30 lines that adds up
    // to 1.5 ms, and the tolerance of 3 ms allows twice as much.
    EXPECT_NEAR(total, sum, 0.1 * (double)expected.size());
}

}  // namespace
