#include "7_bspfile/bspfile.h"

#include "0_common/messages.h"

int LumpLimit(int lump, BspFormat format) {
    const bool extended = format == BspFormat::BSP2;
    switch (lump) {
        case LUMP_ENTITIES:
            return TableCapacity(ENTSTRING_LIMIT, extended);
        case LUMP_PLANES:
            return TableCapacity(PLANES_LIMIT, extended);
        case LUMP_TEXTURES:
            return MAX_MAP_MIPTEX;
        case LUMP_VERTEXES:
            return TableCapacity(VERTS_LIMIT, extended);
        case LUMP_VISIBILITY:
            return MAX_MAP_VISIBILITY;
        case LUMP_NODES:
            return TableCapacity(NODES_LIMIT, extended);
        case LUMP_TEXINFO:
            return TableCapacity(TEXINFO_LIMIT, extended);
        case LUMP_FACES:
            return TableCapacity(FACES_LIMIT, extended);
        case LUMP_LIGHTING:
            return MAX_MAP_LIGHTING;
        case LUMP_CLIPNODES:
            return TableCapacity(CLIPNODES_LIMIT, extended);
        case LUMP_LEAFS:
            return TableCapacity(LEAFS_LIMIT, extended);
        case LUMP_MARKSURFACES:
            return TableCapacity(MARKSURFACES_LIMIT, extended);
        case LUMP_EDGES:
            return TableCapacity(EDGES_LIMIT, extended);
        case LUMP_SURFEDGES:
            return TableCapacity(SURFEDGES_LIMIT, extended);
        default:
            return MAX_MAP_MODELS;
    }
}

void AllocateLumpArrays(BspData& bsp) {
    Message("--------------------+-----------------+\n");
    Message("Allocating arrays:  ");
    // The arrays start empty and grow as their counters do (MakeRoom): filled to their limits
    // here they cost some 12 MB of clearing, most of it never read, on every run. The limits
    // themselves stay with the counters' checks. One dot per array, as the lines always had.
    bsp = BspData{};
    for (int i = 0; i < HEADER_LUMPS + 2; i++) Message(".");
    Message("\n");
}

void FreeLumpArrays(BspData& bsp) {
    Message("----------------------\n");
    Message("Deallocating arrays...\n");
    bsp = BspData{};
    Message("----------------------\n");
}
