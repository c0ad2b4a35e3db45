// One entity through the pipeline, for the hull being compiled.
#include <cstdio>

#include "brush/brush.h"
#include "bspfile/bspfile.h"
#include "bspfile/emit.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/settings.h"
#include "driver/driver.h"
#include "geometry/csg.h"
#include "mapfile/entities.h"
#include "mapfile/mapfile.h"
#include "portals/fill.h"
#include "portals/portalfile.h"
#include "portals/portals.h"
#include "surfaces/faceedges.h"
#include "surfaces/subdivide.h"
#include "surfaces/tjunc.h"
#include "tree/merge.h"
#include "tree/solidbsp.h"

// The carriage return lets each progress text overwrite the one before; the key is compared
// without regard to case.
static void PrintProgressLine(const Entity& entity) {
    for (const Epair* ep = entity.epairs; ep; ep = ep->next) {
        if (!CompareNoCase(ep->key.c_str(), "classname"))
            Message("\r%s : %20s", ep->key.c_str(), ep->value.c_str());
    }
}

// Clipping hulls: only the clip nodes and the model's head are written.
static void CompileClipHull(int e, Surface* surfaces) {
    Node* tree = SolidBSP(surfaces, true);
    if (e == 0 && !settings.nofill) {
        PortalizeWorld(tree);
        VerboseMessage("--- Done Portalizing ---\n");
        // The fill decides which tree is written: on success a new one is built from the gathered
        // faces, otherwise the first is kept. The portals are freed on both paths.
        if (FillOutside(tree)) {
            FreeTreePortals(tree);
            VerboseMessage("--- Gathering Node Faces ---\n");
            surfaces = GatherNodeFaces(tree);
            tree = SolidBSP(surfaces, false);
        } else {
            FreeTreePortals(tree);
        }
    }
    NumberNodePlanes(tree);
    // EmitClipNodes frees the tree, so nothing may use it afterwards, and NumberNodePlanes has to
    // come first.
    EmitClipNodes(tree);
    VerboseMessage("Bumping Models...");
    BumpModel(settings.hullnum);
    VerboseMessage("done\n");
}

static void CompileDrawHull(int e, Surface* surfaces) {
    // The world's first tree only serves to find and fill the outside: the fast choice.
    Node* tree = SolidBSP(surfaces, e == 0);
    if (e == 0 && !settings.nofill) {
        PortalizeWorld(tree);
        VerboseMessage("--- Done Portalizing ---\n");
        if (FillOutside(tree)) {
            FreeTreePortals(tree);
            VerboseMessage("--- Gathering faces ---\n");
            surfaces = GatherNodeFaces(tree);
            MergeAll(surfaces);
            // Rebuilt from the faces seen from inside, with the full partition choice.
            tree = SolidBSP(surfaces, false);
            // The portals freed above belonged to the first tree; the rebuilt one needs its own
            // before they can be saved.
            PortalizeWorld(tree);
            SavePortalFile(tree);
            FixTJunctions(tree);
        }
        // Frees the portals of whichever tree is current: the rebuilt one, or the first when the
        // fill failed.
        FreeTreePortals(tree);
    }
    NumberNodePlanes(tree);
    MakeFaceEdges(tree);
    // MakeFaceEdges sets the face numbers and the nodes' face ranges, so it runs before the model
    // is emitted. Unlike EmitClipNodes, EmitModel leaves the tree to be freed here.
    EmitModel(tree);
    FreeTree(tree);
}

void CompileEntity(int e) {
    Entity& entity = mapData.entities[e];
    if (!entity.brushes) return;

    if (e == 0) {
        brushState.compilingWorld = true;
    } else {
        brushState.compilingWorld = false;
        if (e == 1) Message("--- Internal Entities ---\n");
        char modelName[16];
        // Read before this entity is emitted, so nummodels counts the models ahead of it; with
        // nummodels at 1 the name is "*1".
        snprintf(modelName, sizeof(modelName), "*%i", bsp.nummodels);
        if (messageState.verbose)
            PrintEntityKeys(entity);
        else
            PrintProgressLine(entity);
        if (settings.hullnum == 0) Message("MODEL: %s\n", modelName);
        StoreKeyValue(entity, "model", modelName);
    }

    BrushSet* set = Brush_LoadEntity(entity, settings.hullnum);
    if (!set->brushes) {
        PrintEntityKeys(entity);
        FatalError("Entity with no valid brushes");
    }
    // Set before the CSG and tree steps and cleared before the set is released, so the shared
    // pointer doesn't outlive the brushes.
    brushState.currentBrushSet = set;

    Surface* surfaces = CSGFaces(set);
    VerboseMessage("--- Done CSGing ---\n");

    if (settings.hullnum == 0)
        CompileDrawHull(e, surfaces);
    else
        CompileClipHull(e, surfaces);
    // Nothing of a pass may stay into the next one.
    brushState.currentBrushSet = nullptr;
    ReleaseBrushSet(set);
}
