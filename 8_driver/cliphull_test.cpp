// The hull file reader on files it must reject, and what it leaves behind when it does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "8_driver/driver.h"
#include "testsupport/testsupport.h"

namespace {

class HullFileTest : public ::testing::Test {
  protected:
    BspData bsp;  // the lumps under test
    std::string dir;
    std::string hullFileName;  // the ".h0" name
    void SetUp() override {
        ResetMessageState();
        AllocateLumpArrays(bsp);
        dir = MakeTempDir("hullfile");
        hullFileName = dir + "/level.h0";
        bsp.nummodels = 2;
        SizeLumpsToCounters(bsp);
    }
    void TearDown() override { SetFatalErrorThrows(false); }
    // Hull 1 holds `first`, hull 2 `second`; both are read, hull 1 first.
    void ReadBoth(const std::string& first, const std::string& second) {
        WriteFileText(dir + "/level.h1", first);
        WriteFileText(dir + "/level.h2", second);
        ReadClipHull(bsp, hullFileName, 1);
        ReadClipHull(bsp, hullFileName, 2);
    }
};

const char kGood[] =
    "2\n0\n2\n\n2\n"
    "    0 : 0.000000 0.000000 1.000000 -32.000000 :     1    -1\n"
    "    1 : 1.000000 0.000000 0.000000 16.000000 :    -2    -1\n";

// Normals as "%f" writes them: six decimals leave a unit vector a little short or long.
TEST_F(HullFileTest, RoundedUnitNormalsAreAccepted) {
    const std::string rounded = "2\n0\n2\n\n2\n"
                                "    0 : 0.707107 0.000000 0.707107 -32.000000 :     1    -1\n"
                                "    1 : 0.577350 -0.577350 0.577350 16.000000 :    -2    -1\n";
    ReadBoth(rounded, kGood);
    EXPECT_EQ(bsp.numclipnodes, 4);
}

TEST_F(HullFileTest, SecondFileFollowsTheFirst) {
    ReadBoth(kGood, kGood);
    ASSERT_EQ(bsp.numclipnodes, 4);
    EXPECT_EQ(bsp.models[0].headnode[1], 0);
    EXPECT_EQ(bsp.models[1].headnode[1], 2);  // a single-leaf model: the file's node count
    EXPECT_EQ(bsp.models[0].headnode[2], 2);
    EXPECT_EQ(bsp.models[1].headnode[2], 4);
    EXPECT_EQ(bsp.clipnodes[2].children[0], 3);
    EXPECT_EQ(bsp.clipnodes[3].children[0], -2);
}

// The text files carry clip node indexes of any size: past the classic file's 16 bits the
// second hull's nodes keep their exact numbers with -bsp2, and stop the run without it.
TEST_F(HullFileTest, ClipNodeIndexesPastSixteenBits) {
    const int count = 40000;
    std::string first = "2\n0\n" + std::to_string(count) + "\n\n" + std::to_string(count) + "\n";
    for (int i = 0; i < count; i++) first += std::to_string(i) + " : 1 0 0 16 : -1 -2\n";
    EXPECT_FATAL(ReadBoth(first, kGood), LIFTED_LIMIT("ReadClipHull: MAX_MAP_CLIPNODES"));

    bsp.extended = true;
    ReadBoth(first, kGood);
    bsp.extended = false;
    ASSERT_EQ(bsp.numclipnodes, count + 2);
    EXPECT_EQ(bsp.models[1].headnode[1], count);
    EXPECT_EQ(bsp.models[0].headnode[2], count);
    EXPECT_EQ(bsp.models[1].headnode[2], count + 2);
    EXPECT_EQ(bsp.clipnodes[count].children[0], count + 1);
    EXPECT_EQ(bsp.clipnodes[count + 1].children[0], -2);
}

// "-noclip": model 0's draw node is copied, model 1 (a single leaf) gets one node of its own;
// the second of them passes the classic clip node limit.
TEST_F(HullFileTest, ClipNodesWithoutHullsPastTheClassicLimit) {
    bsp.numnodes = 1;
    bsp.numleafs = 1;  // the shared solid leaf a compile always starts with
    SizeLumpsToCounters(bsp);
    bsp.nodes[0].children[0] = bsp.nodes[0].children[1] = -1;
    bsp.models[1].headnode[0] = 1;
    bsp.numclipnodes = MAX_MAP_CLIPNODES - 1;
    EXPECT_FATAL(FillClipHullsWithoutClipNodes(bsp),
                 LIFTED_LIMIT("numclipnodes == MAX_MAP_CLIPNODES"));

    bsp.extended = true;
    FillClipHullsWithoutClipNodes(bsp);
    bsp.extended = false;
    EXPECT_EQ(bsp.numclipnodes, MAX_MAP_CLIPNODES + 1);
    EXPECT_EQ(bsp.models[0].headnode[1], MAX_MAP_CLIPNODES - 1);
    EXPECT_EQ(bsp.models[1].headnode[2], MAX_MAP_CLIPNODES);
    EXPECT_EQ(bsp.clipnodes[MAX_MAP_CLIPNODES].children[0], -1);
}

// Heads and children that point outside the file's own nodes, and numbers no plane has.
// A head near the int range used to overflow when the first file's nodes were added to it.
TEST_F(HullFileTest, ValuesOutsideTheFileAreFatal) {
    const std::string node1 = "    1 : 1.000000 0.000000 0.000000 16.000000 :    -2    -1\n";
    const struct {
        const char* name;
        std::string second;
    } cases[] = {
        {"head past the nodes", "2\n0\n3\n\n2\n    0 : 0 0 1 -32 : 1 -1\n" + node1},
        {"head near INT_MAX", "2\n2147483647\n0\n\n2\n    0 : 0 0 1 -32 : 1 -1\n" + node1},
        {"negative head", "2\n-1\n0\n\n2\n    0 : 0 0 1 -32 : 1 -1\n" + node1},
        {"child past the nodes", "2\n0\n0\n\n2\n    0 : 0 0 1 -32 : 2 -1\n" + node1},
        {"child below the contents", "2\n0\n0\n\n2\n    0 : 0 0 1 -32 : 1 -7\n" + node1},
        {"nan normal", "2\n0\n0\n\n2\n    0 : nan 0 1 -32 : 1 -1\n" + node1},
        {"infinite dist", "2\n0\n0\n\n2\n    0 : 0 0 1 inf : 1 -1\n" + node1},
        {"more nodes than lines", "2\n0\n0\n\n3\n    0 : 0 0 1 -32 : 1 -1\n" + node1},
        {"missing colon", "2\n0\n0\n\n2\n    0 : 0 0 1 -32   1 -1\n" + node1},
        // A cycle hangs the engine's traces; a normal that is not a unit vector gives them
        // meaningless distances.
        {"node its own child", "2\n0\n0\n\n2\n    0 : 0 0 1 -32 : 0 -1\n" + node1},
        {"child back to the head", "2\n0\n0\n\n2\n    0 : 0 0 1 -32 : 1 -1\n"
                                   "    1 : 1 0 0 16 : -2 0\n"},
        {"zero normal", "2\n0\n0\n\n2\n    0 : 0 0 0 -32 : 1 -1\n" + node1},
        {"tiny normal", "2\n0\n0\n\n2\n    0 : 0 0 0.000001 -32 : 1 -1\n" + node1},
        {"half normal", "2\n0\n0\n\n2\n    0 : 0.5 0 0 -32 : 1 -1\n" + node1},
        {"long normal", "2\n0\n0\n\n2\n    0 : 1 1 0 -32 : 1 -1\n" + node1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FATAL(ReadBoth(kGood, c.second), "Error parsing .*/level.h2");
    }
}

// What a read leaves: the fatal message, or the nodes' planes and children and the heads.
std::string ReadOutcome(const std::string& text, bool scanOnly) {
    static const std::string dir = MakeTempDir("hullread");
    WriteFileText(dir + "/level.h1", text);
    BspData bsp;
    AllocateLumpArrays(bsp);
    bsp.nummodels = 2;
    SizeLumpsToCounters(bsp);
    ResetMessageState();
    SetFatalErrorThrows(true);
    std::string outcome;
    testing::internal::CaptureStdout();
    try {
        ReadClipHull(bsp, dir + "/level.h0", 1, scanOnly);
    } catch (const FatalErrorExit&) {
        outcome = "fatal: ";
    }
    outcome += testing::internal::GetCapturedStdout();
    SetFatalErrorThrows(false);
    char line[200];
    for (int i = 0; i < bsp.numclipnodes; i++) {
        const BspClipNode& c = bsp.clipnodes[i];
        // A read stopped halfway may leave a node whose plane was never written.
        const Plane p = c.planenum < bsp.numplanes ? bsp.planes[c.planenum] : Plane{};
        snprintf(line, sizeof line, "%a %a %a %a %i : %i %i\n", p.normal.x, p.normal.y,
                 p.normal.z, p.dist, p.type, c.children[0], c.children[1]);
        outcome += line;
    }
    for (int m = 0; m < 2; m++) outcome += std::to_string(bsp.models[m].headnode[1]) + "\n";
    return outcome;
}

// The reference the writer must match byte for byte: the lines as printf formats them.
std::string PrintedHullFile(const BspData& bsp, int hull) {
    std::string text;
    char line[400];
    snprintf(line, sizeof line, "%i\n", bsp.nummodels);
    text += line;
    for (int i = 0; i < bsp.nummodels; i++) {
        snprintf(line, sizeof line, "%i\n", bsp.models[i].headnode[hull]);
        text += line;
    }
    snprintf(line, sizeof line, "\n%i\n", bsp.numclipnodes);
    text += line;
    for (int i = 0; i < bsp.numclipnodes; i++) {
        const BspClipNode& c = bsp.clipnodes[i];
        const Plane& p = bsp.planes[c.planenum];
        snprintf(line, sizeof line, "%5i : %f %f %f %f : %5i %5i\n", i, p.normal.x, p.normal.y,
                 p.normal.z, p.dist, c.children[0], c.children[1]);
        text += line;
    }
    return text;
}

// Written lines equal printf's for values that round half way, carry into the integer part,
// have many digits or none, and for indexes of five digits and more; read back, both ways
// of reading give the same nodes.
TEST_F(HullFileTest, WrittenFileMatchesPrintfAndReadsBack) {
    const float values[] = {0.0f,       -0.0f,      1.0f,         -1.0f,     0.7071068f,
                            -0.5773503f, 0.0000005f, -0.0000005f, 0.9999996f, 2.5e-7f,
                            16.0000005f, -32.125f,   123456.789f, 1e10f,     -3.4e38f,
                            0.1f,        8191.99951f, 4095.0625f};
    bsp.numplanes = 0;
    bsp.planes.resize(std::size(values));
    for (float v : values) {
        Plane& p = bsp.planes[bsp.numplanes++];
        p.normal = {v, -v, 1.0f};
        p.dist = v * 3;
    }
    bsp.numclipnodes = 100003;
    bsp.clipnodes.resize((size_t)bsp.numclipnodes);
    for (int i = 0; i < bsp.numclipnodes; i++) {
        bsp.clipnodes[i].planenum = i % bsp.numplanes;
        bsp.clipnodes[i].children[0] = i + 1 < bsp.numclipnodes ? i + 1 : -2;
        bsp.clipnodes[i].children[1] = -1 - i % 6;
    }
    bsp.extended = true;
    bsp.models[0].headnode[1] = 0;
    bsp.models[1].headnode[1] = 99999;
    WriteClipHull(bsp, hullFileName, 1);
    EXPECT_EQ(ReadFileText(dir + "/level.h1"), PrintedHullFile(bsp, 1));

    // A file of unit normals, so that it reads back.
    bsp.numclipnodes = 12;
    bsp.clipnodes[11].children[0] = -2;
    for (int i = 0; i < bsp.numplanes; i++) {
        Plane& p = bsp.planes[i];
        double angle = values[i] * 7;
        p.normal = {(float)std::cos(angle), (float)std::sin(angle), 0};
    }
    WriteClipHull(bsp, hullFileName, 1);
    const std::string text = ReadFileText(dir + "/level.h1");
    EXPECT_EQ(text, PrintedHullFile(bsp, 1));
    bsp.models[1].headnode[1] = 12;
    WriteClipHull(bsp, hullFileName, 1);
    const std::string fast = ReadOutcome(ReadFileText(dir + "/level.h1"), false);
    EXPECT_EQ(fast.find("fatal"), std::string::npos) << fast;
    EXPECT_EQ(fast, ReadOutcome(ReadFileText(dir + "/level.h1"), true));
}

// Files that a user's edit or a cut-off write leaves: read from memory or with the "%i"/"%f"
// conversions, each gives the same values or the same fatal error.
TEST(HullFileForms, DeviatingFilesReadAsWithTheConversions) {
    const std::string node1 = "    1 : 1.000000 0.000000 0.000000 16.000000 :    -2    -1\n";
    const std::string head = "2\n0\n2\n\n2\n";
    const std::string node0 = "    0 : 0.000000 0.000000 1.000000 -32.000000 :     1    -1\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"as written", head + node0 + node1},
        {"negative zero", head + "    0 : -0.000000 0.000000 1.000000 -0.000000 :     1    -1\n" +
                              node1},
        {"plus signs", head + "    0 : +0.000000 0.000000 +1.000000 -32.000000 :    +1    -1\n" +
                           node1},
        {"exponent", head + "    0 : 0.000000 0.000000 1e0 -3.2e1 :     1    -1\n" + node1},
        {"hex float", head + "    0 : 0x0p0 0.000000 0x1p0 -32.000000 :     1    -1\n" + node1},
        {"hex int", "0x2\n0\n2\n\n2\n" + node0 + node1},
        {"octal head", "2\n0\n02\n\n2\n" + node0 + node1},
        {"octal child", head + "    0 : 0.000000 0.000000 1.000000 -32.000000 :    01    -1\n" +
                            node1},
        {"octal eight", "2\n0\n08\n\n2\n" + node0 + node1},
        {"more decimals", head + "    0 : 0.0000001 0.000000 1.0000004 -32.000000 :     1    -1\n" +
                              node1},
        {"fewer decimals", head + "    0 : 0.0 0 1. -32.5 :     1    -1\n" + node1},
        {"leading point", head + "    0 : .0 0.000000 1.000000 -.5 :     1    -1\n" + node1},
        {"nan", head + "    0 : nan 0.000000 1.000000 -32.000000 :     1    -1\n" + node1},
        {"negative inf", head + "    0 : 0.000000 0.000000 1.000000 -inf :     1    -1\n" + node1},
        {"huge dist", head + "    0 : 0.000000 0.000000 1.000000 " + std::string(60, '9') +
                          ".000000 :     1    -1\n" + node1},
        {"tabs and extra spaces", head + "\t0  :  0.000000\t0.000000  1.000000 -32.000000 : 1 -1\n" +
                                      node1},
        {"carriage returns", "2\r\n0\r\n2\r\n\r\n2\r\n" + node0 + node1},
        {"no blank line", "2\n0\n2\n2\n" + node0 + node1},
        {"text after the nodes", head + node0 + node1 + "garbage\n"},
        {"no last newline", head + node0 + node1.substr(0, node1.size() - 1)},
        {"cut in a line", head + node0 + node1.substr(0, 20)},
        {"cut in the heads", "2\n0\n"},
        {"empty", ""},
        {"fewer models", "1\n0\n\n0\n"},
        {"negative node count", "2\n0\n0\n\n-3\n"},
        {"more nodes than lines", "2\n0\n0\n\n3\n" + node0 + node1},
        {"huge node count", "2\n0\n0\n\n2147483647\n" + node0 + node1},
        {"overflowing int", "2\n0\n99999999999\n\n2\n" + node0 + node1},
        {"ten digit child", head + "    0 : 0.000000 0.000000 1.000000 -32.000000 : 1000000000 -1\n" +
                                node1},
        {"negative zero child", head + "    0 : 0.000000 0.000000 1.000000 -32.000000 :    -0    -1\n" +
                                    node1},
        {"child below the contents", head + "    0 : 0.000000 0.000000 1.000000 -32.000000 :     1    -7\n" +
                                         node1},
        {"not a unit normal", head + "    0 : 0.500000 0.000000 0.000000 -32.000000 :     1    -1\n" +
                                  node1},
        {"head past the nodes", "2\n0\n3\n\n2\n" + node0 + node1},
        {"child back to the head", head + node0 + "    1 : 1.000000 0.000000 0.000000 16.000000 :    -2     0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadOutcome(c.text, false), ReadOutcome(c.text, true));
    }
    // The table holds reads that succeed and reads that fail.
    EXPECT_EQ(ReadOutcome(cases[0].text, false).find("fatal"), std::string::npos);
    EXPECT_NE(ReadOutcome("", false).find("fatal: "), std::string::npos);
}

// With fatal errors thrown (the fuzz targets), a rejected file must not stay open: a few
// thousand rejected inputs would use up the process's file descriptors.
TEST_F(HullFileTest, RejectedFileIsClosed) {
    WriteFileText(dir + "/level.h1", "2\n0\n");
    SetFatalErrorThrows(true);
    int before = OpenFileDescriptors();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; i++) EXPECT_THROW(ReadClipHull(bsp, hullFileName, 1), FatalErrorExit);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(OpenFileDescriptors(), before);
}

}  // namespace
