#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/emit.h"
#include "7_bspfile/entitytext.h"
#include "7_bspfile/limits.h"
#include "7_bspfile/textures.h"
#include "0_common/messages.h"
#include "0_common/settings.h"
#include "8_driver/driver.h"
#include "8_driver/hullpass.h"
#include "8_driver/runcontext.h"
#include "1_geometry/planes.h"
#include "2_mapfile/entities.h"
#include "2_mapfile/mapfile.h"
#include "5_portals/fill.h"
#include "5_portals/portalfile.h"

// Exit code 2 lets a build script stop on a leak; every file is written as without it.
static int CompletedRunExitCode(const RunSummary& summary, const Settings& settings) {
    return settings.leaktest && summary.leak.leakFound ? 2 : 0;
}

void CompileAllEntities(BspData& bsp, PlaneTable& planeTable, MapData& mapData,
                        BrushFaceCache& faceCache, RunSummary& summary, int hull,
                        StageTimes& times, const OutputNames& outputs, const Settings& settings) {
    // Made per hull, so nothing of one pass's working state is left for the next; on the
    // heap, as its fixed tables (brush scratch, vertex and line hashes) take about 60 KB.
    auto pass = std::make_unique<HullPass>(hull);
    pass->brushBuild.faceCache = &faceCache;
    for (int e = 0; e < mapData.num_entities; e++) {
        CompileEntity(*pass, bsp, planeTable, mapData, summary, e, times, outputs, settings);
        // Without "-verbose" only the first entity of the run talks in detail.
        if (!settings.verboseAll) messageState.verbose = false;
    }
    if (!messageState.verbose) Message("\nDone processing entities.\n");
    // Timed on its own: freeing a large pass is not the work of the stage that follows.
    pass.reset();
    times.Lap(hull, Stage::Freeing);
    if (hull != 0) {
        WriteClipHull(bsp, outputs.hullFileName, hull);
        times.Lap(hull, Stage::Write);
    }
}

bool BuildHulls(BspData& bsp, PlaneTable& planeTable, MapData& mapData, RunSummary& summary,
                StageTimes& times, const OutputNames& outputs, const Settings& settings) {
    // Every pass cuts each brush from its own planes first; the faces mostly come out the
    // same, and this keeps them from one pass for the next.
    BrushFaceCache faceCache;
    if (settings.hullnumOption != 0) {
        faceCache.keep = false;
        // A "-hullnum" run: its hull file is the whole result.
        CompileAllEntities(bsp, planeTable, mapData, faceCache, summary, settings.hullnumOption,
                           times, outputs, settings);
        return false;
    }
    if (settings.usehulls || settings.noclip) {
        faceCache.keep = false;
        CompileAllEntities(bsp, planeTable, mapData, faceCache, summary, 0, times, outputs,
                           settings);
        return true;
        return true;
    }
    Message("Building hulls sequentially...\n");
    // Each clipping hull starts its own models, planes and clip nodes; the hull files carry
    // them over into the final lumps. Everything else stays as it is between passes.
    for (int hull : {1, 2}) {
        CompileAllEntities(bsp, planeTable, mapData, faceCache, summary, hull, times, outputs,
                           settings);
        bsp.nummodels = 0;
        bsp.numplanes = 0;
        bsp.numclipnodes = 0;
    }
    faceCache.keep = false;
    CompileAllEntities(bsp, planeTable, mapData, faceCache, summary, 0, times, outputs, settings);
    return true;
}

// Inputs named by the source must not be outputs either ("wad" "level.bsp"), under the name
// written or where the search finds it.
static void RefuseWadClashes(const MapData& mapData, const std::string& source,
                             const std::string& destination, const Settings& settings) {
    std::vector<RunFile> written = OutputFilesOf(destination);
    if (messageState.logging) written.push_back({"log", messageState.logFileName});
    std::string wads = WorldWadList(mapData);
    if (wads.empty()) return;
    const WadSearchPlaces places{FolderOf(source), settings.wadpaths};
    for (const std::string& wad : SplitWadList(wads)) {
        if (wad.empty()) continue;
        RefuseSameFile({"wad", wad}, written);
        std::vector<std::string> looked;
        std::string found = FindWadFile(wad, places, &looked);
        if (!found.empty()) RefuseSameFile({"wad", found}, written);
    }
}

std::optional<BspFormat> CompileFile(BspData& bsp, TextureWads& textureState,
                                     PlaneTable& planeTable, MapData& mapData, RunSummary& summary,
                                     const std::string& source, const std::string& destination,
                                     StageTimes& times, const OutputNames& outputs,
                                     const Settings& settings) {
    const int none = StageTimes::kNoHull;
    planeTable.extended = settings.bsp2;
    bsp.extended = settings.bsp2;
    LoadMapFile(source, MapOptions{settings.alt45, settings.bsp2}, mapData);
    // An engine refuses a level without world geometry, and "-onlyents" must number the
    // models as a full compile would.
    if (mapData.num_entities == 0 || !mapData.entities[0].brushes)
        FatalError("the level has no world brushes");
    if (!settings.onlyents) RefuseWadClashes(mapData, source, destination, settings);
    DeleteStaleOutputs(outputs, settings);
    times.Lap(none, Stage::Load);
    if (settings.onlyents) {
        BspFormat kept = ReplaceEntityLump(bsp, mapData, outputs.bspFileName);
        times.Lap(none, Stage::Write);
        return kept;
    }
    StartBSPOutput(bsp);  // edge 0 and the shared solid leaf 0
    OpenTextureWads(bsp, textureState, mapData, {FolderOf(source), settings.wadpaths});
    times.Lap(none, Stage::Load);
    if (!BuildHulls(bsp, planeTable, mapData, summary, times, outputs, settings))
        return std::nullopt;
    if (settings.noclip && !settings.usehulls) {
        // No hull files were built in this run, so there are none to read back.
        FillClipHullsWithoutClipNodes(bsp);
    } else {
        ReadClipHull(bsp, outputs.hullFileName, 1);
        ReadClipHull(bsp, outputs.hullFileName, 2);
    }
    BuildEntityText(bsp, mapData, settings.bsp2);
    times.Lap(none, Stage::Emission);
    BspFormat format = settings.bsp2 ? BspFormat::BSP2 : BspFormat::Version29;
    FinishBSPFile(bsp, textureState, mapData, outputs.bspFileName, format);
    times.Lap(none, Stage::Write);
    return format;
}

int ZendraMain(int argc, char** argv) {
    // On the heap: the run's tables are large.
    auto run = std::make_unique<RunContext>();
    CommandLine line = ParseCommandLine(argc, argv, run->settings, run->paths);
    const Settings& settings = run->settings;
    if (line.request == CommandLine::Request::Help) {
        fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (line.request == CommandLine::Request::Version) {
        fputs("zendra " ZENDRA_VERSION "\n", stdout);
        return 0;
    }
    double start = WallClockSeconds();
    if (settings.bspleak) Message("ZENDRA with Tesslar Leak Finding\n");
    if (settings.alt45) Message("Using alternate 45 degree face texturing\n");

    BspData& bsp = run->bsp;
    AllocateLumpArrays(bsp);
    run->outputs = SetOutputFileNames(line.destination);
    StageTimes& times = run->times;
    times = StageTimes{};  // the run's clock starts here, not at the option parse
    RunSummary& summary = run->summary;
    std::optional<BspFormat> written =
        CompileFile(bsp, run->wads, run->planeTable, run->mapData, summary, line.source,
                    line.destination, times, run->outputs, settings);
    if (!written) {
        // A "-hullnum" run ends with its hull file: no level file, no summary.
        if (settings.timings) times.Print();
        return CompletedRunExitCode(summary, settings);
    }
    const BspFormat format = *written;

    const PortalCounts& portals = summary.portals;
    Message("Vis Leafs          :  %i\n", portals.numvisleafs);
    if (settings.transparent) {
        Message("Transparent Portals:  %i\n", portals.numvisportals - portals.samecontentsportals);
    }
    Message("Total Portals      :  %i\n", portals.numvisportals);
    const LeakSummary& leak = summary.leak;
    if (leak.leakFound) {
        Message("Leak:  Occupant at (%4.0f,%4.0f,%4.0f)\n", leak.leakOrigin.x, leak.leakOrigin.y,
                leak.leakOrigin.z);
    }
    PrintLimitsSummary(FormatName(format), LevelLimits(bsp, format));
    double end = WallClockSeconds();  // before the arrays are freed
    if (settings.timings) times.Print();
    FreeLumpArrays(bsp);
    Message("zendra took %5.1f seconds...\n", end - start);
    return CompletedRunExitCode(summary, settings);
}
