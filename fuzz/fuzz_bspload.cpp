// The "-onlyents" path on an arbitrary level file: load it, replace the entity text, write
// it back. A file that loads must come back with every other lump unchanged.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "0_common/paths.h"
#include "8_driver/driver.h"
#include "fuzz/fuzzsupport.h"
#include "2_mapfile/mapfile.h"

namespace {

// One set of lumps for every input: its arrays keep the room they grew to from one input to
// the next.
BspData bsp;

const char kLevel[] =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"func_door\"\n{\n"
    "( 0 0 64 ) ( 0 64 64 ) ( 64 0 64 ) door 0 0 0 1 1\n"
    "( 0 0 0 ) ( 64 0 0 ) ( 0 64 0 ) door 0 0 0 1 1\n"
    "}\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n";

// The bytes of every lump but the entity text, as the arrays hold them after a load.
std::vector<std::string> LumpsOtherThanEntities() {
    std::vector<std::string> lumps;
    auto add = [&](const void* p, size_t bytes) {
        lumps.emplace_back(static_cast<const char*>(p), bytes);
    };
    add(bsp.planes.data(), bsp.numplanes * sizeof(Plane));
    add(bsp.texdata.data(), bsp.texdatasize);
    add(bsp.vertexes.data(), bsp.numvertexes * sizeof(Vector3));
    add(bsp.visdata.data(), bsp.visdatasize);
    add(bsp.nodes.data(), bsp.numnodes * sizeof(BspNode));
    add(bsp.texinfo.data(), bsp.numtexinfo * sizeof(TexInfo));
    add(bsp.faces.data(), bsp.numfaces * sizeof(BspFace));
    add(bsp.lightdata.data(), bsp.lightdatasize);
    add(bsp.clipnodes.data(), bsp.numclipnodes * sizeof(BspClipNode));
    add(bsp.leafs.data(), bsp.numleafs * sizeof(BspLeaf));
    add(bsp.marksurfaces.data(), bsp.nummarksurfaces * sizeof(uint32_t));
    add(bsp.edges.data(), bsp.numedges * sizeof(BspEdge));
    add(bsp.surfedges.data(), bsp.numsurfedges * sizeof(int32_t));
    add(bsp.models.data(), bsp.nummodels * sizeof(BspModel));
    return lumps;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzTarget();
    AllocateLumpArrays(bsp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ScratchDir() + "/level.bsp";
    WriteScratchFile(path, data, size);
    ResetMessageState();
    MapData mapData;
    ParseMapText(kLevel, MapOptions{}, mapData);

    const std::string original(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> before;
    bool loaded = RunUntilFatal([&] {
        LoadBSPFile(bsp, path);
        before = LumpsOtherThanEntities();
    });
    // ReplaceEntityLump loads the file again itself; a failure must leave it as it was.
    bool replaced = loaded && RunUntilFatal([&] { ReplaceEntityLump(bsp, mapData, path); });
    if (!replaced) {
        if (ReadScratchFile(path) != original)
            FuzzFinding("a failed -onlyents run changed the file");
        return 0;
    }

    for (const auto& entry : std::filesystem::directory_iterator(ScratchDir())) {
        if (entry.path().filename().string().rfind("level.bsp.tmp", 0) == 0)
            FuzzFinding("the temporary file was left");
    }
    // The rewritten file loads again with the same lumps and the new entity text.
    std::string entities(bsp.entdata.data(), bsp.entdatasize);
    if (!RunUntilFatal([&] { LoadBSPFile(bsp, path); }))
        FuzzFinding("the rewritten level file does not load");
    if (LumpsOtherThanEntities() != before) FuzzFinding("a lump changed in the rewrite");
    if (std::string(bsp.entdata.data(), bsp.entdatasize) != entities)
        FuzzFinding("the entity text was not written as built");
    return 0;
}
