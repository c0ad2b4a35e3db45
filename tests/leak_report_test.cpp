// Whole compiles for the designer's reports: the leak report, the exit codes of
// "-leaktest", "-quiet", "-leakpath shortest", the leak picture rendered in a browser, and
// the limits summary of the format written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "tests/levels.h"
#include "testsupport/testsupport.h"

namespace {

const int kInsideMins[3] = {-128, -128, 0};
const int kInsideMaxs[3] = {128, 128, 128};

enum class Wall { Sealed, Holed, Missing };

// The room with its +x wall (x 128..144) holed at y 0..16, z 48..64 (too small a hole for
// the clipping hulls) or missing; the player start is in the far corner, about 300 units
// from the hole.
std::vector<EntitySource> RoomWithHole(bool holed = true, Wall wall = Wall::Holed) {
    if (!holed) wall = Wall::Sealed;
    std::vector<Box> walls = RoomWalls(kInsideMins, kInsideMaxs, 16, wall == Wall::Sealed ? -1 : 1);
    if (wall == Wall::Holed) {
        walls.push_back({{128, -144, -16}, {144, 0, 144}});
        walls.push_back({{128, 16, -16}, {144, 144, 144}});
        walls.push_back({{128, 0, -16}, {144, 16, 48}});
        walls.push_back({{128, 0, 64}, {144, 16, 144}});
    }
    return {{{{"classname", "worldspawn"}}, walls},
            {{{"classname", "info_player_start"}, {"origin", "-96 -96 40"}}, {}}};
}

struct Compiled {
    std::string dir;
    CompileResult result;
};
Compiled Compile(const std::vector<EntitySource>& level, const std::string& args) {
    Compiled c;
    c.dir = MakeTempDir("leak");
    WriteFileText(c.dir + "/room.map", MapText(level));
    c.result = RunZendra(c.dir, args + " room");
    return c;
}

int SourceLine(const std::string& text, const std::string& what) {
    size_t at = text.find(what);
    int line = 1;
    for (size_t i = 0; i < at && i < text.size(); i++) line += text[i] == '\n';
    return line;
}

std::vector<std::vector<double>> TrailPoints(const std::string& path) {
    std::istringstream in(ReadFileText(path));
    std::vector<std::vector<double>> points;
    double x, y, z;
    while (in >> x >> y >> z) points.push_back({x, y, z});
    return points;
}

double PolylineLength(const std::vector<std::vector<double>>& points) {
    double length = 0;
    for (size_t i = 1; i < points.size(); i++)
        length += std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1],
                             points[i][2] - points[i - 1][2]);
    return length;
}

TEST(LeakReport, LeakNamesTheEntityItsLineAndTheHole) {
    Compiled c = Compile(RoomWithHole(), "");
    ASSERT_EQ(c.result.exitCode, 0) << c.result.output;
    // The opening brace of the player start's entity.
    int line = SourceLine(MapText(RoomWithHole()), "{\n\"classname\" \"info_player_start\"");
    std::string expected = "Leak from info_player_start (source line " + std::to_string(line) +
                           "), out of the level at (";
    size_t at = c.result.output.find(expected);
    ASSERT_NE(at, std::string::npos) << c.result.output;
    double x, y, z;
    ASSERT_EQ(sscanf(c.result.output.c_str() + at + expected.size(), "%lf,%lf,%lf", &x, &y, &z), 3);
    EXPECT_TRUE(x >= 128 && x <= 144 && y >= 0 && y <= 16 && z >= 48 && z <= 64)
        << "exit (" << x << " " << y << " " << z << ") is not in the hole";
    // Then the four brushes around the hole, by the lines of their "{".
    const std::string text = MapText(RoomWithHole());
    const std::vector<EntitySource> level = RoomWithHole();
    std::string around = " by the brushes on lines ";
    for (size_t i = level[0].brushes.size() - 4; i < level[0].brushes.size(); i++) {
        around += std::to_string(SourceLine(text, BrushText(level[0].brushes[i])));
        if (i + 1 < level[0].brushes.size()) around += ", ";
    }
    size_t lineEnd = c.result.output.find('\n', at);
    EXPECT_EQ(c.result.output.substr(lineEnd - around.size(), around.size()), around)
        << c.result.output.substr(at, lineEnd - at);
    EXPECT_NE(c.result.output.find("Leak picture written to room-leak.svg\n"), std::string::npos);
    EXPECT_TRUE(FileExists(c.dir + "/room-leak.svg"));
}

TEST(LeakReport, LeaktestExitsTwoOnALeakOnly) {
    const struct {
        bool holed;
        std::string args;
        int exitCode;
    } cases[] = {
        {true, "-leaktest", 2},
        {true, "", 0},
        {false, "-leaktest", 0},
        {true, "-leaktest -leakpath shortest -bspleak", 2},
    };
    // A "-hullnum" run writes only its hull file, and ends the same way. Only hull 1: in
    // hull 2 the player start stands in the widened wall.
    Compiled hull = Compile(RoomWithHole(true, Wall::Missing), "-leaktest -hullnum 1");
    EXPECT_EQ(hull.result.exitCode, 2) << hull.result.output;
    EXPECT_TRUE(FileExists(hull.dir + "/room.h1"));
    hull = Compile(RoomWithHole(true), "-leaktest -hullnum 1");
    EXPECT_EQ(hull.result.exitCode, 0) << "the hole is too small for hull 1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args + (c.holed ? " holed" : " sealed"));
        Compiled run = Compile(RoomWithHole(c.holed), c.args);
        EXPECT_EQ(run.result.exitCode, c.exitCode) << run.result.output;
        // The level and the trail are written as without the option.
        EXPECT_TRUE(FileExists(run.dir + "/room.bsp"));
        EXPECT_EQ(ReadFileText(run.dir + "/room.pts").empty(), !c.holed);
        EXPECT_EQ(FileExists(run.dir + "/room-leak.svg"), c.holed);
        EXPECT_NE(run.result.output.find("zendra took"), std::string::npos);
    }
}

// A sealed compile after a leaky one leaves no old picture behind.
TEST(LeakReport, SealedRunRemovesAnOldPicture) {
    Compiled c = Compile(RoomWithHole(false), "");
    WriteFileText(c.dir + "/room-leak.svg", "old");
    ASSERT_EQ(RunZendra(c.dir, "room").exitCode, 0);
    EXPECT_FALSE(FileExists(c.dir + "/room-leak.svg"));
}

TEST(LeakReport, ShortestTrailIsDirectAndEndsPastTheWall) {
    Compiled traced = Compile(RoomWithHole(), "");
    Compiled direct = Compile(RoomWithHole(), "-leakpath shortest");
    ASSERT_EQ(direct.result.exitCode, 0) << direct.result.output;
    auto tracePoints = TrailPoints(traced.dir + "/room.pts");
    auto points = TrailPoints(direct.dir + "/room.pts");
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points.front(), (std::vector<double>{-96, -96, 40}));
    const auto& end = points.back();
    EXPECT_TRUE(end[0] > 144 && end[0] <= 144 + 32 && end[1] > 0 && end[1] < 16 && end[2] > 48 &&
                end[2] < 64)
        << "the trail ends at (" << end[0] << " " << end[1] << " " << end[2] << ")";
    EXPECT_LE(PolylineLength(points), PolylineLength(tracePoints));
    // Straight from the corner to the hole: not much more than the distance itself.
    EXPECT_LT(PolylineLength(points), 1.5 * std::hypot(144 + 96, 8 + 96, 56 - 40) + 32);
    // Everything but the trail is as without the option.
    for (const char* ext : {".bsp", ".h1", ".h2"})
        EXPECT_EQ(ReadFileText(direct.dir + "/room" + ext),
                  ReadFileText(traced.dir + "/room" + ext))
            << ext;
}

TEST(LeakReport, QuietPrintsWarningsTheLeakAndTheSummary) {
    Compiled c = Compile(RoomWithHole(), "-quiet");
    ASSERT_EQ(c.result.exitCode, 0) << c.result.output;
    const std::string& out = c.result.output;
    EXPECT_EQ(out.rfind("WARNING: no wadfile specified\n", 0), 0u) << out;
    EXPECT_NE(out.find("A leak occurred and reached occupant at: ( -96, -96,  40)\n"),
              std::string::npos);
    EXPECT_NE(out.find("Limits (version 29):\n"), std::string::npos);
    for (const char* hidden :
         {"Outputfile", "Building hulls", "CSG", "WriteBSPFile", "Vis Leafs", "zendra took"})
        EXPECT_EQ(out.find(hidden), std::string::npos) << hidden << " in\n" << out;
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1, 16), "  texture-bytes ") << out;

    Compiled loud = Compile(RoomWithHole(), "");
    size_t summary = loud.result.output.find("Limits (version 29):\n");
    ASSERT_NE(summary, std::string::npos);
    EXPECT_LT(loud.result.output.find("Total Portals"), summary) << "after the statistics";
    EXPECT_LT(summary, loud.result.output.find("zendra took"));
}

// The summary names the format of the file written: "-bsp2", and "-onlyents", which keeps
// the file's format whatever the command line says.
TEST(LeakReport, LimitsSummaryFollowsTheFormatWritten) {
    const struct {
        std::string first, second, heading;
    } cases[] = {
        {"", "-onlyents", "Limits (version 29):\n"},
        {"-bsp2", "-onlyents", "Limits (BSP2):\n"},
        {"-bsp2", "-onlyents -bsp2", "Limits (BSP2):\n"},
        {"", "-onlyents -bsp2", "Limits (version 29):\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        Compiled run = Compile(RoomWithHole(false), c.first);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        EXPECT_NE(
            run.result.output.find(c.first.empty() ? "Limits (version 29):\n" : "Limits (BSP2):\n"),
            std::string::npos);
        CompileResult again = RunZendra(run.dir, c.second + " room");
        ASSERT_EQ(again.exitCode, 0) << again.output;
        EXPECT_NE(again.output.find(c.heading), std::string::npos) << again.output;
    }
}

// The picture opens in a browser: rendered by headless Chromium, it shows the red path at
// the entity and at the exit in both views.
TEST(LeakReport, PictureRendersInABrowserWithThePath) {
    if (system("command -v chromium > /dev/null 2>&1") != 0)
        GTEST_SKIP()
            << "chromium is not installed (apt-get install chromium): picture not rendered";
    Compiled c = Compile(RoomWithHole(), "");
    ASSERT_EQ(c.result.exitCode, 0) << c.result.output;
    const std::string svg = c.dir + "/room-leak.svg";
    std::string text = ReadFileText(svg);
    int width = 0, height = 0;
    ASSERT_EQ(
        sscanf(text.c_str(), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\"",
               &width, &height),
        2);
    EXPECT_LT(text.size(), 100000u);

    const std::string png = c.dir + "/room-leak.png";
    // A window larger than the picture: small windows are scaled by the browser.
    std::string command =
        "timeout 120 chromium --headless --disable-gpu --disable-quic "
        "--no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --hide-scrollbars "
        "--user-data-dir='" +
        MakeTempDir("chromium") + "' " + (geteuid() == 0 ? "--no-sandbox " : "") +
        "--window-size=" + std::to_string(width + 100) + "," + std::to_string(height + 100) +
        " --screenshot='" + png + "' 'file://" + svg + "' > '" + c.dir + "/chromium.out' 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << ReadFileText(c.dir + "/chromium.out");
    ASSERT_TRUE(FileExists(png));
    std::string check = "python3 '" ZENDRA_SOURCE_DIR "/tests/leak_picture_check.py' '" + svg +
                        "' '" + png + "' > '" + c.dir + "/check.out' 2>&1";
    EXPECT_EQ(system(check.c_str()), 0) << ReadFileText(c.dir + "/check.out");
}

}  // namespace
