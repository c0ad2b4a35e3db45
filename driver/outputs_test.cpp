/*
 * Checks the output names derived from a destination and which files survive DeleteStaleOutputs.
 * Both functions work through the process-wide settings, so every test starts from a reset. The
 * fixture then points the names into a temporary folder and fills it with placeholder files, and a
 * test sets its switches before deleting and comparing what is left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "driver/driver.h"
#include "testsupport/testsupport.h"

namespace {

TEST(OutputNames, AllComeFromTheDestinationWithoutItsExtension) {
    ResetSettings();
    struct Case {
        const char* destination;
        const char* base;
    };
    // Only the last extension goes, so "a.b.c" gives "a.b", and the dot in the folder "maps.v2"
    // doesn't count as one.
    for (Case c :
         {Case{"level1.bsp", "level1"}, Case{"out", "out"}, Case{"maps/level1.map", "maps/level1"},
          Case{"maps.v2/out", "maps.v2/out"}, Case{"a.b.c", "a.b"}}) {
        SetOutputFileNames(c.destination);
        const std::string base = c.base;
        EXPECT_EQ(settings.bspFileName, base + ".bsp");
        EXPECT_EQ(settings.hullFileName, base + ".h0");
        EXPECT_EQ(settings.portalFileName, base + ".prt");
        EXPECT_EQ(settings.pointFileName, base + ".pts");
        EXPECT_EQ(settings.leakPortalFileName, base + ".por");
    }
}

class StaleOutputs : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSettings();
        dir = MakeTempDir("outputs");
        SetOutputFileNames(dir + "/level1");
        // ".map" is no output name; it stands here to show that a source beside the outputs
        // survives.
        for (const char* ext : {".bsp", ".h0", ".h1", ".h2", ".prt", ".pts", ".por", ".map"}) {
            WriteFileText(dir + "/level1" + ext, "old");
        }
    }
    void TearDown() override { ResetSettings(); }

    std::vector<std::string> Remaining() {
        std::vector<std::string> left;
        // Results come in this order, and the expected lists must follow it because vectors
        // compare element by element.
        for (const char* ext : {".bsp", ".h0", ".h1", ".h2", ".prt", ".pts", ".por", ".map"}) {
            if (FileExists(dir + "/level1" + ext)) left.push_back(ext);
        }
        return left;
    }
    std::string dir;
};

// The level file stays: only a finished run replaces it.
TEST_F(StaleOutputs, AFullRunDeletesEveryOutputButTheLevel) {
    DeleteStaleOutputs();
    EXPECT_EQ(Remaining(), (std::vector<std::string>{".bsp", ".h0", ".map"}));
    DeleteStaleOutputs();  // nothing left to delete: passed over silently
    EXPECT_EQ(Remaining(), (std::vector<std::string>{".bsp", ".h0", ".map"}));
}

TEST_F(StaleOutputs, UseHullsKeepsTheHullFiles) {
    settings.usehulls = true;
    DeleteStaleOutputs();
    EXPECT_EQ(Remaining(), (std::vector<std::string>{".bsp", ".h0", ".h1", ".h2", ".map"}));
}

TEST_F(StaleOutputs, OnlyEntsDeletesNothing) {
    settings.onlyents = true;
    settings.usehulls = false;
    DeleteStaleOutputs();
    // Eight is every file SetUp wrote.
    EXPECT_EQ(Remaining().size(), 8u);
}

}  // namespace
