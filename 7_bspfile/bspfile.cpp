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
    bsp = BspData{};
    // One dot per array, as the allocations proceed.
    auto dot = [] { Message("."); };
    auto classic = [](int lump) { return (size_t)LumpLimit(lump, BspFormat::Version29); };
    bsp.models.assign(classic(LUMP_MODELS), BspModel{}), dot();
    bsp.vertexes.assign(classic(LUMP_VERTEXES), Vector3{}), dot();
    bsp.planes.assign(classic(LUMP_PLANES), Plane{}), dot();
    bsp.leafs.assign(classic(LUMP_LEAFS), BspLeaf{}), dot();
    bsp.nodes.assign(classic(LUMP_NODES), BspNode{}), dot();
    bsp.texinfo.assign(classic(LUMP_TEXINFO), TexInfo{}), dot();
    bsp.clipnodes.assign(classic(LUMP_CLIPNODES), BspClipNode{}), dot();
    bsp.faces.assign(classic(LUMP_FACES), BspFace{}), dot();
    bsp.marksurfaces.assign(classic(LUMP_MARKSURFACES), 0), dot();
    bsp.surfedges.assign(classic(LUMP_SURFEDGES), 0), dot();
    bsp.edges.assign(classic(LUMP_EDGES), BspEdge{}), dot();
    bsp.texdata.assign(classic(LUMP_TEXTURES), 0), dot();
    bsp.visdata.assign(classic(LUMP_VISIBILITY), 0), dot();
    bsp.lightdata.assign(classic(LUMP_LIGHTING), 0), dot();
    bsp.entdata.assign(classic(LUMP_ENTITIES), 0), dot();
    // The vertex record pool and the edge face table of the edge stage are allocated by
    // that stage; their dots keep the familiar line.
    dot();
    dot();
    Message("\n");
}

void FreeLumpArrays(BspData& bsp) {
    Message("----------------------\n");
    Message("Deallocating arrays...\n");
    bsp = BspData{};
    Message("----------------------\n");
}
