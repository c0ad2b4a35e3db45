// One entity through the pipeline, for the hull being compiled.
#include <string>

#include "3_brush/brush.h"
#include "7_bspfile/bspfile.h"
#include "7_bspfile/emit.h"
#include "7_bspfile/faceedges.h"
#include "0_common/messages.h"
#include "0_common/paths.h"
#include "8_driver/driver.h"
#include "8_driver/hullpass.h"
#include "1_geometry/csg.h"
#include "1_geometry/merge.h"
#include "2_mapfile/entities.h"
#include "2_mapfile/mapfile.h"
#include "5_portals/fill.h"
#include "5_portals/portalfile.h"
#include "5_portals/portals.h"
#include "6_surfaces/tjunc.h"
#include "4_tree/solidbsp.h"
#include "4_tree/subdivide.h"

static void PrintProgressLine(const Entity& entity) {
    for (const Epair* ep = entity.epairs; ep; ep = ep->next) {
        if (!CompareNoCase(ep->key.c_str(), "classname"))
            Message("\r%s : %20s", ep->key.c_str(), ep->value.c_str());
    }
}

// The world's first tree is portalized and its outside filled. When the outside was sealed,
// the faces seen from inside come back in `surfaces` to build the tree again; on a leak the
// tree stays as it is. Either way the first tree's portals are released.
static FillOptions FillOptionsOf(int hull, const OutputNames& outputs, const Settings& settings) {
    return {hull,
            settings.pointdistance,
            settings.backdraw,
            settings.bspleak,
            settings.shortestLeakPath,
            outputs.pointFileName,
            outputs.leakPortalFileName,
            outputs.leakPictureFileName};
}

static TreeOptions TreeOptionsOf(const Settings& settings) {
    return {settings.splitcandidates, settings.subdivide};
}

static bool FillWorld(HullPass& pass, PlaneTable& planeTable, const MapData& mapData,
                      RunSummary& summary, Node* tree, const char* gatheringMessage,
                      Surface*& surfaces, StageTimes& times, const OutputNames& outputs,
                      const Settings& settings) {
    PortalizeWorld(pass.pool, pass.portalState, planeTable, pass.brushes, tree);
    VerboseMessage("--- Done Portalizing ---\n");
    bool sealed = FillOutside(pass.fillState, pass.portalState, planeTable, mapData, summary.leak,
                              pass.brushes, tree, FillOptionsOf(pass.hull, outputs, settings));
    FreeTreePortals(tree);
    // The first tree's portals and windings are gone; their shelved blocks would sit through
    // the rest of the pass, beside the records the final tree makes.
    pass.pool.FreeShelved();
    if (sealed) {
        VerboseMessage("%s", gatheringMessage);
        surfaces = GatherNodeFaces(pass.pool, pass.csgState, planeTable, tree);
    }
    times.Lap(pass.hull, Stage::PortalsAndFill);
    return sealed;
}

// Clipping hulls: only the clip nodes and the model's head are written.
static void CompileClipHull(HullPass& pass, BspData& bsp, PlaneTable& planeTable,
                            const MapData& mapData, RunSummary& summary, int e, Surface* surfaces,
                            StageTimes& times, const OutputNames& outputs,
                            const Settings& settings) {
    const int hull = pass.hull;
    Node* tree = SolidBSP(pass.pool, pass.solidBspState, planeTable, mapData, pass.brushes,
                          surfaces, true, TreeOptionsOf(settings));
    times.Lap(hull, Stage::FirstTree);
    if (e == 0 && !settings.nofill &&
        FillWorld(pass, planeTable, mapData, summary, tree, "--- Gathering Node Faces ---\n",
                  surfaces, times, outputs, settings)) {
        tree = SolidBSP(pass.pool, pass.solidBspState, planeTable, mapData, pass.brushes, surfaces,
                        false, TreeOptionsOf(settings));
        times.Lap(hull, Stage::FinalTree);
    }
    NumberNodePlanes(pass.emitState, bsp, planeTable, tree);
    EmitClipNodes(pass.emitState, bsp, tree);
    VerboseMessage("Bumping Models...");
    BumpModel(pass.emitState, bsp, pass.hull);
    VerboseMessage("done\n");
    times.Lap(hull, Stage::Emission);
}

static void EmitDrawModel(HullPass& pass, BspData& bsp, const PlaneTable& planeTable, Node* tree,
                          StageTimes& times) {
    NumberNodePlanes(pass.emitState, bsp, planeTable, tree);
    MakeFaceEdges(pass.faceEdgeState, bsp, tree);
    times.Lap(0, Stage::EdgesAndFaces);
    EmitModel(pass.emitState, bsp, tree);
    FreeTree(tree);
    times.Lap(0, Stage::Emission);
}

static void CompileDrawHull(HullPass& pass, BspData& bsp, PlaneTable& planeTable,
                            const MapData& mapData, RunSummary& summary, int e, Surface* surfaces,
                            StageTimes& times, const OutputNames& outputs,
                            const Settings& settings) {
    // The world's first tree only serves to find and fill the outside: the fast choice.
    Node* tree = SolidBSP(pass.pool, pass.solidBspState, planeTable, mapData, pass.brushes,
                          surfaces, e == 0, TreeOptionsOf(settings));
    times.Lap(0, Stage::FirstTree);
    if (e == 0 && !settings.nofill &&
        FillWorld(pass, planeTable, mapData, summary, tree, "--- Gathering faces ---\n", surfaces,
                  times, outputs, settings)) {
        MergeAll(pass.pool, planeTable, surfaces);
        times.Lap(0, Stage::Merge);
        // Rebuilt from the faces seen from inside, with the full partition choice.
        tree = SolidBSP(pass.pool, pass.solidBspState, planeTable, mapData, pass.brushes, surfaces,
                        false, TreeOptionsOf(settings));
        times.Lap(0, Stage::FinalTree);
        PortalizeWorld(pass.pool, pass.portalState, planeTable, pass.brushes, tree);
        summary.portals =
            SavePortalFile(planeTable, tree, outputs.portalFileName, settings.transparent);
        times.Lap(0, Stage::PortalsAndFill);
        FixTJunctions(pass.pool, pass.tjuncState, pass.brushes, tree,
                      TJuncOptions{settings.notjunc, settings.bsp2});
        times.Lap(0, Stage::TJunctions);
        FreeTreePortals(tree);
        times.Lap(0, Stage::PortalsAndFill);
    }
    EmitDrawModel(pass, bsp, planeTable, tree, times);
}

void CompileEntity(HullPass& pass, BspData& bsp, PlaneTable& planeTable, MapData& mapData,
                   RunSummary& summary, int e, StageTimes& times, const OutputNames& outputs,
                   const Settings& settings) {
    Entity& entity = mapData.entities[e];
    if (!entity.brushes) return;

    if (e != 0) {
        if (e == 1) Message("--- Internal Entities ---\n");
        std::string modelName = ModelKeyValue(bsp.nummodels);
        if (messageState.verbose)
            PrintEntityKeys(entity);
        else
            PrintProgressLine(entity);
        if (pass.hull == 0) Message("MODEL: %s\n", modelName.c_str());
        StoreKeyValue(entity, "model", modelName);
    }

    BrushSet* set = Brush_LoadEntity(pass.pool, pass.brushBuild, planeTable, mapData, entity,
                                     pass.hull, e == 0, settings.facecheck);
    if (set->clipOnly) {
        // Its clipping hulls were built from the clip brushes; nothing of it is drawn.
        Message("WARNING: %s on line %i has only clip brushes: model %s has clipping hulls "
                "and no faces\n",
                FindKeyValue(entity, "classname").c_str(), entity.line,
                FindKeyValue(entity, "model").c_str());
        EmitDrawModel(pass, bsp, planeTable,
                      OpenSpaceTree(pass.pool, planeTable, set->mins, set->maxs), times);
        pass.brushes = nullptr;
        ReleaseBrushSet(set);
        return;
    }
    if (!set->brushes) {
        PrintEntityKeys(entity);
        FatalError("Entity with no valid brushes");
    }
    pass.brushes = set;
    times.Lap(pass.hull, Stage::Brushes);

    Surface* surfaces = CSGFaces(pass.pool, pass.csgState, planeTable, set);
    VerboseMessage("--- Done CSGing ---\n");
    times.Lap(pass.hull, Stage::Csg);

    if (pass.hull == 0)
        CompileDrawHull(pass, bsp, planeTable, mapData, summary, e, surfaces, times, outputs,
                        settings);
    else
        CompileClipHull(pass, bsp, planeTable, mapData, summary, e, surfaces, times, outputs,
                        settings);
    // Every pass makes its own brushes; three passes' worth would outweigh the rest.
    pass.brushes = nullptr;
    ReleaseBrushSet(set);
}
