// The hull file reader on arbitrary text, read back as hull 1 and then as hull 2 (so the
// second read adds its nodes after the first one's) into a level of two models.
#include <cstdint>
#include <string>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "8_driver/driver.h"
#include "fuzz/fuzzsupport.h"

namespace {
// One set of lumps for every input: its arrays keep the room they grew to from one input to
// the next.
BspData bsp;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzTarget();
    AllocateLumpArrays(bsp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string base = ScratchDir() + "/level";
    WriteScratchFile(base + ".h1", data, size);
    WriteScratchFile(base + ".h2", data, size);
    ResetMessageState();
    const std::string hullFileName = base + ".h0";
    bsp.nummodels = 2;
    bsp.numclipnodes = 0;
    bsp.numplanes = 0;
    bsp.models.assign(2, BspModel{});

    if (!RunUntilFatal([&] {
            ReadClipHull(bsp, hullFileName, 1);
            ReadClipHull(bsp, hullFileName, 2);
        }))
        return 0;

    for (int m = 0; m < 2; m++) {
        for (int hull = 1; hull <= 2; hull++) {
            int head = bsp.models[m].headnode[hull];
            if (head < 0 || head > bsp.numclipnodes)
                FuzzFinding("model head outside the clip nodes");
        }
    }
    for (int i = 0; i < bsp.numclipnodes; i++) {
        const BspClipNode& c = bsp.clipnodes[i];
        if (c.planenum < 0 || c.planenum >= bsp.numplanes) FuzzFinding("clip node plane outside");
        for (int side = 0; side < 2; side++) {
            int child = c.children[side];
            if (child >= bsp.numclipnodes || child < -6) FuzzFinding("clip node child outside");
        }
    }
    return 0;
}
