// The hull file reader on files it must reject, and what it leaves behind when it does.
#include <gtest/gtest.h>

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
