// Brush construction and hull expansion: one entity's map brushes become a BrushSet of
// polygon-faced brushes for the hull being built, with contents from texture names.
// Reads the map tables and the plane table (adds planes); creates Brushes and their Faces,
// which are never released.
#pragma once

#include "geometry/records.h"
#include "mapfile/mapfile.h"

struct BrushState {
    // The brush set of the entity being compiled; tree building, portals and T-junction
    // repair read its bounds.
    BrushSet* currentBrushSet = nullptr;
    // True while entity 0 is compiled: only the world gets liquid and sky contents.
    bool compilingWorld = false;
};
extern BrushState brushState;

// All usable brushes of the entity: non-solid brushes first, then solid ones.
BrushSet* Brush_LoadEntity(Entity& entity, int hullnum);
// None (nullptr) when the brush does not belong in this hull or has no faces.
Brush* MakeBrush(const MapBrush& mapBrush, int hullnum);
Entity* FindEntityByTargetname(const std::string& name);
