// TEMPORARY: stand-ins until the map loader and brush stage land on main; weak, so the
// real definitions win as soon as they exist. Remove then.
#include "brush/brush.h"
#include "mapfile/mapfile.h"

__attribute__((weak)) MapData mapData;
__attribute__((weak)) BrushState brushState;
