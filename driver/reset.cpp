// Everything a run leaves in process-wide tables, so that a test or a fuzz target can run
// the program several times in one process.
#include "brush/brush.h"
#include "bspfile/emit.h"
#include "common/messages.h"
#include "common/paths.h"
#include "driver/driver.h"
#include "geometry/csg.h"
#include "portals/fill.h"
#include "portals/portalfile.h"
#include "portals/portals.h"
#include "bspfile/faceedges.h"
#include "tree/solidbsp.h"

void ResetRunState() {
    ResetMessageState();
    brushState = BrushState{};
    ResetCsgState();
    portalFileState = PortalFileState{};
    ResetFillState();
    ResetFaceEdgeState();
}
