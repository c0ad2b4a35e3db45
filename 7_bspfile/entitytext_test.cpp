/*
 * Checks the text that BuildEntityText puts into the entity lump. Entities come from parsing map
 * text or are made by hand, and the lump is compared through its stored size, which includes the
 * closing NUL. The cases cover order and skipped entities, rebuilding over longer text, and the
 * exact size limit.
 */
#include "7_bspfile/entitytext.h"

#include <gtest/gtest.h>

#include <string>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "2_mapfile/entities.h"
#include "2_mapfile/mapfile.h"
#include "testsupport/testsupport.h"

namespace {

// Output printed by the setup and the parser is captured and dropped, to keep it out of the test
// log.
class EntityTextTest : public ::testing::Test {
  protected:
    BspData bsp;  // the lumps under test
    void SetUp() override {
        ResetMessageState();
        testing::internal::CaptureStdout();
        AllocateLumpArrays(bsp);
        testing::internal::GetCapturedStdout();
    }
    void Parse(const std::string& text) {
        testing::internal::CaptureStdout();
        ParseMapText(text.c_str(), MapOptions{}, mapData);
        testing::internal::GetCapturedStdout();
    }
    // Cut at entdatasize, as the array itself may be longer than the text.
    std::string Lump() { return std::string(bsp.entdata.data(), bsp.entdatasize); }

    MapData mapData;
};

TEST_F(EntityTextTest, SmallMapBytes) {
    Parse(
        "{\n\"classname\" \"worldspawn\"\n\"wad\" \"base.wad\"\n"
        "{ ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) stone 0 0 0 1 1 }\n}\n"
        "{ }\n"
        "{ { } }\n"  // a brush but no pairs: left out
        "{\n\"classname\" \"mover\"\n\"speed\" \"100\"\n\"speed\" \"200\"\n}\n");
    // Entities without pairs still take a place in the table, so the mover is number 3. The new
    // pair goes to the head of the list and is written first.
    StoreKeyValue(mapData.entities[3], "model", "*1");
    BuildEntityText(bsp, mapData, false);
    const std::string expected =
        "{\n\"wad\" \"base.wad\"\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"model\" \"*1\"\n\"speed\" \"200\"\n\"speed\" \"100\"\n\"classname\" \"mover\"\n}\n";
    EXPECT_EQ(Lump(), expected + '\0');
    EXPECT_EQ(bsp.entdatasize, (int)expected.size() + 1);
}

TEST_F(EntityTextTest, RebuildingReplacesTheOldText) {
    Parse("{ \"classname\" \"a_much_longer_classname_than_the_next\" }");
    BuildEntityText(bsp, mapData, false);
    // Leaves one entity without pairs, so the new text is empty and only its NUL counts.
    Parse("{ }");
    BuildEntityText(bsp, mapData, false);
    EXPECT_EQ(bsp.entdatasize, 1);
    EXPECT_EQ(bsp.entdata[0], '\0');
}

TEST_F(EntityTextTest, TextMayFillTheLumpButNotOverflowIt) {
    mapData.entities.emplace_back();
    mapData.num_entities = 1;
    Entity& entity = mapData.entities[0];
    // "{\n" + "\"k\" \"" + value + "\"\n" + "}\n" is the value plus 11 characters; with
    // the NUL, 65535 characters of text fill the 65536-byte lump exactly.
    StoreKeyValue(entity, "k", std::string(MAX_MAP_ENTSTRING - 1 - 11, 'v'));
    BuildEntityText(bsp, mapData, false);
    EXPECT_EQ(bsp.entdatasize, MAX_MAP_ENTSTRING);
    EXPECT_EQ(bsp.entdata[MAX_MAP_ENTSTRING - 1], '\0');

    // One character more: 65536 of text leave no room for the NUL.
    StoreKeyValue(entity, "k", std::string(MAX_MAP_ENTSTRING - 11, 'v'));
    EXPECT_FATAL(BuildEntityText(bsp, mapData, false),
                 "Entity text too long\nCompile with -bsp2 to lift this limit.\n");
    // The extended lump grows to the text.
    BuildEntityText(bsp, mapData, true);
    // 65536 characters plus the NUL.
    EXPECT_EQ(bsp.entdatasize, MAX_MAP_ENTSTRING + 1);
    EXPECT_EQ(bsp.entdata[MAX_MAP_ENTSTRING], '\0');
}

}  // namespace
