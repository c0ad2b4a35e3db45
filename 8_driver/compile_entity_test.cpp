// What a hull pass leaves behind: a fatal error thrown in the middle of an entity leaves its
// records to the pass's pool, which frees them when the pass goes (the sanitizer build checks
// that nothing is lost); a finished entity has handed every record back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/emit.h"
#include "0_common/messages.h"
#include "0_common/settings.h"
#include "8_driver/driver.h"
#include "8_driver/hullpass.h"
#include "8_driver/timings.h"
#include "1_geometry/planes.h"
#include "2_mapfile/mapfile.h"
#include "testsupport/testsupport.h"

namespace {

std::string BoxBrush(int x0, int y0, int z0, int x1, int y1, int z1) {
    char text[512];
    snprintf(text, sizeof(text),
             "{\n( %d 0 0 ) ( %d 1 0 ) ( %d 0 1 ) a 0 0 0 1 1\n"
             "( %d 0 0 ) ( %d 0 1 ) ( %d 1 0 ) a 0 0 0 1 1\n"
             "( 0 %d 0 ) ( 0 %d 1 ) ( 1 %d 0 ) a 0 0 0 1 1\n"
             "( 0 %d 0 ) ( 1 %d 0 ) ( 0 %d 1 ) a 0 0 0 1 1\n"
             "( 0 0 %d ) ( 1 0 %d ) ( 0 1 %d ) a 0 0 0 1 1\n"
             "( 0 0 %d ) ( 0 1 %d ) ( 1 0 %d ) a 0 0 0 1 1\n}\n",
             x0, x0, x0, x1, x1, x1, y0, y0, y0, y1, y1, y1, z0, z0, z0, z1, z1, z1);
    return text;
}

class HullPassRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMessageState();
        SetFatalErrorThrows(true);
    }
    void TearDown() override { SetFatalErrorThrows(false); }

    std::string lastConsole;

    // The world of `brushes` through one pass of `hull`; false when a fatal error ended it.
    // Live() of the pass's pool is taken while the pass still stands. Without outputs the
    // world is not filled.
    bool CompileWorld(const std::string& brushes, int hull, size_t* live,
                      const OutputNames* outputs = nullptr) {
        const std::string text = "{ \"classname\" \"worldspawn\"\n" + brushes +
                                 "}\n{ \"classname\" \"info_player_start\" \"origin\" \"0 0 24\" }\n";
        ::testing::internal::CaptureStdout();
        auto planeTable = std::make_unique<PlaneTable>();
        MapData mapData;
        ParseMapText(text.c_str(), MapOptions{}, mapData);
        auto pass = std::make_unique<HullPass>(hull);
        BspData bsp;
        AllocateLumpArrays(bsp);
        StartBSPOutput(bsp);
        RunSummary summary;
        StageTimes times;
        Settings settings;
        settings.nofill = !outputs;
        bool finished = true;
        try {
            CompileEntity(*pass, bsp, *planeTable, mapData, summary, 0, times,
                          outputs ? *outputs : OutputNames{}, settings);
        } catch (const FatalErrorExit&) {
            finished = false;
        }
        lastConsole = ::testing::internal::GetCapturedStdout();
        *live = pass->pool.Live();
        return finished;
    }
};

TEST_F(HullPassRecords, AFatalErrorMidEntityLeavesItsRecordsToThePool) {
    // The second brush reaches past 8192 units: the first is built, and the second's faces.
    size_t live = 0;
    EXPECT_FALSE(CompileWorld(BoxBrush(-64, -64, 0, 64, 64, 64) +
                                  BoxBrush(-64, 12600, 0, 64, 12900, 64),
                              0, &live));
    EXPECT_GT(live, 0u);
}

// A sealed room around the player: interior -128..128 across, 0..128 high.
std::string Room() {
    return BoxBrush(-144, -144, -16, 144, 144, 0) + BoxBrush(-144, -144, 128, 144, 144, 144) +
           BoxBrush(-144, -144, 0, -128, 144, 128) + BoxBrush(128, -144, 0, 144, 144, 128) +
           BoxBrush(-128, -144, 0, 128, -128, 128) + BoxBrush(-128, 128, 0, 128, 144, 128);
}

// Later in the pass, a file that cannot be opened ends it: the leak trail as the first tree is
// filled (its nodes, faces, portals and their windings live), the portal file after the
// faces were merged and the final tree built and portalized. The sanitizer build reports any
// record the pool missed.
TEST_F(HullPassRecords, AFatalErrorLateInThePassLeavesItsRecordsToThePool) {
    const std::string dir = MakeTempDir("passrecords");
    const std::string nowhere = dir + "/missing/level";
    const struct {
        const char* name;
        OutputNames outputs;
        const char* message;
    } cases[] = {
        {"leak trail", {"", "", dir + "/level.prt", nowhere + ".pts", "", ""}, "Couldn't open"},
        {"portal file", {"", "", nowhere + ".prt", dir + "/level.pts", "", ""}, "Error opening"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t live = 0;
        EXPECT_FALSE(CompileWorld(Room(), 0, &live, &c.outputs));
        EXPECT_NE(lastConsole.find(c.message), std::string::npos) << lastConsole;
        EXPECT_GT(live, 0u);
    }
}

TEST_F(HullPassRecords, AFinishedEntityHandsEveryRecordBack) {
    for (int hull : {0, 1, 2}) {
        SCOPED_TRACE(hull);
        size_t live = 1;
        EXPECT_TRUE(CompileWorld(BoxBrush(-64, -64, -16, 64, 64, 0), hull, &live));
        EXPECT_EQ(live, 0u) << lastConsole;
    }
}

}  // namespace
