// Clipping hulls around brushes that nearly touch once grown: a tetrahedron whose apex stops
// just short of (or just past) a slab, by less than the plane table's tolerance. Every hull
// must hold both brushes, and each clipping hull the brushes grown by its box.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "3_brush/brush.h"
#include "7_bspfile/bspfile.h"
#include "tests/levels.h"
#include "testsupport/testsupport.h"

namespace {

template <typename T>
T Field(const LevelFile& f, int lump, int index, int recordSize, int at) {
    T v;
    memcpy(&v, f.bytes.data() + f.Offset(lump) + index * recordSize + at, sizeof(T));
    return v;
}

// The contents of a point in one hull of the world, by the engine's rule (a point on a plane
// goes to the front). Version-29 records: nodes of 24 bytes and clip nodes of 8, each an
// int32 plane and two int16 children; leafs of 28 bytes starting with their contents.
int PointContents(const LevelFile& f, int hull, const double p[3]) {
    int num = Field<int32_t>(f, LUMP_MODELS, 0, 64, 36 + 4 * hull);
    while (num >= 0) {
        const int lump = hull == 0 ? LUMP_NODES : LUMP_CLIPNODES;
        const int size = hull == 0 ? 24 : 8;
        int planenum = Field<int32_t>(f, lump, num, size, 0);
        float plane[4];  // normal, dist
        memcpy(plane, f.bytes.data() + f.Offset(LUMP_PLANES) + planenum * 20, sizeof(plane));
        float d = (float)(p[0] * plane[0] + p[1] * plane[1] + p[2] * plane[2]) - plane[3];
        num = Field<int16_t>(f, lump, num, size, d >= 0 ? 4 : 6);
        if (hull == 0 && num < 0) return Field<int32_t>(f, LUMP_LEAFS, -(num + 1), 28, 0);
    }
    return num;
}

// Coordinates (u, v, w) of a frame whose w runs along `axis`; cyclic, so windings keep their
// orientation.
struct Frame {
    int axis;
    void ToWorld(const double uvw[3], double out[3]) const {
        out[axis] = uvw[2];
        out[(axis + 1) % 3] = uvw[0];
        out[(axis + 2) % 3] = uvw[1];
    }
    std::string Point(double u, double v, double w) const {
        double uvw[3] = {u, v, w}, p[3];
        ToWorld(uvw, p);
        char text[96];
        snprintf(text, sizeof(text), "( %.4f %.4f %.4f )", p[0], p[1], p[2]);
        return text;
    }
};

const int kBase = 40;    // the tetrahedron's base plane, w
const int kSlab = 200;   // the near face of the slab, w; it is 16 thick
const double kTip = 16;  // apex at u = v = kTip

// The tetrahedron (base triangle at w = kBase, apex at w = apex) and the slab beyond it.
std::string NearTouchingBrushes(const Frame& frame, double apex) {
    auto line = [&](const std::string& a, const std::string& b, const std::string& c) {
        return a + " " + b + " " + c + " wall 0 0 0 1 1\n";
    };
    const std::string p0 = frame.Point(0, 0, kBase), p1 = frame.Point(64, 0, kBase),
                      p2 = frame.Point(0, 64, kBase), top = frame.Point(kTip, kTip, apex);
    std::string text = "{\n" + line(p0, p1, p2) + line(top, p1, p0) + line(top, p2, p1) +
                       line(top, p0, p2) + "}\n";
    Box slab;
    double lo[3] = {-48, -48, kSlab}, hi[3] = {80, 80, kSlab + 16}, wlo[3], whi[3];
    frame.ToWorld(lo, wlo);
    frame.ToWorld(hi, whi);
    for (int a = 0; a < 3; a++) slab.mins[a] = (int)wlo[a], slab.maxs[a] = (int)whi[a];
    return text + BrushText(slab);
}

std::string Level(const std::string& brushes) {
    const int mins[3] = {-256, -256, 0}, maxs[3] = {256, 256, 256};
    std::string text = MapText({{{{"classname", "worldspawn"}}, RoomWalls(mins, maxs, 16)},
                                {{{"classname", "info_player_start"}, {"origin", "-200 -200 40"}},
                                 {}}});
    return text.insert(text.find("}\n}\n") + 2, brushes);
}

TEST(HullGrowth, NearlyTouchingBrushesStaySolidInEveryHull) {
    std::string dir = MakeTempDir("hullgrowth");
    for (int hull = 1; hull <= 2; hull++) {
        for (int axis = 0; axis < 3; axis++) {
            const Frame frame{axis};
            // Where the grown apex meets the grown slab.
            const double growth = (double)hullBoxMaxs[hull][axis] - hullBoxMins[hull][axis];
            for (int step = -10; step <= 10; step++) {
                const double offset = step * 0.005;
                const double apex = kSlab - growth + offset;
                SCOPED_TRACE("hull " + std::to_string(hull) + ", axis " + std::to_string(axis) +
                             ", apex offset " + std::to_string(offset));
                WriteFileText(dir + "/near.map", Level(NearTouchingBrushes(frame, apex)));
                CompileResult run = RunZendra(dir, "near");
                ASSERT_EQ(run.exitCode, 0) << run.output;
                LevelFile f = ReadLevelFile(dir + "/near.bsp");
                struct Probe {
                    double u, v, w;
                    int hull;  // checked in this hull and (when inside a brush) in hull 0
                    bool insideBrush;
                };
                const double c = (kBase * 3 + apex) / 4;  // the tetrahedron's centroid
                const Probe probes[] = {
                    {20, 20, c, hull, true},
                    {kTip, kTip, apex - 2, hull, true},
                    {16, 16, kSlab + 8, hull, true},
                    // Grown: just under the grown apex, just beyond the grown slab face.
                    {kTip, kTip, apex + hullBoxMaxs[hull][axis] - 1, hull, false},
                    {16, 16, kSlab + hullBoxMins[hull][axis] + 1, hull, false},
                };
                for (const Probe& probe : probes) {
                    double uvw[3] = {probe.u, probe.v, probe.w}, p[3];
                    frame.ToWorld(uvw, p);
                    SCOPED_TRACE(std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                                 std::to_string(p[2]));
                    EXPECT_EQ(PointContents(f, probe.hull, p), -2);
                    if (probe.insideBrush) {
                        EXPECT_EQ(PointContents(f, 0, p), -2);
                    }
                }
            }
        }
    }
    std::filesystem::remove_all(dir);
}

// The shared fixture as a whole, judged by the independent checker's clipping-hull check.
TEST(HullGrowth, SharedFixtureValidates) {
    const std::string fixture = std::string(ZENDRA_SOURCE_DIR) + "/../shared/fixtures/hull1-hole.map";
    if (!FileExists(fixture)) GTEST_SKIP() << "no shared fixtures here";
    std::string dir = MakeTempDir("hullgrowth");
    WriteFileText(dir + "/hole.map", ReadFileText(fixture));
    CompileResult run = RunZendra(dir, "hole");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string out;
    int code = RunBspcheck("validate " + dir + "/hole.bsp --map " + dir + "/hole.map", &out);
    if (code == 2 || code == 127) GTEST_SKIP() << "checker not available";
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("0 errors"), std::string::npos) << out;
    std::filesystem::remove_all(dir);
}

// Brushes cut out of real or generated levels around a point that a hull left open, inside a
// brush or in the filled outside of a sealed room: the fault survived the cut. Each point
// must be solid in every hull built, and the checker's clipping-hull rules must hold.
TEST(HullGrowth, CutLevelsStaySolidInsideTheirBrushes) {
    const struct {
        const char* name;
        double point[3];
        const char* why;
        const char* switches = "";  // "-noclip": only hull 0 is built, and judged
    } cases[] = {
        {"sliver_slab", {1235.31, -497.246, 254.67}, "hull 0: a sliver face left by a cut"},
        {"folded_floor", {737.556, -1271.67, 104.103}, "hull 2: a floor face merged folded"},
        {"slack_pocket", {-867.074, 152.102, 157.917}, "hull 2: a pocket cut off by the slack"},
        {"slack_wedge", {1348, 0, 0}, "hull 2: a wedge whose portal was cut away by the slack"},
        {"slack_child", {-880, -50, -1},
         "hulls 1 and 2: a partition crossing its region's side within the slack left a child "
         "sliver with no portal to the open space beside it"},
        {"tilted_table_plane", {59.875, -3.125, -8},
         "hull 0 built first: a wall cut on a hint brush's tilted plane, which the table took "
         "for its side, was judged open by its own plane",
         "-noclip"},
    };
    std::string dir = MakeTempDir("hullgrowth");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.why);
        const std::string name = c.name;
        WriteFileText(dir + "/" + name + ".map",
                      ReadFileText(std::string(ZENDRA_SOURCE_DIR) + "/tests/maps/" + name + ".map"));
        const bool noclip = std::string(c.switches) == "-noclip";
        CompileResult run = RunZendra(dir, std::string(c.switches) + " " + name);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        LevelFile f = ReadLevelFile(dir + "/" + name + ".bsp");
        for (int hull = 0; hull <= (noclip ? 0 : 2); hull++)
            EXPECT_EQ(PointContents(f, hull, c.point), -2) << hull;
        if (noclip) continue;  // the checker would find the clipping hulls missing
        std::string out;
        int code = RunBspcheck("validate " + dir + "/" + name + ".bsp --map " + dir + "/" + name +
                                   ".map",
                               &out);
        if (code == 2 || code == 127) continue;  // checker not available
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find("\n0 errors"), std::string::npos) << out;
    }
    std::filesystem::remove_all(dir);
}

// Points inside brushes of the shared real levels that a hull once left open, each compiled
// as a whole (the faults needed the level's sealing and fill): solid in every hull, and the
// checker finds no clipping hull short of the grown drawing hull.
TEST(HullGrowth, CorpusLevelsStaySolidInsideTheirBrushes) {
    SKIP_WITHOUT_SHARED_TOOLS();
    const std::string maps = SharedDir() + "/corpus/maps/";
    const struct {
        const char* level;
        std::vector<std::vector<double>> points;
        const char* why;
    } cases[] = {
        {"qbb1",
         {{1235.31, -497.246, 254.67}, {-674.95, 141.851, 129.176}},
         "hull 0: a sliver face left by a cut; hull 2: a pocket thinner than the slack lost "
         "its portal to the outside, so the rebuilt tree kept a lone face of it"},
        {"dranzbb6", {{737.556, -1271.67, 104.103}}, "hull 2: a floor face merged folded"},
    };
    std::string dir = MakeTempDir("hullgrowth");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level) + ", " + c.why);
        const std::string source = maps + c.level + ".map";
        ASSERT_TRUE(FileExists(source)) << source;
        // No wads come with the corpus: the wad key is emptied.
        std::string text = ReadFileText(source);
        const size_t key = text.find("\"wad\" \"");
        if (key != std::string::npos) {
            const size_t value = key + 7;
            text.erase(value, text.find('"', value) - value);
        }
        WriteFileText(dir + "/" + c.level + ".map", text);
        CompileResult run = RunZendra(dir, c.level);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        LevelFile f = ReadLevelFile(dir + "/" + c.level + ".bsp");
        for (const std::vector<double>& p : c.points) {
            for (int hull = 0; hull <= 2; hull++) {
                EXPECT_EQ(PointContents(f, hull, p.data()), -2)
                    << "hull " << hull << " at " << p[0] << " " << p[1] << " " << p[2];
            }
        }
        std::string out;
        int code = RunBspcheck("validate " + dir + "/" + c.level + ".bsp", &out);
        if (code == 2 || code == 127) continue;  // checker not available
        for (const char* fault : {"does not cover hull 0", "is not grown by"}) {
            EXPECT_EQ(out.find(fault), std::string::npos) << out;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
