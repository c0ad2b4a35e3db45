// The ".prt" portal file for the visibility tool, and the counts the driver prints.
#pragma once

#include "geometry/records.h"

struct PortalFileState {
    int numvisleafs = 0;
    int numvisportals = 0;
    int samecontentsportals = 0;
};
extern PortalFileState portalFileState;

// Writes settings.portalFileName.
void SavePortalFile(Node* headnode);
