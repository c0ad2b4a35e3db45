// Everything one compile run owns: what it was asked, where its outputs go, how long it took.
// ZendraMain makes one and hands its members to the driver's steps; stages receive members or
// values taken from them, never the context.
#pragma once

#include "common/paths.h"
#include "common/settings.h"
#include "driver/driver.h"
#include "driver/timings.h"

struct RunContext {
    Settings settings;    // from the command line
    PathState paths;      // "-usemorvanepath"
    OutputNames outputs;  // every output name, from the destination
    StageTimes times;     // "-timings"
};
