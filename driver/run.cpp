#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bspfile/bspfile.h"
#include "bspfile/emit.h"
#include "bspfile/textures.h"
#include "common/messages.h"
#include "common/settings.h"
#include "driver/driver.h"
#include "mapfile/entities.h"
#include "mapfile/mapfile.h"
#include "portals/fill.h"
#include "portals/portalfile.h"

void CompileAllEntities() {
    for (int e = 0; e < mapData.num_entities; e++) {
        CompileEntity(e);
        // Without "-verbose" only the first entity of the run talks in detail.
        if (!settings.verboseAll) messageState.verbose = false;
    }
    if (!messageState.verbose) Message("\nDone processing entities.\n");
    if (settings.hullnum != 0) WriteClipHull();
}

void BuildHulls() {
    if (settings.hullnum != 0) {
        // A "-hullnum" run: its hull file is the whole result.
        CompileAllEntities();
        fflush(stdout);
        exit(0);
    }
    if (settings.usehulls || settings.noclip) {
        settings.hullnum = 0;
        CompileAllEntities();
        return;
    }
    Message("Building hulls sequentially...\n");
    // Each clipping hull starts its own models, planes and clip nodes; the hull files carry
    // them over into the final lumps. Everything else stays as it is between passes.
    for (int hull : {1, 2}) {
        settings.hullnum = hull;
        CompileAllEntities();
        bsp.nummodels = 0;
        bsp.numplanes = 0;
        bsp.numclipnodes = 0;
    }
    settings.hullnum = 0;
    CompileAllEntities();
}

// Inputs named by the source must not be outputs either ("wad" "level.bsp").
static void RefuseWadClashes(const std::string& destination) {
    std::vector<RunFile> written = OutputFilesOf(destination);
    if (messageState.logging) written.push_back({"log", messageState.logFileName});
    std::string wads = WorldWadList();
    if (wads.empty()) return;
    for (const std::string& wad : SplitWadList(wads)) RefuseSameFile({"wad", wad}, written);
}

void CompileFile(const std::string& source, const std::string& destination) {
    SetOutputFileNames(destination);
    LoadMapFile(source);
    // An engine refuses a level without world geometry, and "-onlyents" must number the
    // models as a full compile would.
    if (mapData.num_entities == 0 || !mapData.entities[0].brushes)
        FatalError("the level has no world brushes");
    if (!settings.onlyents) RefuseWadClashes(destination);
    DeleteStaleOutputs();
    if (settings.onlyents) {
        ReplaceEntityLump();
        return;
    }
    StartBSPOutput();  // edge 0 and the shared solid leaf 0
    OpenTextureWads({FolderOf(source), settings.wadpaths});
    BuildHulls();
    if (settings.noclip && !settings.usehulls) {
        // No hull files were built in this run, so there are none to read back.
        FillClipHullsWithoutClipNodes();
    } else {
        ReadClipHull(1);
        ReadClipHull(2);
    }
    BuildEntityText(settings.bsp2);
    FinishBSPFile();
}

int ZendraMain(int argc, char** argv) {
    CommandLine line = ParseCommandLine(argc, argv);
    double start = WallClockSeconds();
    if (settings.bspleak) Message("ZENDRA with Tesslar Leak Finding\n");
    if (settings.alt45) Message("Using alternate 45 degree face texturing\n");

    AllocateLumpArrays();
    CompileFile(line.source, line.destination);

    Message("Vis Leafs          :  %i\n", portalFileState.numvisleafs);
    if (settings.transparent) {
        Message("Transparent Portals:  %i\n",
                portalFileState.numvisportals - portalFileState.samecontentsportals);
    }
    Message("Total Portals      :  %i\n", portalFileState.numvisportals);
    if (fillState.leakFound) {
        Message("Leak:  Occupant at (%4.0f,%4.0f,%4.0f)\n", fillState.leakOrigin.x,
                fillState.leakOrigin.y, fillState.leakOrigin.z);
    }
    double end = WallClockSeconds();  // before the arrays are freed
    FreeLumpArrays();
    Message("zendra took %5.1f seconds...\n", end - start);
    return 0;
}
