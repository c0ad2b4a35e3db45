/*
 * Tests that swapping the entity text of a finished level file leaves everything else in it alone.
 * The fixture writes a level with made-up lumps, parses a small map text into `mapData`, and each
 * test then calls ReplaceEntityLump and reads the file back from disk. Success is judged on the
 * bytes of the file, failure on the message and on the old file still being whole. The last test
 * does the same with a level and source made by a separate tool.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "8_driver/driver.h"
#include "2_mapfile/entities.h"
#include "2_mapfile/mapfile.h"
#include "testsupport/testsupport.h"

namespace {

// One plane encloses nothing, but these tests need only an entity that has a brush, which is what
// earns it a model name.
const char kBrush[] = "{ ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) stone 0 0 0 1 1 }";

// Lump `lump` of a level file read straight from disk.
std::string LumpBytes(const std::string& file, int lump) {
    // Copied into a real header object, so the bytes of the string need no particular alignment.
    // The file must be at least one header long.
    BspHeader header;
    memcpy(&header, file.data(), sizeof(header));
    return file.substr(header.lumps[lump].offset, header.lumps[lump].length);
}

// Gives each test its own directory and lump arrays. A test calls WriteOldLevel for the file on
// disk and LoadMap for the new entities, then runs the replacement on both.
class OnlyEntsTest : public ::testing::Test {
  protected:
    BspData bsp;  // the lumps under test
    void SetUp() override {
        ResetMessageState();
        dir = MakeTempDir("onlyents");
        outputs = SetOutputFileNames(dir + "/level1");
        Quietly([this] { AllocateLumpArrays(bsp); });
    }

    MapData mapData;

    // Runs `f` with its console output captured and returned. Calls must not be nested: googletest
    // allows one stdout capture at a time.
    template <typename F>
    static std::string Quietly(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    // A level file with something in every lump, written by the format code itself.
    void WriteOldLevel(BspFormat format = BspFormat::Version29) {
        Quietly([this] { AllocateLumpArrays(bsp); });
        const char oldText[] = "{\n\"classname\" \"worldspawn\"\n}\n";
        // The size counts the terminating zero, which is part of the entity lump.
        bsp.entdatasize = sizeof(oldText);
        int* counters[] = {&bsp.numplanes,    &bsp.texdatasize,     &bsp.numvertexes,
                           &bsp.visdatasize,  &bsp.numnodes,        &bsp.numtexinfo,
                           &bsp.numfaces,     &bsp.lightdatasize,   &bsp.numclipnodes,
                           &bsp.numleafs,     &bsp.nummarksurfaces, &bsp.numedges,
                           &bsp.numsurfedges, &bsp.nummodels};
        // Each count is different, from 3 planes to 16 models, so lumps mixed up with one another
        // would show. The fill loops below rely on the values: 3 planes of 20 bytes, 6 bytes of
        // visibility, 10 of light.
        int n = 3;
        for (int* counter : counters) *counter = n++;
        SizeLumpsToCounters(bsp);
        memcpy(bsp.entdata.data(), oldText, sizeof(oldText));
        for (int i = 0; i < 3 * 20; i++) reinterpret_cast<char*>(bsp.planes.data())[i] = (char)i;
        for (int i = 0; i < 6; i++) bsp.visdata[i] = (uint8_t)(0xA0 + i);
        for (int i = 0; i < 10; i++) bsp.lightdata[i] = (uint8_t)(0x50 + i);
        bsp.models[1].headnode[1] = 77;
        WriteBSPFile(bsp, outputs.bspFileName, format);
    }

    void LoadMap(const std::string& text) {
        Quietly([&] {
            AllocateLumpArrays(bsp);
            ParseMapText(text.c_str(), MapOptions{}, mapData);
        });
    }

    std::string dir;
    OutputNames outputs;
};

// In either format (the command line's is never asked): the file keeps its format.
TEST_F(OnlyEntsTest, OnlyTheEntityLumpChanges) {
    for (BspFormat format : {BspFormat::Version29, BspFormat::BSP2}) {
        SCOPED_TRACE((int)format);
        WriteOldLevel(format);
        const std::string before = ReadFileText(outputs.bspFileName);
        // The second and fourth entities have brushes, the third has none; the fourth already
        // carries a stale model key.
        LoadMap(std::string("{ \"classname\" \"worldspawn\" ") + kBrush + " }\n" +
                "{ \"classname\" \"func_door\" " + kBrush + " }\n" +
                "{ \"classname\" \"light\" }\n" +
                "{ \"classname\" \"func_plat\" \"model\" \"*9\" " + kBrush + " }\n");
        ReplaceEntityLump(bsp, mapData, outputs.bspFileName);

        // Numbers go to brush entities alone: the light between the two is passed over without
        // using one up, and the stale "*9" becomes "*2".
        EXPECT_EQ(FindKeyValue(mapData.entities[1], "model"), "*1");
        EXPECT_EQ(FindKeyValue(mapData.entities[2], "model"), "");
        EXPECT_EQ(FindKeyValue(mapData.entities[3], "model"), "*2");
        EXPECT_EQ(FindKeyValue(mapData.entities[0], "model"), "");

        const std::string after = ReadFileText(outputs.bspFileName);
        EXPECT_EQ(LumpBytes(after, LUMP_ENTITIES),
                  std::string("{\n\"classname\" \"worldspawn\"\n}\n"
                              "{\n\"model\" \"*1\"\n\"classname\" \"func_door\"\n}\n"
                              "{\n\"classname\" \"light\"\n}\n"
                              "{\n\"model\" \"*2\"\n\"classname\" \"func_plat\"\n}\n") +
                      '\0');
        // Compared by content, not by offset, since a longer entity text may move the lumps behind
        // it.
        for (int lump = 0; lump < HEADER_LUMPS; lump++) {
            if (lump == LUMP_ENTITIES) continue;
            EXPECT_EQ(LumpBytes(after, lump), LumpBytes(before, lump)) << "lump " << lump;
        }
        EXPECT_FALSE(TemporaryFileBeside(outputs.bspFileName));
        EXPECT_EQ(after.substr(0, 4), before.substr(0, 4));
    }
}

TEST_F(OnlyEntsTest, FailuresLeaveTheOldLevelFileUntouched) {
    LoadMap("{ \"classname\" \"worldspawn\" }");
    EXPECT_FATAL(ReplaceEntityLump(bsp, mapData, outputs.bspFileName),
                 "Error opening .*level1.bsp: ");

    WriteOldLevel();
    std::string old = ReadFileText(outputs.bspFileName);
    std::string wrongVersion = old;
    wrongVersion[0] = 30;
    WriteFileText(outputs.bspFileName, wrongVersion);
    LoadMap("{ \"classname\" \"worldspawn\" }");
    EXPECT_FATAL(ReplaceEntityLump(bsp, mapData, outputs.bspFileName),
                 "level1.bsp is version 30, not 29");
    EXPECT_EQ(ReadFileText(outputs.bspFileName), wrongVersion);

    WriteFileText(outputs.bspFileName, old);
    std::string hugeMap;
    // Written out, each entity takes 131 bytes, so 600 of them make 78600, past the 65536 the last
    // check compares with.
    for (int i = 0; i < 600; i++) hugeMap += "{ \"k\" \"" + std::string(120, 'v') + "\" }\n";
    LoadMap(hugeMap);
    EXPECT_FATAL(ReplaceEntityLump(bsp, mapData, outputs.bspFileName),
                 LIFTED_LIMIT("Entity text too long"));
    EXPECT_EQ(ReadFileText(outputs.bspFileName), old);
    EXPECT_FALSE(TemporaryFileBeside(outputs.bspFileName));

    // An extended file's entity lump grows to the text instead.
    WriteOldLevel(BspFormat::BSP2);
    LoadMap(hugeMap);
    ReplaceEntityLump(bsp, mapData, outputs.bspFileName);
    EXPECT_GT(LumpBytes(ReadFileText(outputs.bspFileName), LUMP_ENTITIES).size(), 65536u);
}

// A level file and its source from the independent fixture builder: rebuilding the entity
// text from the source gives the very same file.
TEST_F(OnlyEntsTest, FixtureLevelIsRewrittenByteForByte) {
    const std::string map = dir + "/level1.map";
    if (!RunFixtureBuilder(outputs.bspFileName + " --map " + map + " --door --water")) {
        GTEST_SKIP() << kNoSharedTools;
    }
    const std::string before = ReadFileText(outputs.bspFileName);
    Quietly([&] { LoadMapFile(map, MapOptions{}, mapData); });
    ReplaceEntityLump(bsp, mapData, outputs.bspFileName);
    // The whole file is compared, so the header, the lump order and any padding must come out the
    // same too.
    EXPECT_EQ(ReadFileText(outputs.bspFileName), before);
}

}  // namespace
