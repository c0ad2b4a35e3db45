/*
 * Checks how output names are derived from a destination and which old files are cleared before a
 * run. The deletion tests share a fixture that fills a fresh directory with old files, calls
 * DeleteStaleOutputs under different settings and compares the extensions that survive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "0_common/settings.h"
#include "8_driver/driver.h"
#include "testsupport/testsupport.h"

namespace {

TEST(OutputNames, AllComeFromTheDestinationWithoutItsExtension) {
    struct Case {
        const char* destination;
        const char* base;
    };
    // Just the last extension goes, so "a.b.c" gives "a.b", and the dot in the folder "maps.v2" is
    // not taken for one.
    for (Case c :
         {Case{"level1.bsp", "level1"}, Case{"out", "out"}, Case{"maps/level1.map", "maps/level1"},
          Case{"maps.v2/out", "maps.v2/out"}, Case{"a.b.c", "a.b"}}) {
        const OutputNames outputs = SetOutputFileNames(c.destination);
        const std::string base = c.base;
        EXPECT_EQ(outputs.bspFileName, base + ".bsp");
        EXPECT_EQ(outputs.hullFileName, base + ".h0");
        EXPECT_EQ(outputs.portalFileName, base + ".prt");
        EXPECT_EQ(outputs.pointFileName, base + ".pts");
        EXPECT_EQ(outputs.leakPortalFileName, base + ".por");
        EXPECT_EQ(outputs.leakPictureFileName, base + "-leak.svg");
    }
}

class StaleOutputs : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = MakeTempDir("outputs");
        outputs = SetOutputFileNames(dir + "/level1");
        // The .h0 and .map files are there to show that deletion spares them: .h0 is just the
        // pattern whose last character becomes 1 or 2.
        for (const char* ext : {".bsp", ".h0", ".h1", ".h2", ".prt", ".pts", ".por", ".map"}) {
            WriteFileText(dir + "/level1" + ext, "old");
        }
    }
    // Keeps the order of the list below, so expected values must follow it too.
    std::vector<std::string> Remaining() {
        std::vector<std::string> left;
        for (const char* ext : {".bsp", ".h0", ".h1", ".h2", ".prt", ".pts", ".por", ".map"}) {
            if (FileExists(dir + "/level1" + ext)) left.push_back(ext);
        }
        return left;
    }
    std::string dir;
    OutputNames outputs;
    Settings settings;
};

// The level file stays: only a finished run replaces it.
TEST_F(StaleOutputs, AFullRunDeletesEveryOutputButTheLevel) {
    DeleteStaleOutputs(outputs, settings);
    EXPECT_EQ(Remaining(), (std::vector<std::string>{".bsp", ".h0", ".map"}));
    DeleteStaleOutputs(outputs, settings);  // nothing left to delete: passed over silently
    EXPECT_EQ(Remaining(), (std::vector<std::string>{".bsp", ".h0", ".map"}));
}

TEST_F(StaleOutputs, UseHullsKeepsTheHullFiles) {
    settings.usehulls = true;
    DeleteStaleOutputs(outputs, settings);
    EXPECT_EQ(Remaining(), (std::vector<std::string>{".bsp", ".h0", ".h1", ".h2", ".map"}));
}

TEST_F(StaleOutputs, OnlyEntsDeletesNothing) {
    settings.onlyents = true;
    // With usehulls off, onlyents alone has to protect .h1 and .h2.
    settings.usehulls = false;
    DeleteStaleOutputs(outputs, settings);
    EXPECT_EQ(Remaining().size(), 8u);
}

}  // namespace
