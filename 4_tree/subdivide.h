// Face subdivision in texture space and gathering of a tree's node faces into surfaces.
#pragma once

#include "1_geometry/csg.h"
#include "1_geometry/records.h"
#include "2_mapfile/mapfile.h"

// Replaces *link's face by pieces spanning at most `subdivide` texels per axis.
// Special (sky, liquid) faces are never cut.
void SubdivideFace(RecordPool& pool, const MapData& mapData, Face** link, Face* f, int subdivide);
// The surviving node faces grouped by plane; the whole tree is released.
Surface* GatherNodeFaces(RecordPool& pool, CsgState& csgState, const PlaneTable& planeTable,
                         Node* root);
