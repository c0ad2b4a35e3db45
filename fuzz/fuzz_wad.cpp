// The WAD2 reader on a generated wad: the first line of the input lists the texture names
// the level uses (blank-separated, "+" names pull in animation frames), the rest is the wad
// file. A leading "2" in the first line names the wad twice, as "a;b" lists do.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "7_bspfile/bspfile.h"
#include "7_bspfile/textures.h"
#include "0_common/messages.h"
#include "fuzz/fuzzsupport.h"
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
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string names = input.substr(0, newline);
    std::string wad = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    const std::string path = ScratchDir() + "/textures.wad";
    WriteScratchFile(path, wad.data(), wad.size());
    ResetMessageState();
    MapData mapData;
    TextureWads wads;  // its destructor closes the files a fatal error left open
    bsp.texdatasize = 0;

    std::istringstream words(names);
    std::string name;
    bool twice = false;
    for (int n = 0; n < 64 && words >> name; n++) {
        if (n == 0 && name == "2") {
            twice = true;
            continue;
        }
        LookupMiptexName(mapData, name);
    }
    const int mapNames = mapData.nummiptex;
    bool built = RunUntilFatal([&] {
        TEX_InitFromWad(wads, twice ? path + ";" + path : path);
        BuildTextureLump(bsp, wads, mapData);
    });
    if (!built) return 0;

    // The lump: a count, one offset per name, each offset inside the lump or -1.
    int32_t count;
    if (bsp.texdatasize < 4) FuzzFinding("texture lump without its count");
    memcpy(&count, bsp.texdata.data(), 4);
    if (count != mapData.nummiptex || count < mapNames) FuzzFinding("texture count is wrong");
    if (bsp.texdatasize < 4 + 4 * count || bsp.texdatasize >= MAX_MAP_MIPTEX)
        FuzzFinding("texture lump size is wrong");
    for (int i = 0; i < count; i++) {
        int32_t offset;
        memcpy(&offset, bsp.texdata.data() + 4 + 4 * i, 4);
        if (offset != -1 && (offset < 4 + 4 * count || offset > bsp.texdatasize))
            FuzzFinding("texture offset outside the lump");
    }
    return 0;
}
