// T-junction repair of the world's drawing tree: corners lying inside another face's side are
// inserted into it; faces over 28 points are cut into pieces chained through nodeface.
// Reads brushState.currentBrushSet's bounds; does nothing with "-notjunc".
#pragma once

#include "geometry/records.h"

void FixTJunctions(Node* headnode);
