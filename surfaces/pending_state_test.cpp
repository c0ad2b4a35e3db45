// TEMPORARY: a stand-in until the brush stage lands on main; weak, so the real definition
// wins as soon as it exists. Remove then.
#include "brush/brush.h"

__attribute__((weak)) BrushState brushState;
