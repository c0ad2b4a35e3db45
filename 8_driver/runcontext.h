// Everything one compile run owns: what it was asked, where its outputs go, the map it parsed,
// the planes its hull passes share, the level file it builds, the wads it reads, what it
// reports at the end, how long it took.
// ZendraMain makes one and hands its members to the driver's steps; stages receive members or
// values taken from them, never the context.
#pragma once

#include "7_bspfile/bspfile.h"
#include "7_bspfile/textures.h"
#include "0_common/paths.h"
#include "0_common/settings.h"
#include "8_driver/driver.h"
#include "8_driver/timings.h"
#include "1_geometry/planes.h"
#include "2_mapfile/mapfile.h"

struct RunContext {
    Settings settings;      // from the command line
    PathState paths;        // "-usemorvanepath"
    OutputNames outputs;    // every output name, from the destination
    MapData mapData;        // the parsed source: entities, brushes, texture names, projections
    PlaneTable planeTable;  // every hull pass adds to it; indexes stay valid for the run
    BspData bsp;            // the level file's lumps; their arrays live on the heap
    TextureWads wads;       // open from OpenTextureWads until BuildTextureLump
    RunSummary summary;     // portal counts and the leak: the last lines and exit code 2
    StageTimes times;       // "-timings"
};
