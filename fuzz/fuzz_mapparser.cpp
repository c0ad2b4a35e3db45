// The tokenizer and the map parser on arbitrary bytes, then the entity text built from
// whatever was parsed.
#include <cstdint>
#include <cstring>
#include <string>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/entitytext.h"
#include "0_common/messages.h"
#include "fuzz/fuzzsupport.h"
#include "2_mapfile/entities.h"
#include "2_mapfile/mapfile.h"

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
    // As loaded from a file: the text ends at the first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    ResetMessageState();
    MapData mapData;
    bool parsed = RunUntilFatal([&] { ParseMapText(text.c_str(), MapOptions{}, mapData); });
    if (!parsed) return 0;

    for (int i = 0; i < mapData.numtexinfo; i++) {
        if (mapData.texinfo[i].miptex < 0 || mapData.texinfo[i].miptex >= mapData.nummiptex)
            FuzzFinding("texinfo names a texture outside the miptex table");
    }
    if (RunUntilFatal([&] { BuildEntityText(bsp, mapData, false); })) {
        if (bsp.entdatasize < 1 || bsp.entdatasize > MAX_MAP_ENTSTRING ||
            bsp.entdata[bsp.entdatasize - 1] != 0 ||
            strlen(bsp.entdata.data()) != (size_t)bsp.entdatasize - 1)
            FuzzFinding("entity lump is not one NUL-terminated text");
    }
    return 0;
}
