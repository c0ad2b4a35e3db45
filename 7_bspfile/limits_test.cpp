/*
 * Checks the table of counts against limits, both as data from LevelLimits and as text from
 * PrintLimitsSummary. The cases fill in bare BspData counts without building a level, pass them
 * through LevelLimits and compare limits or printed lines. Printing goes to stdout, so the tests
 * capture it and match exact columns, percentages and warnings. The quiet flag lives in the global
 * messageState, so the case that sets it resets that state before and after.
 */
#include "7_bspfile/limits.h"

#include <gtest/gtest.h>

#include <string>

#include "0_common/messages.h"

namespace {

// The format name is fixed here, so the heading reads "version 29" whatever table is passed in.
std::string Printed(const std::vector<LimitLine>& lines) {
    testing::internal::CaptureStdout();
    PrintLimitsSummary("version 29", lines);
    return testing::internal::GetCapturedStdout();
}

// A generated level past the engine limits: the table carries every count, and only the
// counts over a common engine limit warn (also under "-quiet").
TEST(LimitsSummary, CountsOverEngineLimitsWarn) {
    BspData data;
    data.numplanes = 4096;
    data.numnodes = 20000;
    data.numclipnodes = 30000;
    data.numleafs = 9000;
    data.models.resize(2);
    data.nummodels = 2;
    // The second model's leafs are left alone, because the visleafs line takes its number from
    // models[0]. 8193 is one past the engine limit of 8192, the smallest count that warns.
    data.models[0].visleafs = 8193;
    data.numfaces = 32926;
    data.nummarksurfaces = 41615;
    data.numvertexes = 60000;
    data.numedges = 1000;
    data.numsurfedges = 2000;
    data.numtexinfo = 30;
    // 6553 of 65536 is 9.999 percent, so the expected 10.0% also pins the rounding to one decimal.
    data.entdatasize = 6553;
    data.texdatasize = 1048576;
    ResetMessageState();
    messageState.quiet = true;
    EXPECT_EQ(Printed(LevelLimits(data, BspFormat::Version29)),
              "Limits (version 29):\n"
              "  planes             4096 of       8192   50.0%\n"
              "  nodes             20000 of      32767   61.0%\n"
              "  clipnodes         30000 of      32767   91.6%\n"
              "  leafs              9000 of      32767   27.5%\n"
              "  visleafs           8193 of      32767   25.0%\n"
              "  faces             32926 of      65535   50.2%\n"
              "  marksurfaces      41615 of      65535   63.5%\n"
              "  vertexes          60000 of      65535   91.6%\n"
              "  edges              1000 of     256000    0.4%\n"
              "  surfedges          2000 of     512000    0.4%\n"
              "  texinfo              30 of       4096    0.7%\n"
              "  models                2 of        256    0.8%\n"
              "  entity-bytes       6553 of      65536   10.0%\n"
              "  texture-bytes   1048576 of    2097152   50.0%\n"
              "WARNING: visleafs: 8193 exceeds 8192, a limit of common engines\n"
              "WARNING: faces: 32926 exceeds 32768, a limit of common engines\n"
              "WARNING: marksurfaces: 41615 exceeds 32768, a limit of common engines\n");
    // Clears the quiet flag again so that it does not leak into the cases that follow.
    ResetMessageState();
}

// Exactly at an engine limit is still loaded; a level without models has no visible leafs.
TEST(LimitsSummary, CountsAtTheEngineLimitDoNotWarn) {
    BspData data;
    data.numfaces = 32768;
    data.nummarksurfaces = 32768;
    std::string out = Printed(LevelLimits(data, BspFormat::Version29));
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    // Checks the visleafs line with an empty models array, where reading models[0] would be out of
    // range.
    EXPECT_NE(out.find("  visleafs              0 of      32767    0.0%\n"), std::string::npos);
}

// The extended format's limits are its lump limits; engines that load it differ, so no
// count is judged.
TEST(LimitsSummary, ExtendedFormatHasItsOwnLimitsAndNoEngineWarnings) {
    BspData data;
    data.numfaces = 70000;
    data.nummarksurfaces = 90000;
    std::vector<LimitLine> lines = LevelLimits(data, BspFormat::BSP2);
    // An assertion rather than an expectation, because the loop below indexes lumps[] with the
    // same i.
    ASSERT_EQ(lines.size(), 14u);
    // Runs parallel to the table's line order. LUMP_LEAFS stands twice because the leafs and
    // visleafs lines share that lump's limit.
    const int lumps[] = {LUMP_PLANES,   LUMP_NODES,     LUMP_CLIPNODES,    LUMP_LEAFS,
                         LUMP_LEAFS,    LUMP_FACES,     LUMP_MARKSURFACES, LUMP_VERTEXES,
                         LUMP_EDGES,    LUMP_SURFEDGES, LUMP_TEXINFO,      LUMP_MODELS,
                         LUMP_ENTITIES, LUMP_TEXTURES};
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(lines[i].name);
        EXPECT_EQ(lines[i].limit, LumpLimit(lumps[i], BspFormat::BSP2));
        EXPECT_EQ(lines[i].engineLimit, 0);
    }
    EXPECT_GT(lines[5].limit, 70000);
    testing::internal::CaptureStdout();
    PrintLimitsSummary(FormatName(BspFormat::BSP2), lines);
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this tests that the output begins with
    // the heading.
    EXPECT_EQ(out.rfind("Limits (BSP2):\n", 0), 0u);
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

// Another format's table prints the same way.
TEST(LimitsSummary, AnyTablePrints) {
    // The ten-digit limit fills its column exactly, and 70000 of it is about 0.003 percent, hence
    // 0.0%.
    EXPECT_EQ(Printed({{"faces", 70000, 2147483647, 0}}),
              "Limits (version 29):\n  faces             70000 of 2147483647    0.0%\n");
}

}  // namespace
