// Bad input against the built executable: every row of the README's "Bad input" table, and
// the regression inputs the fuzzers found. Each run must end with exit code 0 or 1, never a
// signal, and a failed run must leave an existing level file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "tests/levels.h"
#include "testsupport/testsupport.h"

namespace {

const int kInsideMins[3] = {-128, -128, 0};
const int kInsideMaxs[3] = {128, 128, 128};

EntitySource World(std::vector<Box> brushes,
                   std::vector<std::pair<std::string, std::string>> extra = {}) {
    EntitySource world{{{"classname", "worldspawn"}}, std::move(brushes)};
    for (auto& key : extra) world.keys.push_back(key);
    return world;
}
EntitySource Player(const std::string& origin) {
    return {{{"classname", "info_player_start"}, {"origin", origin}}, {}};
}
std::string SealedRoom(const std::string& playerOrigin = "0 0 40") {
    return MapText({World(RoomWalls(kInsideMins, kInsideMaxs, 16)), Player(playerOrigin)});
}

struct RunResult {
    int exitCode = -1;  // -1: no exit code (killed by a signal)
    std::string output;
};

// Runs the executable in dir. prefix goes before it in the same subshell ("ulimit -f 8;" or
// a command that runs it as another user); the console goes through a pipe, so that a file
// size limit does not cut the messages off.
RunResult RunIn(const std::string& dir, const std::string& args, const std::string& prefix = "") {
    const char* exe = getenv("ZENDRA_EXE");
    std::string command = "cd '" + dir + "' && rm -f zendra.rc && ( ( " + prefix + " '" +
                          std::string(exe ? exe : "zendra") + "' " + args +
                          " ); echo $? > zendra.rc ) 2>&1 | cat > zendra.out";
    RunResult run;
    if (system(command.c_str()) != 0) return run;
    std::string rc = ReadFileText(dir + "/zendra.rc");
    // A shell reports a process killed by signal n as 128 + n.
    if (!rc.empty() && std::stoi(rc) < 128) run.exitCode = std::stoi(rc);
    run.output = ReadFileText(dir + "/zendra.out");
    return run;
}

void ExpectFatal(const RunResult& run, const std::string& message) {
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("************ ERROR ************\n" + message), std::string::npos)
        << "expected: " << message << "\n"
        << run.output;
}

// The brush of a box whose face lines are listed as written.
std::string BrushOfFaceLines(const std::vector<std::string>& lines) {
    std::string text = "{\n";
    for (const std::string& line : lines) text += line + "\n";
    return text + "}\n";
}

std::string RepeatedChar(char c, int n) {
    return std::string((size_t)n, c);
}

std::string WorldWithBrushes(const std::string& brushes, const std::string& keys = "") {
    return "{\n\"classname\" \"worldspawn\"\n" + keys + brushes + "}\n" +
           "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 40\"\n}\n";
}

// A prism with n sides around the z axis, radius 512, from z 0 to 64: n + 2 face lines.
std::string Prism(int n, const std::string& texture = "wall") {
    std::vector<std::string> lines = {"( 0 0 64 ) ( 0 1 64 ) ( 1 0 64 ) " + texture + " 0 0 0 1 1",
                                      "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) " + texture + " 0 0 0 1 1"};
    for (int i = 0; i < n; i++) {
        double a = 2 * M_PI * i / n;
        double x = 512 * std::cos(a), y = 512 * std::sin(a);
        double tx = -std::sin(a), ty = std::cos(a);  // along the side
        char line[256];
        snprintf(line, sizeof(line),
                 "( %.6f %.6f 0 ) ( %.6f %.6f 0 ) ( %.6f %.6f 64 ) %s 0 0 0 1 1", x + 64 * tx,
                 y + 64 * ty, x, y, x, y, texture.c_str());
        lines.push_back(line);
    }
    return BrushOfFaceLines(lines);
}

std::string Wad(uint32_t numentries, int32_t diroffset, const std::string& body) {
    std::string data = "WAD2";
    data.append(reinterpret_cast<const char*>(&numentries), 4);
    data.append(reinterpret_cast<const char*>(&diroffset), 4);
    return data + body;
}

std::string WadEntry(int32_t offset, int32_t size, const char* name) {
    char entry[32] = {};
    memcpy(entry, &offset, 4);
    memcpy(entry + 4, &size, 4);
    memcpy(entry + 8, &size, 4);
    strncpy(entry + 16, name, 16);
    return std::string(entry, 32);
}

//
// One row of the table: the files a run starts from, its command line, what it must print.
//

struct Row {
    std::string name;
    std::function<void(const std::string& dir)> setup;
    std::string args;
    int exitCode;
    std::string message;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

void WriteLevel(const std::string& dir, const std::string& text) {
    WriteFileText(dir + "/level.map", text);
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    auto add = [&](std::string name, std::string text, int code, std::string message,
                   std::string args = "level") {
        rows.push_back({std::move(name), [text](const std::string& dir) { WriteLevel(dir, text); },
                        std::move(args), code, std::move(message)});
    };

    add("UnterminatedQuote", "{\n\"classname\" \"worldspawn\n}\n", 1,
        "EOF inside quoted token on line 2");
    add("OverlongToken", "{\n\"classname\" \"worldspawn\"\n" + RepeatedChar('x', 128) + " 1\n}\n",
        1, "Token too large on line 3");
    add("TokenOf127CharactersIsAKey",
        "{\n\"classname\" \"worldspawn\"\n" + RepeatedChar('x', 127) + " 1\n}\n", 1,
        "ParseEpar: token too long on line 3");
    add("OverlongKey", "{\n\"" + RepeatedChar('k', 31) + "\" \"1\"\n}\n", 1,
        "ParseEpar: token too long on line 2");
    add("OverlongValue", "{\n\"classname\" \"" + RepeatedChar('v', 128) + "\"\n}\n", 1,
        "Token too large on line 2");
    add("ValueOnTheNextLine", "{\n\"classname\"\n\"worldspawn\"\n}\n", 1, "Line 2 is incomplete");
    add("TextureNameOver15Characters", WorldWithBrushes(Prism(4, "abcdefghijklmnop")), 0,
        "WARNING: texture name abcdefghijklmnop on line 4 is longer than 15 characters "
        "(entity 0, brush 0, line 4)");
    add("TextWhereAFaceLineIsDue", WorldWithBrushes("{\nwall1\n}\n"), 1,
        "parsing brush on line 4: expected \"(\" but found \"wall1\"");
    add("BracketedAxisWithoutItsBracket",
        WorldWithBrushes(BrushOfFaceLines(
            {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) wall [ 1 0 0 0 [ 0 -1 0 0 ] 0 1 1"})),
        1, "parsing brush on line 4: expected \"]\" but found \"[\"");
    add("OverlongTextureName", WorldWithBrushes(Prism(4, RepeatedChar('t', 128))), 1,
        "Token too large on line 4");

    std::string entities;
    for (int i = 0; i < 1025; i++) entities += "{\n}\n";
    add("TooManyEntities", entities, 1, "num_entities == MAX_MAP_ENTITIES");
    std::string brushes;
    for (int i = 0; i < 4097; i++) brushes += Prism(3);
    add("TooManyBrushes", WorldWithBrushes(brushes), 1, "mapBrushCount == MAX_MAP_BRUSHES");
    add("TooManyFacesInABrush", WorldWithBrushes(Prism(127)), 1,
        "MakeBrush: more than MAX_FACES (128) planes in a brush");
    add("TooManyPointsOnAFace", WorldWithBrushes(Prism(36)), 1, "f->numpoints > MAXEDGES");

    // x <= 0 and x >= 64 at once: nothing is left of the brush.
    const std::string noVolume =
        BrushOfFaceLines({"( 0 0 0 ) ( 0 0 64 ) ( 0 64 0 ) wall 0 0 0 1 1",
                          "( 64 0 0 ) ( 64 64 0 ) ( 64 0 64 ) wall 0 0 0 1 1",
                          "( 0 0 0 ) ( 0 0 64 ) ( 64 0 0 ) wall 0 0 0 1 1",
                          "( 0 64 0 ) ( 64 64 0 ) ( 0 64 64 ) wall 0 0 0 1 1",
                          "( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 ) wall 0 0 0 1 1",
                          "( 0 0 64 ) ( 0 64 64 ) ( 64 0 64 ) wall 0 0 0 1 1"});
    add("BrushWithNoVolume", WorldWithBrushes(noVolume), 1, "Entity with no valid brushes");
    add("ThreePointsOnALine",
        WorldWithBrushes(BrushOfFaceLines({"( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) wall 0 0 0 1 1"})), 1,
        "Entity with no valid brushes");

    // Coordinates beyond the float range read as infinite: the plane has no normal.
    add("CoordinateBeyondTheFloatRange",
        WorldWithBrushes(BrushOfFaceLines({"( 1e39 0 0 ) ( 0 1 0 ) ( 0 0 1 ) wall 0 0 0 1 1"})), 1,
        "Entity with no valid brushes");
    add("NanRotationOrigin",
        MapText(
            {World(RoomWalls(kInsideMins, kInsideMaxs, 16)),
             Player("0 0 40"),
             {{{"classname", "rotate_object"}, {"target", "pivot"}},
              {Box{{-8, -8, 8}, {8, 8, 24}}}},
             {{{"classname", "info_rotate"}, {"targetname", "pivot"}, {"origin", "nan 0 0"}}, {}}}),
        1, "BuildBrushFaces: origin \"nan 0 0\" of rotation target \"pivot\" is out of range");
    // Faces past the base squares would be cut off: a wall dropped as "open", or a room
    // with faces missing, or a brush whose growth for a hull reaches past them.
    add("BrushReaching8193Units",
        MapText({World({Box{{-8193, -80, -16}, {8193, 80, 0}}, Box{{-64, -64, 0}, {64, 64, 64}}}),
                 Player("0 0 24")}),
        1,
        "MakeBrush: the brush (entity 0, brush 0, line 3) reaches 8193 units from the origin, "
        "beyond the 8192 units a brush face can span");
    add("BrushWhollyBeyond8192Units",
        MapText({World({Box{{-64, -64, 0}, {64, 64, 64}}, Box{{-64, 18081, -64}, {64, 19037, 64}}}),
                 Player("0 0 24")}),
        1,
        "MakeBrush: the brush (entity 0, brush 1, line 11) reaches 19037 units from the origin, "
        "beyond the 8192 units a brush face can span");
    // Far out along one axis only: the far squares hold its faces there, and they too are cut.
    add("BrushFarAlongOneAxis",
        MapText({World({Box{{-64, -64, 0}, {64, 64, 64}},
                        Box{{17709, 18216, -5121823}, {17725, 18336, -5121703}}}),
                 Player("0 0 24")}),
        1,
        "MakeBrush: the brush (entity 0, brush 1, line 11) reaches 5121823 units from the "
        "origin, beyond the 8192 units a brush face can span");
    // So far that no base square of any size the compiler tries holds a face of it.
    add("BrushMillionsOfUnitsAway",
        MapText({World({Box{{-64, -64, 0}, {64, 64, 64}},
                        Box{{5405088, 5411801, 5450864}, {5405104, 5412033, 5451096}}}),
                 Player("0 0 24")}),
        1,
        "MakeBrush: the brush (entity 0, brush 1, line 11) reaches 5451096 units from the "
        "origin, beyond the 8192 units a brush face can span");
    const int farMins[3] = {-128, 12600, 0}, farMaxs[3] = {128, 12900, 128};
    add("LevelBeyond8192Units",
        MapText({World(RoomWalls(farMins, farMaxs, 16)), Player("0 12700 40")}), 1,
        "MakeBrush: the brush (entity 0, brush 5, line 43) reaches 12916 units from the origin, "
        "beyond the 8192 units a brush face can span");
    add("BrushGrownPast8192Units",
        MapText({World({Box{{8100, -64, 0}, {8180, 64, 64}}}), Player("8000 0 24")}), 1,
        "MakeBrush: the brush (entity 0, brush 0, line 3), grown for hull 1, reaches 8196 units "
        "from the origin, beyond the 8192 units a brush face can span");
    add("AllEntitiesOutside", SealedRoom("1000 0 40"), 0,
        "A leak occurred and reached occupant at: (1000,   0,  40)");
    add("EntityFarOutside", SealedRoom("1e30 0 40"), 0, "A leak occurred and reached occupant at:");
    add("EntityBeyondTheFloatRange", SealedRoom("1e300 0 40"), 0,
        "A leak occurred and reached occupant at: ( inf,   0,  40)");
    add("AllEntitiesInsideWalls", SealedRoom("0 0 -8"), 0,
        "Hullnum 1: No entities in empty space -- no filling performed");

    auto addWad = [&](std::string name, std::string wad, std::string message, int code = 1) {
        rows.push_back({std::move(name),
                        [wad](const std::string& dir) {
                            WriteFileText(dir + "/bad.wad", wad);
                            WriteLevel(dir, MapText({World(RoomWalls(kInsideMins, kInsideMaxs, 16),
                                                           {{"wad", "bad.wad"}}),
                                                     Player("0 0 40")}));
                        },
                        "level", code, std::move(message)});
    };
    addWad("WadDirectoryPastItsEnd", Wad(2, 100, ""),
           "TEX_InitFromWad: bad.wad has a directory outside the file");
    addWad("WadDirectoryLongerThanTheFile", Wad(0x7fffffff, 12, ""),
           "TEX_InitFromWad: bad.wad has a directory outside the file");
    addWad("WadNegativeEntryCount", Wad(0xffffffff, 12, ""),
           "TEX_InitFromWad: bad.wad has a negative number of entries");
    addWad("WadTexturePastItsEnd", Wad(1, 12, WadEntry(4096, 64, "WALL")),
           "ReadWadTexture: WALL in bad.wad lies outside the file");
    addWad("WadTruncatedHeader", "WAD2", "TEX_InitFromWad: bad.wad isn't a wadfile");
    addWad("NotAWad", "PACK\0\0\0\0\0\0\0\0", "TEX_InitFromWad: bad.wad isn't a wadfile");
    // A texture header of size 0 x 16: copied, it would make the engine refuse the level.
    std::string zeroWidth(40, '\0');
    memcpy(zeroWidth.data(), "WALL", 4);
    zeroWidth[20] = 16;
    addWad("WadTextureOfWidthZero", Wad(1, 12 + 40, zeroWidth + WadEntry(12, 40, "WALL")),
           "WARNING: texture wall in bad.wad is damaged (size 0 x 16, not a multiple of 16); it "
           "is written as missing",
           0);
    rows.push_back({"WadMissing",
                    [](const std::string& dir) {
                        WriteLevel(dir, MapText({World(RoomWalls(kInsideMins, kInsideMaxs, 16),
                                                       {{"wad", "missing.wad"}}),
                                                 Player("0 0 40")}));
                    },
                    "level", 0,
                    "WARNING: wad file missing.wad not found; looked for missing.wad, "
                    "./missing.wad in any case"});
    // No world geometry: the engine would refuse the level.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"EmptySource", ""},
             {"OnlyComments", "// a level\n// to come\n"},
             {"EmptyEntity", "{ }\n"},
             {"NoWorldEntity", "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n"},
             {"WorldWithoutBrushes", WorldWithBrushes("")}}) {
        add(name, text, 1, "the level has no world brushes");
        add(name + "Onlyents", text, 1, "the level has no world brushes", "-onlyents level");
    }
    add("SubdivideBelowItsFloor", SealedRoom(), 1, "-subdivide: value must be 32 or more",
        "-subdivide 17 level");
    add("PointDistanceBelowItsFloor", SealedRoom(), 1, "-pointdistance: value must be 0.1 or more",
        "-pointdistance 0.001 level");
    add("SourceIsTheLevelFile", SealedRoom(), 1,
        "the source level.bsp is also the level file level.bsp", "level.bsp");
    add("WadIsTheLevelFile",
        MapText({World(RoomWalls(kInsideMins, kInsideMaxs, 16), {{"wad", "base.wad;level.bsp"}}),
                 Player("0 0 40")}),
        1, "the wad level.bsp is also the level file level.bsp");
    add("WadIsTheLog",
        MapText({World(RoomWalls(kInsideMins, kInsideMaxs, 16), {{"wad", "run.log"}}),
                 Player("0 0 40")}),
        1, "the wad run.log is also the log run.log", "-log run.log level");
    rows.push_back({"MissingSource", [](const std::string&) {}, "nothing", 1,
                    "Error opening nothing.map: No such file or directory"});
    return rows;
}

class BadInputTable : public ::testing::TestWithParam<Row> {};

TEST_P(BadInputTable, MessageAndExitCode) {
    const Row& row = GetParam();
    std::string dir = MakeTempDir("badinput");
    row.setup(dir);
    // The log is the record a script keeps: whatever the console says, the reason included.
    RunResult run = RunIn(dir, "-log run.log " + row.args);
    if (row.exitCode == 1) {
        ExpectFatal(run, row.message);
    } else {
        EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
        EXPECT_NE(run.output.find(row.message), std::string::npos) << row.message << "\n"
                                                                   << run.output;
    }
    EXPECT_EQ(ReadFileText(dir + "/run.log"), run.output);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInputTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& param) {
                             return param.param.name;
                         });

// Every prefix of a small level: a cut inside an entity is one of the parser's errors, a cut
// between entities a level with fewer entities (none, before the world's brush is whole).
// Never anything else.
TEST(BadInput, TruncatedAtEveryByte) {
    const std::string level = "{\n\"classname\" \"worldspawn\"\n// a comment\n" + Prism(4) +
                              "}\n{\n\"classname\" \"light\"\n}\n";
    // The line after the banner: one of these, or "Line N is incomplete".
    auto isParserError = [](const std::string& output) {
        const std::string banner = "************ ERROR ************\n";
        size_t at = output.find(banner);
        if (at == std::string::npos) return false;
        std::string line = output.substr(at + banner.size());
        line = line.substr(0, line.find('\n'));
        static const std::regex parserError(
            "(EOF inside quoted token|ParseEntity: EOF without closing brace) on line [0-9]+|"
            "parsing brush on line [0-9]+: expected \"[(]\" but found .+|"
            "the level has no world brushes");
        if (std::regex_match(line, parserError)) return true;
        size_t digits = line.find_first_not_of("0123456789", 5);
        return line.rfind("Line ", 0) == 0 && digits > 5 && line.substr(digits) == " is incomplete";
    };
    std::string dir = MakeTempDir("truncated");
    for (size_t cut = 0; cut <= level.size(); cut++) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        WriteLevel(dir, level.substr(0, cut));
        RunResult run = RunIn(dir, "-nofill level");
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.output;
        if (run.exitCode == 0) continue;
        EXPECT_TRUE(isParserError(run.output)) << run.output;
    }
    std::filesystem::remove_all(dir);
}

//
// Level files, hull files and outputs: a level compiled once, then damaged or written where
// it cannot be.
//

class CompiledLevel : public ::testing::Test {
  protected:
    std::string dir;
    std::string bsp;  // the level file as compiled
    void SetUp() override {
        dir = MakeTempDir("compiled");
        WriteLevel(dir, SealedRoom());
        RunResult run = RunIn(dir, "level");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        bsp = ReadFileText(dir + "/level.bsp");
        ASSERT_GE(bsp.size(), sizeof(BspHeader));
    }
    void TearDown() override {
        chmod(dir.c_str(), 0755);
        std::filesystem::remove_all(dir);
    }
    LumpEntry Entry(int lump) const {
        LumpEntry e;
        memcpy(&e, bsp.data() + 4 + 8 * lump, sizeof(e));
        return e;
    }
    std::string WithEntry(int lump, int32_t offset, int32_t length) const {
        std::string damaged = bsp;
        LumpEntry e{offset, length};
        memcpy(damaged.data() + 4 + 8 * lump, &e, sizeof(e));
        return damaged;
    }
    // "-onlyents" on the given level file: it must fail with the message and leave the file
    // exactly as it was, with no temporary file beside it.
    void ExpectOnlyentsRejects(const std::string& file, const std::string& message,
                               const std::string& prefix = "") {
        WriteFileText(dir + "/level.bsp", file);
        RunResult run = RunIn(dir, "-onlyents level", prefix);
        ExpectFatal(run, message);
        EXPECT_EQ(ReadFileText(dir + "/level.bsp"), file) << "the old level file changed";
        EXPECT_FALSE(TemporaryFileBeside(dir + "/level.bsp"));
    }
};

const char* const kLumpNames[HEADER_LUMPS] = {"entdata",   "planes",    "textures", "vertexes",
                                              "visdata",   "nodes",     "texinfo",  "faces",
                                              "lightdata", "clipnodes", "leafs",    "marksurfaces",
                                              "edges",     "surfedges", "models"};
const int kRecordSizes[HEADER_LUMPS] = {1, 20, 1, 12, 1, 24, 40, 20, 1, 8, 28, 2, 4, 4, 64};

TEST_F(CompiledLevel, OnlyentsRejectsEveryCorruptedLumpEntry) {
    const int32_t size = (int32_t)bsp.size();
    for (int lump = 0; lump < HEADER_LUMPS; lump++) {
        SCOPED_TRACE(kLumpNames[lump]);
        const std::string name = kLumpNames[lump];
        const int rs = kRecordSizes[lump];
        const LumpEntry e = Entry(lump);
        const std::string negative =
            "LoadBSPFile: " + name + " lump has a negative offset or length";
        const std::string outside = "LoadBSPFile: " + name + " lump lies outside the file";
        ExpectOnlyentsRejects(WithEntry(lump, -4, e.length), negative);
        ExpectOnlyentsRejects(WithEntry(lump, e.offset, -rs), negative);
        ExpectOnlyentsRejects(WithEntry(lump, size, rs), outside);
        ExpectOnlyentsRejects(WithEntry(lump, e.offset, (size / rs + 1) * rs), outside);
        ExpectOnlyentsRejects(WithEntry(lump, e.offset, INT32_MAX / rs * rs), outside);
        ExpectOnlyentsRejects(WithEntry(lump, INT32_MAX - 3, rs), outside);
        if (rs > 1)
            ExpectOnlyentsRejects(WithEntry(lump, e.offset, e.length + 1),
                                  "LoadBSPFile: odd lump size");
    }
}

TEST_F(CompiledLevel, OnlyentsRejectsBrokenFiles) {
    // A models lump that really is in the file but holds more records than the array.
    std::string tooMany =
        WithEntry(LUMP_MODELS, (int32_t)bsp.size(), 257 * 64) + std::string(257 * 64, '\0');
    ExpectOnlyentsRejects(tooMany,
                          "LoadBSPFile: models lump holds 257 records, more than the 256 that fit");
    std::string version = bsp;
    version[0] = 30;
    ExpectOnlyentsRejects(version, "level.bsp is version 30, not 29");
    ExpectOnlyentsRejects(bsp.substr(0, 100),
                          "LoadBSPFile: level.bsp is too short for a level file header");
    ExpectOnlyentsRejects("", "LoadBSPFile: level.bsp is too short for a level file header");
    // Cut at a range of places: the directory then names lumps past the end.
    for (size_t cut = sizeof(BspHeader); cut < bsp.size(); cut += 97) {
        SCOPED_TRACE(cut);
        ExpectOnlyentsRejects(bsp.substr(0, cut), "LoadBSPFile: ");
    }
    remove((dir + "/level.bsp").c_str());
    ExpectFatal(RunIn(dir, "-onlyents level"),
                "Error opening level.bsp: No such file or directory");
}

TEST_F(CompiledLevel, BadHullFiles) {
    const std::string h1 = ReadFileText(dir + "/level.h1");
    const std::string h2 = ReadFileText(dir + "/level.h2");
    const size_t nodes = h1.find("\n\n");
    ASSERT_NE(nodes, std::string::npos);
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"wrong model count", "5" + h1.substr(h1.find('\n')),
         "ReadClipHull: hull had 5 models, base had 1"},
        {"missing child", h1.substr(0, h1.rfind(' ')) + "\n", "Error parsing level.h1"},
        {"missing colon", h1.substr(0, h1.rfind(':')) + h1.substr(h1.rfind(':') + 1),
         "Error parsing level.h1"},
        {"node count past the lines",
         h1.substr(0, nodes) + "\n\n99999" + h1.substr(h1.find('\n', nodes + 2)),
         "Error parsing level.h1"},
        {"head past the nodes", "1\n99999" + h1.substr(h1.find('\n', 2)), "Error parsing level.h1"},
        {"empty file", "", "Error parsing level.h1"},
        {"model count only", "1\n", "Error parsing level.h1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileText(dir + "/level.h1", c.text);
        WriteFileText(dir + "/level.h2", h2);
        ExpectFatal(RunIn(dir, "-usehulls level"), c.message);
    }
    WriteFileText(dir + "/level.h1", h1);
    remove((dir + "/level.h2").c_str());
    ExpectFatal(RunIn(dir, "-usehulls level"), "Couldn't open level.h2");
}

// Runs the executable as an unprivileged user when the tests run as root, who can write
// anywhere; empty when that is not possible.
std::string AsUserWhoCannotWrite(const std::string& dir) {
    if (chmod(dir.c_str(), 0555) != 0) return "";
    if (geteuid() != 0) return " ";
    if (system("setpriv --version > /dev/null 2>&1") != 0) return "";
    return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}

TEST_F(CompiledLevel, UnwritableDirectoryKeepsTheOldLevelFile) {
    std::string prefix = AsUserWhoCannotWrite(dir);
    if (prefix.empty()) GTEST_SKIP() << "cannot make a directory unwritable here";
    ExpectOnlyentsRejects(bsp, "Error creating a temporary file beside level.bsp: Permission denied",
                          prefix);
    // The full compile cannot delete the old file either, and stops at its first output.
    ExpectFatal(RunIn(dir, "level", prefix), "Couldn't open level.h1");
    EXPECT_EQ(ReadFileText(dir + "/level.bsp"), bsp);
    chmod(dir.c_str(), 0755);
    ExpectFatal(RunIn(dir, "level nowhere/level.bsp"), "Couldn't open nowhere/level.h1");
}

// Slips on the command line or in the source must not cost the user a file.
TEST_F(CompiledLevel, FilesNamedTwiceAreRefusedUntouched) {
    const std::string source = ReadFileText(dir + "/level.map");
    ExpectFatal(RunIn(dir, "level.bsp"), "the source level.bsp is also the level file level.bsp");
    EXPECT_EQ(ReadFileText(dir + "/level.bsp"), bsp);
    ExpectFatal(RunIn(dir, "-log level.map"), "usage: zendra");
    EXPECT_EQ(ReadFileText(dir + "/level.map"), source);
    const std::string prt = ReadFileText(dir + "/level.prt");
    ExpectFatal(RunIn(dir, "-log level.prt level"), "the log level.prt is also the portal file level.prt");
    EXPECT_EQ(ReadFileText(dir + "/level.prt"), prt);
    ExpectFatal(RunIn(dir, "-log level.bsp -onlyents level"),
                "the log level.bsp is also the level file level.bsp");
    EXPECT_EQ(ReadFileText(dir + "/level.bsp"), bsp);
}

// A failed compile (a wad key naming the wrong file, a typo in the source) keeps the last
// good level; the portal file of the old level is gone, as it may no longer match.
TEST_F(CompiledLevel, FailedCompileKeepsTheOldLevelFile) {
    WriteFileText(dir + "/notes.txt", "not a wad");
    WriteLevel(dir, MapText({World(RoomWalls(kInsideMins, kInsideMaxs, 16), {{"wad", "notes.txt"}}),
                             Player("0 0 40")}));
    ExpectFatal(RunIn(dir, "level"), "TEX_InitFromWad: notes.txt isn't a wadfile");
    EXPECT_EQ(ReadFileText(dir + "/level.bsp"), bsp);
    EXPECT_FALSE(FileExists(dir + "/level.prt"));
    EXPECT_FALSE(TemporaryFileBeside(dir + "/level.bsp"));

    WriteLevel(dir, "{\n\"classname\" \"worldspawn\n}\n");
    ExpectFatal(RunIn(dir, "level"), "EOF inside quoted token");
    EXPECT_EQ(ReadFileText(dir + "/level.bsp"), bsp);
}

// "-onlyents" with a source of more brush entities than the level has models would name
// models that are not there.
TEST_F(CompiledLevel, OnlyentsRefusesMoreModelsThanTheLevelHas) {
    WriteLevel(dir, MapText({World(RoomWalls(kInsideMins, kInsideMaxs, 16)), Player("0 0 40"),
                             {{{"classname", "func_door"}}, {Box{{-8, -8, 8}, {8, 8, 24}}}},
                             {{{"classname", "func_door"}}, {Box{{16, -8, 8}, {32, 8, 24}}}}}));
    ExpectOnlyentsRejects(bsp,
                          "ReplaceEntityLump: the source has 3 models (the world and its brush "
                          "entities), level.bsp has 1");
}

// "ulimit -v" stands in for a machine out of memory: the lump arrays alone need more than the
// limit. A sanitizer build reserves far more address space than that and cannot start.
TEST_F(CompiledLevel, OutOfMemoryIsAFatalErrorThatKeepsTheOldLevel) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer build";
#endif
    // The process starts in about 7 MB of address space and this level compiles in about
    // 13 MB (the lump arrays grow with the level).
    RunResult run = RunIn(dir, "level", "ulimit -v 10000;");
    ExpectFatal(run, "Out of memory: the level needs more memory than the system could give");
    EXPECT_EQ(ReadFileText(dir + "/level.bsp"), bsp);
}

// "ulimit -f" stands in for a full disk (the shell counts 512-byte blocks): a limit that lets
// the hull and portal files through and stops the level file.
TEST_F(CompiledLevel, FullDiskLeavesNoCutOffFile) {
    size_t others = 0;
    for (const char* ext : {".h1", ".h2", ".prt"})
        others = std::max(others, ReadFileText(dir + "/level" + ext).size());
    const size_t blocks = others / 512 + 1;
    ASSERT_GT(bsp.size(), blocks * 512) << "the level file must not fit under the limit";
    const std::string limit = "ulimit -f " + std::to_string(blocks) + ";";
    ExpectOnlyentsRejects(bsp, "File read failure", limit);

    // A full compile keeps the old level file until the new one is whole.
    ExpectFatal(RunIn(dir, "level", limit), "File read failure");
    EXPECT_EQ(ReadFileText(dir + "/level.bsp"), bsp);
    EXPECT_FALSE(TemporaryFileBeside(dir + "/level.bsp"));
    EXPECT_TRUE(FileExists(dir + "/level.prt"));

    // No room at all: the hull file is the first output.
    ExpectFatal(RunIn(dir, "level", "ulimit -f 0;"), "Error writing level.h1");
    EXPECT_FALSE(FileExists(dir + "/level.h1"));
}

}  // namespace
