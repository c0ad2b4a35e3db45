// Whole runs of the entry point, each in a child process of its own: a run fills the
// process-wide tables that are left, and a fatal error ends the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "8_driver/driver.h"
#include "testsupport/levelsource.h"
#include "testsupport/testsupport.h"

namespace {

struct RunResult {
    int exitCode = -1;
    std::string console;
};

RunResult RunZendraMain(const std::string& dir, std::vector<std::string> args) {
    const std::string console = dir + "/console.txt";
    args.insert(args.begin(), "zendra");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        if (!freopen(console.c_str(), "w", stdout)) _exit(99);
        int code = ZendraMain((int)args.size(), argv.data());
        fflush(stdout);
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.console = ReadFileText(console);
    return result;
}

// Two runs of the same arguments in one child process, the message state reset between them
// as a test or a fuzz target does; each run's console goes to its own file. After the first
// run every output named in `outputs` (extensions of `base`) is renamed to NAME.first.
std::vector<RunResult> RunZendraMainTwice(const std::string& dir, std::vector<std::string> args,
                                          const std::string& base,
                                          const std::vector<std::string>& outputs) {
    args.insert(args.begin(), "zendra");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string consoles[2] = {dir + "/console1.txt", dir + "/console2.txt"};

    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        if (!freopen(consoles[0].c_str(), "w", stdout)) _exit(99);
        int first = ZendraMain((int)args.size(), argv.data());
        fflush(stdout);
        for (const std::string& ext : outputs)
            rename((base + ext).c_str(), (base + ext + ".first").c_str());
        ResetMessageState();
        if (!freopen(consoles[1].c_str(), "w", stdout)) _exit(99);
        int second = ZendraMain((int)args.size(), argv.data());
        fflush(stdout);
        _exit(first * 16 + second);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int codes = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<RunResult> runs(2);
    runs[0].exitCode = codes < 0 ? -1 : codes / 16;
    runs[1].exitCode = codes < 0 ? -1 : codes % 16;
    for (int i = 0; i < 2; i++) runs[i].console = ReadFileText(consoles[i]);
    return runs;
}

// The timing line depends on the clock; everything else is compared as it stands.
std::string WithoutSeconds(const std::string& console) {
    return std::regex_replace(console, std::regex("zendra took +[0-9]+\\.0 seconds"),
                              "zendra took N seconds");
}

// One box of world; the player stands inside it, so no hull is filled and no portal or
// trail file is written.
const char kOneBoxWorld[] =
    "{ \"classname\" \"worldspawn\"\n"
    "{\n( -64 0 0 ) ( -64 1 0 ) ( -64 0 1 ) a 0 0 0 1 1\n"
    "( 64 0 0 ) ( 64 0 1 ) ( 64 1 0 ) a 0 0 0 1 1\n"
    "( 0 -64 0 ) ( 0 -64 1 ) ( 1 -64 0 ) a 0 0 0 1 1\n"
    "( 0 64 0 ) ( 1 64 0 ) ( 0 64 1 ) a 0 0 0 1 1\n"
    "( 0 0 -64 ) ( 1 0 -64 ) ( 0 1 -64 ) a 0 0 0 1 1\n"
    "( 0 0 64 ) ( 0 1 64 ) ( 1 0 64 ) a 0 0 0 1 1\n}\n}\n"
    "{ \"classname\" \"info_player_start\" \"origin\" \"0 0 24\" }\n";

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = MakeTempDir("run");
        base = dir + "/level1";
    }
    std::string dir, base;
};

TEST_F(RunTest, WrongArgumentCountPrintsTheUsageAndExitsWith1) {
    RunResult run = RunZendraMain(dir, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        run.console.rfind("************ ERROR ************\nusage: zendra [opts] sourcefile", 0),
        0u);
    EXPECT_EQ(RunZendraMain(dir, {"-threads", "2", base}).exitCode, 1);
}

// Help and version go to the console with exit code 0 wherever they stand among the
// options, and nothing else happens: no log, no output file, no compile.
TEST_F(RunTest, HelpAndVersionPrintAndExitWith0) {
    const std::string help = HelpText();
    const std::string version = "zendra " ZENDRA_VERSION "\n";
    const std::string log = dir + "/run.log";
    const struct {
        std::vector<std::string> args;
        std::string console;
    } cases[] = {
        {{"-help"}, help},
        {{"--help"}, help},
        {{"-h"}, help},
        {{"-verbose", "-splits", "-h", "--help", base}, help},  // "-h" is the value of -splits
        {{"-log", log, "-h", base}, help},
        {{"-version"}, version},
        {{"--version", "-help"}, version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        RunResult run = RunZendraMain(dir, c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.console, c.console);
        EXPECT_FALSE(FileExists(log));
        EXPECT_FALSE(FileExists(base + ".bsp"));
    }
    // An unknown option before it is a command-line error as ever.
    RunResult run = RunZendraMain(dir, {"-bogus", "--help"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, "************ ERROR ************\nzendra: Unknown option '-bogus'\n");
}

TEST_F(RunTest, OnlyEntsRunReplacesTheEntityTextAndPrintsTheSummary) {
    BspData bsp;  // the old level file, later the one the run wrote
    // The old level file, made by the format code.
    {
        testing::internal::CaptureStdout();
        AllocateLumpArrays(bsp);
        testing::internal::GetCapturedStdout();
        bsp.numplanes = 2;
        bsp.nummodels = 2;  // the world and the door
        bsp.lightdatasize = 8;
        SizeLumpsToCounters(bsp);
        bsp.planes[1].dist = 64;
        WriteBSPFile(bsp, base + ".bsp", BspFormat::Version29);
    }
    WriteFileText(base + ".map",
                  "{ \"classname\" \"worldspawn\" { ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) a 0 0 0 1 1 } }\n"
                  "{ \"classname\" \"func_door\" { ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) a 0 0 0 1 1 } }\n"
                  "{ \"classname\" \"light\" }\n");
    WriteFileText(base + ".prt", "old portals");
    const std::string log = dir + "/run.log";

    RunResult run =
        RunZendraMain(dir, {"-log", log, "-onlyents", "-transparent", "-bspleak", "-alt45", base});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(WithoutSeconds(run.console),
              "Outputfile: " + base +
                  ".bsp\n"
                  "ZENDRA with Tesslar Leak Finding\n"
                  "Using alternate 45 degree face texturing\n"
                  "--------------------+-----------------+\n"
                  "Allocating arrays:  .................\n"
                  "--- LoadMapFile ---\n" +
                  base +
                  ".map\n"
                  "    2 brushes\n    3 entities\n    1 miptex\n    1 texinfo\n"
                  "Vis Leafs          :  0\n"
                  "Transparent Portals:  0\n"
                  "Total Portals      :  0\n"
                  "Limits (version 29):\n"
                  "  planes                2 of       8192    0.0%\n"
                  "  nodes                 0 of      32767    0.0%\n"
                  "  clipnodes             0 of      32767    0.0%\n"
                  "  leafs                 0 of      32767    0.0%\n"
                  "  visleafs              0 of      32767    0.0%\n"
                  "  faces                 0 of      65535    0.0%\n"
                  "  marksurfaces          0 of      65535    0.0%\n"
                  "  vertexes              0 of      65535    0.0%\n"
                  "  edges                 0 of     256000    0.0%\n"
                  "  surfedges             0 of     512000    0.0%\n"
                  "  texinfo               0 of       4096    0.0%\n"
                  "  models                2 of        256    0.8%\n"
                  "  entity-bytes         95 of      65536    0.1%\n"
                  "  texture-bytes         0 of    2097152    0.0%\n"
                  "----------------------\nDeallocating arrays...\n----------------------\n"
                  "zendra took N seconds...\n");
    EXPECT_EQ(ReadFileText(log), run.console);
    EXPECT_EQ(ReadFileText(base + ".prt"), "old portals");

    testing::internal::CaptureStdout();
    AllocateLumpArrays(bsp);
    LoadBSPFile(bsp, base + ".bsp");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(bsp.entdata.data()),
              "{\n\"classname\" \"worldspawn\"\n}\n"
              "{\n\"model\" \"*1\"\n\"classname\" \"func_door\"\n}\n"
              "{\n\"classname\" \"light\"\n}\n");
    EXPECT_EQ(bsp.numplanes, 2);
    EXPECT_EQ(bsp.planes[1].dist, 64);
    EXPECT_EQ(bsp.lightdatasize, 8);
}

TEST_F(RunTest, OnlyEntsWithoutALevelFileFails) {
    WriteFileText(base + ".map", kOneBoxWorld);
    RunResult run = RunZendraMain(dir, {"-onlyents", base});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.console.find("Error opening " + base + ".bsp: "), std::string::npos);
}

TEST_F(RunTest, FullRunBuildsBothHullFilesAndReadsThemBack) {
    WriteFileText(base + ".map", kOneBoxWorld);
    for (const char* ext : {".prt", ".pts", ".por", ".h1", ".h2"}) WriteFileText(base + ext, "old");
    RunResult run = RunZendraMain(dir, {base, base + "-out"});
    ASSERT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(run.console.find("Outputfile"), std::string::npos);
    EXPECT_NE(run.console.find("Building hulls sequentially...\n"), std::string::npos);
    EXPECT_NE(run.console.find("Vis Leafs          :  0\nTotal Portals      :  0\n"),
              std::string::npos);
    EXPECT_TRUE(FileExists(base + "-out.bsp"));
    EXPECT_TRUE(FileExists(base + "-out.h1"));
    EXPECT_TRUE(FileExists(base + "-out.h2"));
    // The stale outputs belong to the destination's name, not the source's.
    EXPECT_TRUE(FileExists(base + ".prt"));
}

TEST_F(RunTest, StaleOutputsOfTheDestinationAreDeleted) {
    WriteFileText(base + ".map", kOneBoxWorld);
    for (const char* ext : {".prt", ".pts", ".por"}) WriteFileText(base + ext, "old");
    ASSERT_EQ(RunZendraMain(dir, {base}).exitCode, 0);
    for (const char* ext : {".prt", ".pts", ".por"}) EXPECT_FALSE(FileExists(base + ext)) << ext;
}

TEST_F(RunTest, NoClipRunReadsNoHullFiles) {
    WriteFileText(base + ".map", kOneBoxWorld);
    RunResult run = RunZendraMain(dir, {"-noclip", base});
    ASSERT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(run.console.find("Building hulls sequentially"), std::string::npos);
    EXPECT_FALSE(FileExists(base + ".h1"));
    EXPECT_TRUE(FileExists(base + ".bsp"));
}

TEST_F(RunTest, HullsCanBeBuiltInSeparateRuns) {
    WriteFileText(base + ".map", kOneBoxWorld);
    WriteFileText(base + ".h2", "from an earlier run");

    // Without -usehulls a -hullnum run deletes both old hull files first.
    RunResult first = RunZendraMain(dir, {"-hullnum", "1", base});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.console.find("Vis Leafs"), std::string::npos);
    EXPECT_EQ(first.console.find("zendra took"), std::string::npos);
    EXPECT_TRUE(FileExists(base + ".h1"));
    EXPECT_FALSE(FileExists(base + ".h2"));
    EXPECT_FALSE(FileExists(base + ".bsp"));

    const std::string hull1 = ReadFileText(base + ".h1");
    EXPECT_EQ(RunZendraMain(dir, {"-hullnum", "2", "-usehulls", base}).exitCode, 0);
    EXPECT_EQ(ReadFileText(base + ".h1"), hull1);
    EXPECT_TRUE(FileExists(base + ".h2"));

    RunResult last = RunZendraMain(dir, {"-usehulls", base});
    EXPECT_EQ(last.exitCode, 0) << last.console;
    EXPECT_EQ(last.console.find("Building hulls sequentially"), std::string::npos);
    EXPECT_TRUE(FileExists(base + ".bsp"));
}

// Nothing of a run outlives it but the message state: a second run of a leaking level in the
// same process prints and writes what the first did (leak trail and portal list included).
TEST_F(RunTest, ASecondRunInTheSameProcessRepeatsTheFirst) {
    const int inside[2][3] = {{-128, -128, 0}, {128, 128, 128}};  // the +x wall left out
    const std::vector<EntitySource> level = {
        {{{"classname", "worldspawn"}}, RoomWalls(inside[0], inside[1], 16, 1)},
        {{{"classname", "info_player_start"}, {"origin", "-96 -96 40"}}, {}}};
    WriteFileText(base + ".map", MapText(level));
    const std::vector<std::string> outputs = {".bsp", ".h1", ".h2", ".pts", ".por", "-leak.svg"};
    std::vector<RunResult> runs =
        RunZendraMainTwice(dir, {"-bspleak", "-leaktest", base}, base, outputs);
    EXPECT_EQ(runs[0].exitCode, 2) << runs[0].console;
    EXPECT_EQ(runs[1].exitCode, 2) << runs[1].console;
    EXPECT_NE(runs[0].console.find("A leak occurred"), std::string::npos) << runs[0].console;
    EXPECT_EQ(WithoutSeconds(runs[1].console), WithoutSeconds(runs[0].console));
    for (const std::string& ext : outputs) {
        SCOPED_TRACE(ext);
        ASSERT_TRUE(FileExists(base + ext + ".first"));
        // Compared whole, not printed: the level and hull files are binary.
        EXPECT_TRUE(ReadFileText(base + ext) == ReadFileText(base + ext + ".first"))
            << "differs from the first run's";
    }
}

TEST_F(RunTest, UseHullsWithoutHullFilesFails) {
    WriteFileText(base + ".map", kOneBoxWorld);
    RunResult run = RunZendraMain(dir, {"-usehulls", base});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.console.find("Couldn't open " + base + ".h1"), std::string::npos);
}

}  // namespace
